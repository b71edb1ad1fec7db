/*
 * Drives a StatusBarView through show() with hand-built documents and reads the result back from
 * its widgets. The order of show() calls inside a test matters, because the bar carries state from
 * one to the next: the extra encoding item and the room made for the position text both outlive
 * the document that caused them. A user's choice is played by emitting the combo box's activated
 * signal, which ends in the onEncoding or onReinterpret callback.
 */
#include "documents/TextDocument.h"
#include "window/StatusBarView.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QStandardItemModel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace qwed {
namespace {

TEST(StatusBarView, AtMostOneExtraEncodingItem) {
    StatusBarView bar;
    // The choices, a separator and "Reinterpret as…".
    const int standard = int(TextEncoding::choices().size());
    EXPECT_EQ(bar.encodingPopUp()->count(), standard + 2);
    TextDocument koi(QUrl(), 1, TextEncoding(Encodings::koi8R, false), LineEnding::lf, Language::text);
    TextDocument sjis(QUrl(), 2, TextEncoding(Encodings::shiftJIS, false), LineEnding::lf, Language::text);
    TextDocument utf8(QUrl(), 3, TextEncoding::utf8, LineEnding::lf, Language::text);
    bar.show(&koi, 100);
    // The extra item sits right after the choices, at index standard, and pushes the separator to
    // standard + 1 and the reinterpret command to standard + 2.
    EXPECT_EQ(bar.encodingPopUp()->count(), standard + 3);
    EXPECT_EQ(bar.encodingPopUp()->currentIndex(), standard);
    bar.show(&sjis, 100);
    // The second unlisted encoding takes over the extra item instead of adding another, so the
    // count stays the same while the text changes.
    EXPECT_EQ(bar.encodingPopUp()->count(), standard + 3);
    EXPECT_EQ(bar.encodingPopUp()->currentText(), encodingTitle(sjis.encoding));
    bar.show(&utf8, 100);
    // Going back to a listed encoding selects it but leaves the extra item in place, so the count
    // does not drop again.
    EXPECT_EQ(bar.encodingPopUp()->count(), standard + 3);
    EXPECT_EQ(bar.encodingPopUp()->currentIndex(), 0);
    EXPECT_EQ(bar.encodingPopUp()->itemText(standard + 2), QStringLiteral("Reinterpret as\u2026"));
    // Choosing the extra item reports nothing.
    bool reported = false;
    bar.onEncoding = [&](TextEncoding) { reported = true; };
    Q_EMIT bar.encodingPopUp()->activated(standard);
    EXPECT_FALSE(reported);
    Q_EMIT bar.encodingPopUp()->activated(1);
    EXPECT_TRUE(reported);
}

TEST(StatusBarView, ReinterpretAsIsACommandNotAnEncoding) {
    StatusBarView bar;
    TextDocument file(QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), 0, TextEncoding(Encodings::windowsCP1252, false),
                      LineEnding::lf, Language::text);
    TextDocument untitled(QUrl(), 1, TextEncoding::utf8, LineEnding::lf, Language::text);
    int asked = 0;
    bool reported = false;
    bar.onReinterpret = [&] { ++asked; };
    bar.onEncoding = [&](TextEncoding) { reported = true; };
    auto* box = bar.encodingPopUp();
    // The enabled state belongs to the single item, which only the item model gives access to; the
    // assertion below guards the later dereferences.
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    ASSERT_NE(model, nullptr);

    bar.show(&file, 100);
    const int shown = box->currentIndex();
    const int last = box->count() - 1;
    EXPECT_TRUE(model->item(last)->isEnabled());
    // Emitting activated does not move the selection by itself, so the index is set first, as a
    // real pick would. The bar then has to put the old index back.
    box->setCurrentIndex(last);
    Q_EMIT box->activated(last);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(reported);
    EXPECT_EQ(box->currentIndex(), shown) << "the pop-up goes on showing the document's encoding";

    // An untitled document has no file to read again.
    bar.show(&untitled, 100);
    EXPECT_FALSE(model->item(box->count() - 1)->isEnabled());
}

TEST(StatusBarView, PositionAndSelectionNotes) {
    StatusBarView bar;
    TextDocument doc(QUrl(), 1, TextEncoding::utf8, LineEnding::lf, Language::text);
    struct Case { int selected, ranges; const char* note; };
    // One range shows its length, or nothing when empty; several ranges show their number and the
    // total length, even when that is 0.
    for (const Case& c : {Case{0, 1, ""}, Case{1, 1, "  (1 selected)"}, Case{12, 1, "  (12 selected)"},
                          Case{25, 3, "  (3 selections, 25 chars)"}, Case{0, 2, "  (2 selections, 0 chars)"}}) {
        doc.line = 3;
        doc.column = 7;
        doc.selected = c.selected;
        doc.ranges = c.ranges;
        bar.show(&doc, 150);
        EXPECT_EQ(bar.positionButton()->text(), QStringLiteral("Line 3, Col 7") + c.note);
    }
    EXPECT_EQ(bar.zoomLabel()->text(), "150%");
}

// The controls after the position stay where they are while the cursor
// moves; a longer note widens the room once, and it is kept.
TEST(StatusBarView, ThePositionTextHasRoomSoTheControlsStayPut) {
    StatusBarView bar;
    bar.resize(1000, bar.height());
    TextDocument doc(QUrl(), 1, TextEncoding::utf8, LineEnding::lf, Language::text);
    const auto languageAt = [&](int line, int column, int selected) {
        doc.line = line;
        doc.column = column;
        doc.selected = selected;
        bar.show(&doc, 100);
        // Applies the pending layout at once, so that x() is current without running the event
        // loop.
        bar.layout()->activate();
        return bar.languagePopUp()->x();
    };
    const int first = languageAt(1, 1, 0);
    // The list ends with a short position on purpose: the controls must not move back either.
    for (auto [line, column] : {std::pair{12, 4}, std::pair{345, 67}, std::pair{8888, 888}, std::pair{2, 1}})
        EXPECT_EQ(languageAt(line, column, 0), first) << line << ":" << column;
    const int widened = languageAt(4321, 123, 45678);
    EXPECT_GT(widened, first);
    EXPECT_EQ(languageAt(1, 1, 0), widened);
}

TEST(StatusBarView, WithoutADocumentOnlyTheZoomStaysEnabled) {
    StatusBarView bar;
    bar.show(nullptr, 100);
    EXPECT_EQ(bar.positionButton()->text(), " ");
    EXPECT_FALSE(bar.positionButton()->isEnabled());
    EXPECT_FALSE(bar.languagePopUp()->isEnabled());
    EXPECT_FALSE(bar.lockButton()->isEnabled());
    EXPECT_TRUE(bar.zoomInButton()->isEnabled());
    EXPECT_TRUE(bar.savedLabel()->text().isEmpty());
}

TEST(StatusBarView, TextInsetNeverGoesBelowEight) {
    StatusBarView bar;
    bar.setTextInset(0);
    // An inset of 0 is raised to 8; for 60 only the bounds are checked, above 8 and at most 60.
    EXPECT_EQ(bar.leftInset(), 8);
    bar.setTextInset(60);
    EXPECT_GT(bar.leftInset(), 8);
    EXPECT_LE(bar.leftInset(), 60);
}

}  // namespace
}  // namespace qwed
