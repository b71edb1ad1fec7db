/*
 * Checks the sheet that asks for options: how its rows are laid out, how its buttons and radios
 * behave and what its number field accepts. The static helpers build loose widgets, which a sheet
 * then takes as pairs of label and widget, along with its message and confirm text. The number
 * field is tested on its own, without a sheet.
 */
#include "prompts/OptionsSheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace qwed {
namespace {

TEST(OptionsSheet, RadiosInDifferentRowsFormOneGroup) {
    auto* a = OptionsSheet::radio("Wrap at", true);
    auto* b = OptionsSheet::radio("Wrap at window", false);
    auto* check = OptionsSheet::checkbox("Indent", true);
    // The check box sits between the radios, so grouping can't depend on their being neighbours.
    OptionsSheet sheet("Hard Wrap", "Wrap", {{"Width:", a}, {"", check}, {"", b}});
    ASSERT_EQ(sheet.radios().size(), 2);
    b->click();
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(a->isChecked());
    // Clicking the radio that is already on leaves it on.
    b->click();
    EXPECT_TRUE(b->isChecked());
    EXPECT_TRUE(check->isChecked());
}

TEST(OptionsSheet, EmptyLabelLeavesTheFirstColumnEmpty) {
    auto* check = OptionsSheet::checkbox("Only", false);
    OptionsSheet sheet("T", "OK", {{"", check}});
    auto* grid = sheet.findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->itemAtPosition(0, 0), nullptr);
    EXPECT_EQ(grid->itemAtPosition(0, 1)->widget(), check);
}

TEST(OptionsSheet, ButtonsAreConfirmThenCancel) {
    OptionsSheet sheet("Message", "Convert", {});
    EXPECT_EQ(sheet.confirmButton()->text(), "Convert");
    EXPECT_TRUE(sheet.confirmButton()->isDefault());
    EXPECT_EQ(sheet.cancelButton()->text(), "Cancel");
    EXPECT_EQ(sheet.message(), "Message");
}

TEST(OptionsSheet, NumberFieldShowsIntegersAndRefusesFractions) {
    std::unique_ptr<QLineEdit> field(OptionsSheet::number(80));
    EXPECT_EQ(field->text(), "80");
    EXPECT_EQ(field->width(), 72);
    field->clear();
    // The field refuses just the point; 7 and 5 still go in, which leaves 75.
    QTest::keyClicks(field.get(), "7.5");
    EXPECT_EQ(field->text(), "75");
    EXPECT_EQ(OptionsSheet::numberValue(field.get(), 1), 75);
    field->clear();
    // An empty field holds no number, so the second argument comes back.
    EXPECT_EQ(OptionsSheet::numberValue(field.get(), 9), 9);
}

}  // namespace
}  // namespace qwed
