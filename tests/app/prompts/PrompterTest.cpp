// The dialogs behind the question seam, driven by keys as a person would.
#include "prompts/NotesBrowser.h"
#include "prompts/OptionsSheet.h"
#include "prompts/Prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QScreen>
#include <QCoroTask>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace qwed {
namespace {

// Runs one alert and, once its box shows, hands it to `act`; gives the answer.
int answerOf(const AlertRequest& request, const std::function<void(QMessageBox*)>& act) {
    DialogPrompter dialogs;
    std::optional<int> answer;
    // The lambda captures nothing and takes what it needs as parameters, because those live on in
    // the coroutine while captures would die with the temporary lambda. The request is copied; the
    // prompter and the answer are references to this function's locals. The task runs at once up
    // to its first real wait, so control comes back here with the question still open.
    [](DialogPrompter& d, AlertRequest r, std::optional<int>& out) -> QCoro::Task<void> {
        out = co_await d.alert(nullptr, r);
    }(dialogs, request, answer);
    QMessageBox* box = nullptr;
    // Waiting runs the event loop, which the dialog needs in order to show. EXPECT is used because
    // ASSERT can't return from a function that has a result.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        return box != nullptr;
    }, 5000));
    // -99 is no button's index, so a missing box or answer also fails the caller's comparison.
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
    // Answers are indexes into this list. Cancel is at 1, so dismissing must give 1 here, whereas
    // for the reload question it gives 0.
    close.buttons = {"Save", "Cancel", "Don't Save"};
    // The shortcut is tied to its button by the text, so the two strings have to stay the same.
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

TEST(DialogPrompter, NotesShowInAViewThatLoadsNothingAndOpensOnlyHttpsLinks) {
    NotesBrowser browser;
    QTemporaryDir dir;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The image really exists, and the search path below would let a plain text browser find it by
    // its bare name, so an invalid result means that the view refused it.
    ASSERT_TRUE(image.save(dir.filePath("p.png")));
    browser.setSearchPaths({dir.path()});
    for (const QUrl& url : {QUrl::fromLocalFile(dir.filePath("p.png")), QUrl("p.png"), QUrl("https://t.example/p.png")}) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, url).isValid());
    }
    std::vector<QUrl> opened;
    // Replacing the opener records the links instead of starting a browser. The signal is sent by
    // hand, as a click on a link would send it.
    browser.openUrl = [&](const QUrl& url) { opened.push_back(url); };
    for (const char* link : {"https://example.org/n", "http://example.org/n", "file:///etc/passwd", "javascript:x()", "n.html"})
        Q_EMIT browser.anchorClicked(QUrl(QString::fromUtf8(link)));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.org/n")});

    AlertRequest offer;
    offer.message = "A new version is available!";
    // These tags must show as typed, while those in the notes must be rendered: the checks below
    // look for a plain text label here and for the bare words in the notes.
    offer.informativeText = "<b>not markup</b>";
    offer.notes = "<h1>1.2</h1><p>Faster search.</p>";
    offer.buttons = {"Remind Me Later", "Skip This Version", "Install Update"};
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        int expected;
    };
    const std::vector<Case> cases = {
        {"a button answers its index",
         [](QDialog* d) {
             // The button is found by its text, so the expected 2 ties that text to its place in
             // the list.
             for (QPushButton* b : d->findChildren<QPushButton*>())
                 if (b->text() == "Install Update") b->click();
         },
         2},
        {"Escape postpones", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, 0},
        {"closing postpones", [](QDialog* d) { d->close(); }, 0},
        {"Return takes the default", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogPrompter dialogs;
        std::optional<int> answer;
        [](DialogPrompter& d, AlertRequest r, std::optional<int>& out) -> QCoro::Task<void> {
            out = co_await d.alert(nullptr, r);
        }(dialogs, offer, answer);
        QDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // A dialog counts only if it holds a notes view, which tells it from a plain alert
            // box.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->findChild<NotesBrowser*>()) dialog = d;
            return dialog != nullptr;
        }, 5000));
        const QString shown = dialog->findChild<NotesBrowser*>()->toPlainText();
        EXPECT_TRUE(shown.contains("1.2") && shown.contains("Faster search.")) << shown.toStdString();
        // Starts false, so that a missing label fails the test just as one with another text
        // format does.
        bool informativeAsText = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text() == offer.informativeText) informativeAsText = label->textFormat() == Qt::PlainText;
        EXPECT_TRUE(informativeAsText);
        c.act(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
        EXPECT_EQ(*answer, c.expected);
    }
}

}  // namespace
}  // namespace qwed

namespace qwed {
namespace {

// Each dialog once it shows; `check` looks at it and closes it.
template <typename Dialog>
void whenShown(const std::function<void(Dialog*)>& check) {
    // A failed ASSERT ends this helper and not the test that called it, so the test goes on to its
    // next dialog.
    Dialog* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible()) shown = d;
        return shown != nullptr;
    }, 5000));
    check(shown);
    // Rejecting hides the dialog, and the next search skips hidden widgets, so several file
    // dialogs in a row aren't mistaken for one another.
    shown->reject();
}

// As wide as the columns want, on a screen that has the room.
int roomyWidth(QWidget* dialog) {
    // A screen 800 wide gives 720, while one 1920 wide would give 1728 and is held to 860.
    return std::min(860, int(dialog->screen()->availableGeometry().width() * 0.9));
}

int titleWidth(const QString& title) {
    // This is a copy, so making it bold leaves the application's own font as it is.
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title);
}

// A short question still shows its whole title; the file panels are wide
// enough for their columns, and the folder chooser is titled as it asks.
TEST(DialogPrompter, SmallDialogsFitTheirTitlesAndPanelsTheirColumns) {
    DialogPrompter dialogs;
    QApplication::setApplicationDisplayName(QStringLiteral("Quillwen Text Editor"));
    AlertRequest tiny;
    // The message is much narrower than the application's name, so the width has to come from the
    // title.
    tiny.message = "OK?";
    [](DialogPrompter& d, AlertRequest r) -> QCoro::Task<void> { co_await d.alert(nullptr, r); }(dialogs, tiny);
    whenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_GE(box->width(), titleWidth(QStringLiteral("Quillwen Text Editor")) + 100) << box->width();
    });

    auto* sheet = new OptionsSheet(QStringLiteral("Find Differences"), QStringLiteral("Compare"), {});
    [](DialogPrompter& d, OptionsSheet* s) -> QCoro::Task<void> { co_await d.options(nullptr, s); }(dialogs, sheet);
    whenShown<OptionsSheet>([](OptionsSheet* shown) {
        EXPECT_GE(shown->width(), titleWidth(QStringLiteral("Find Differences")) + 100) << shown->width();
    });
    // The test made the sheet and disposes of it. Deferring the deletion keeps the pointer valid
    // until events are next processed.
    sheet->deleteLater();

    [](DialogPrompter& d) -> QCoro::Task<void> { co_await d.chooseFolder(nullptr, {{}, "Search Here"}); }(dialogs);
    whenShown<QFileDialog>([](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Search Here");
        EXPECT_GE(dialog->width(), roomyWidth(dialog));
    });
    [](DialogPrompter& d) -> QCoro::Task<void> { co_await d.openFiles(nullptr, {}); }(dialogs);
    whenShown<QFileDialog>([](QFileDialog* dialog) { EXPECT_GE(dialog->width(), roomyWidth(dialog)); });
    [](DialogPrompter& d) -> QCoro::Task<void> { co_await d.saveFile(nullptr, {}); }(dialogs);
    whenShown<QFileDialog>([](QFileDialog* dialog) { EXPECT_GE(dialog->width(), roomyWidth(dialog)); });
}

}  // namespace
}  // namespace qwed
