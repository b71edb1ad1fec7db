// The dialogs behind the question seam, driven by keys as a person would.
#include "prompts/Prompter.h"

#include <QApplication>
#include <QCoroTask>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace qwed {
namespace {

// Runs one alert and, once its box shows, hands it to `act`; gives the answer.
int answerOf(const AlertRequest& request, const std::function<void(QMessageBox*)>& act) {
    DialogPrompter dialogs;
    std::optional<int> answer;
    [](DialogPrompter& d, AlertRequest r, std::optional<int>& out) -> QCoro::Task<void> {
        out = co_await d.alert(nullptr, r);
    }(dialogs, request, answer);
    QMessageBox* box = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        return box != nullptr;
    }, 5000));
    if (!box) return -99;
    act(box);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    return answer.value_or(-99);
}

TEST(DialogPrompter, DismissingTakesTheSafeAnswer) {
    AlertRequest reload;
    reload.message = "“a.txt” was changed by another application.";
    reload.buttons = {"Keep My Changes", "Reload from Disk"};
    AlertRequest close;
    close.message = "Do you want to save the changes you made to “a.txt”?";
    close.buttons = {"Save", "Cancel", "Don't Save"};
    close.keys.insert("Don't Save", QKeySequence(Qt::CTRL | Qt::Key_D));
    struct Case {
        const char* name;
        AlertRequest request;
        std::function<void(QMessageBox*)> act;
        int expected;
    };
    const auto escape = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); };
    const auto closeWindow = [](QMessageBox* box) { box->close(); };
    const std::vector<Case> cases = {
        {"Escape keeps my changes", reload, escape, 0},
        {"closing keeps my changes", reload, closeWindow, 0},
        {"Return takes the default", reload, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, 0},
        {"Escape cancels a close", close, escape, 1},
        {"closing cancels a close", close, closeWindow, 1},
        {"Ctrl+D does not save", close, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_D, Qt::ControlModifier); },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerOf(c.request, c.act), c.expected);
    }
}

}  // namespace
}  // namespace qwed
