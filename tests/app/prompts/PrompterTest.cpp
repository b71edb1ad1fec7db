// The dialogs behind the question seam, driven by keys as a person would.
#include "prompts/NotesBrowser.h"
#include "prompts/Prompter.h"

#include <QApplication>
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

TEST(DialogPrompter, NotesShowInAViewThatLoadsNothingAndOpensOnlyHttpsLinks) {
    NotesBrowser browser;
    QTemporaryDir dir;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("p.png")));
    browser.setSearchPaths({dir.path()});
    for (const QUrl& url : {QUrl::fromLocalFile(dir.filePath("p.png")), QUrl("p.png"), QUrl("https://t.example/p.png")}) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, url).isValid());
    }
    std::vector<QUrl> opened;
    browser.openUrl = [&](const QUrl& url) { opened.push_back(url); };
    for (const char* link : {"https://example.org/n", "http://example.org/n", "file:///etc/passwd", "javascript:x()", "n.html"})
        Q_EMIT browser.anchorClicked(QUrl(QString::fromUtf8(link)));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.org/n")});

    AlertRequest offer;
    offer.message = "A new version is available!";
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
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->findChild<NotesBrowser*>()) dialog = d;
            return dialog != nullptr;
        }, 5000));
        const QString shown = dialog->findChild<NotesBrowser*>()->toPlainText();
        EXPECT_TRUE(shown.contains("1.2") && shown.contains("Faster search.")) << shown.toStdString();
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
