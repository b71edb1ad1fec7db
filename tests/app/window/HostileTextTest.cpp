// Names, paths and tool output that look like markup are shown as the
// characters they are: every alert the window asks about such documents and
// every tooltip it can show them in, looked at as the real widgets would draw
// them. Rich text would load what an <img> names and turn <a> into links.
#include "WindowTestSupport.h"
#include "bridge/PageLimits.h"
#include "common/PlainText.h"
#include "search/MultiFileSearchWindowController.h"
#include "search/SearchCoordinator.h"
#include "search/SearchResultsModel.h"
#include "search/SearchResultsWindowController.h"
#include "sidebar/SidebarView.h"
#include "syntaxcheck/ExternalChecker.h"
#include "syntaxcheck/SyntaxCommands.h"
#include "textcommands/TextCommands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QTextDocument>
#include <QWidget>
#include <memory>

namespace qwed::test {
namespace {

// In every hostile name, folder and tool message: it reads as markup (a bold
// run, an image from the working folder, a mail link) unless shown plainly.
const QString marker = QStringLiteral("<a href=mailto:x><b>HOSTILE<img src=x>");

// What a person sees of `text` shown in `format`.
QString shown(const QString& text, Qt::TextFormat format) {
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

class HostileText : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QSettings().clear();
        ASSERT_TRUE(tools.isValid());
        folder = dir.filePath(marker + QStringLiteral(" folder"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override {
        ExternalChecker::setToolFolders(std::nullopt);
        WindowTest::TearDown();
    }

    QString writeHostile(const QString& suffix, const QByteArray& bytes) {
        const QString path = folder + QLatin1Char('/') + marker + suffix;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Every text that mentions the marker shows it character for character.
    void expectPlain(const QString& text, Qt::TextFormat format, const QString& where) {
        if (!text.contains(QStringLiteral("HOSTILE"))) return;
        ++checked;
        EXPECT_TRUE(shown(text, format).contains(marker))
            << where.toStdString() << " shows " << shown(text, format).toStdString();
    }
    void expectLabelsPlain(QWidget* widget, const QString& where) {
        QList<QLabel*> labels = widget->findChildren<QLabel*>();
        if (auto* label = qobject_cast<QLabel*>(widget)) labels << label;
        for (QLabel* label : labels) expectPlain(label->text(), label->textFormat(), where + " label");
    }
    void expectToolTipsPlain(QWidget* widget, const QString& where) {
        expectPlain(widget->toolTip(), Qt::AutoText, where + " tooltip");
        for (QAction* action : widget->actions()) expectPlain(action->toolTip(), Qt::AutoText, where + " action");
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            QAbstractItemModel* model = view->model();
            std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
                for (int row = 0; row < model->rowCount(parent); ++row) {
                    const QModelIndex index = model->index(row, 0, parent);
                    expectPlain(index.data(Qt::ToolTipRole).toString(), Qt::AutoText, where + " row tooltip");
                    walk(index);
                }
            };
            walk({});
        }
    }

    void walkWidgets() {
        for (QWidget* widget : QApplication::allWidgets()) {
            const QString where = QString::fromLatin1(widget->metaObject()->className());
            expectToolTipsPlain(widget, where);
            expectLabelsPlain(widget, where);
        }
    }

    QString folder;
    QTemporaryDir tools;
    int checked = 0;
};

TEST_F(HostileText, EveryAlertAndTooltipShowsNamesAndToolOutputAsTheyAre) {
    // The binary-file question (answered Cancel).
    openPath(writeHostile(QStringLiteral(".bin"), QByteArray("a\0b", 3)));
    // A file refused unread (too long for the editor, here at a lowered limit).
    {
        const qsizetype saved = PageLimits::longestText;
        PageLimits::longestText = 2;
        openPath(writeHostile(QStringLiteral(" long.txt"), "too long to hold"));
        PageLimits::longestText = saved;
    }

    // A document with edits: Get Info, Revert and the save-before-close question.
    TextDocument* doc = openPath(writeHostile(QStringLiteral(".txt"), "text\n"));
    ASSERT_NE(doc, nullptr);
    typeInto(doc, 0, QStringLiteral("more "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->isDirty(); }, 5000));
    QCoro::waitFor(controller->textCommands().run(QStringLiteral("getInfo")));
    prompter.alertAnswers = {ScriptedPrompter::dismissed, ScriptedPrompter::dismissed};
    QCoro::waitFor(controller->revertToSaved());
    EXPECT_FALSE(QCoro::waitFor(controller->confirmClose(doc)));

    // A checker that quotes the marker in its message, in the results window.
    QFile php(tools.filePath(QStringLiteral("php")));
    ASSERT_TRUE(php.open(QIODevice::WriteOnly));
    php.write("#!/bin/sh\nfor f; do :; done\necho \"PHP Parse error:  " + marker.toUtf8() +
              " in $f on line 1\"\n");
    php.close();
    php.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    ExternalChecker::setToolFolders(QStringList{tools.path()});
    TextDocument* script = openPath(writeHostile(QStringLiteral(".php"), "<?php\necho 1\n"));
    ASSERT_NE(script, nullptr);
    QCoro::waitFor(controller->syntaxCommands().checkSyntax());
    ASSERT_TRUE(controller->search().hasResultsWindow());
    ASSERT_FALSE(controller->search().resultsWindow().model()->results().empty());
    walkWidgets();  // the row, before the results window shows other results
    const int beforeSearch = checked;

    // The Multi-File Search window on the hostile folder, and its results.
    MultiFileSearchWindowController& multi = controller->search().multiFileWindow();
    multi.setFolder(folder);
    MultiFileSearchRequest request;
    request.options = SearchOptions{u"text", false, false, false};
    request.scope = {MultiFileSearchRequest::Scope::Kind::folder, folder};
    QCoro::waitFor(controller->search().runMultiFileSearch(request));

    const size_t alerts = prompter.alerts.size() + prompter.notices.size();
    EXPECT_GE(alerts, 5u);  // binary, too long, Get Info, revert, close
    std::vector<AlertRequest> asked = prompter.alerts;
    asked.insert(asked.end(), prompter.notices.begin(), prompter.notices.end());
    for (const AlertRequest& alert : asked) {
        std::unique_ptr<QDialog> dialog(alertDialog(nullptr, alert));
        expectLabelsPlain(dialog.get(), "alert \u201C" + alert.message + "\u201D");
    }
    walkWidgets();
    // The sidebar's path tooltip, the results' file and issue tooltips, the
    // folder label's tooltip, and the alerts: all were looked at.
    EXPECT_GE(beforeSearch, 4);
    EXPECT_GE(checked, beforeSearch + 10);
}

// Characters that reorder or break a name are shown as marks, so a name
// reads as what it is in the sidebar and the title.
TEST_F(HostileText, ReorderingAndBreakingCharactersInNamesAreShownVisibly) {
    struct Case {
        QString name, shown;
    };
    const std::vector<Case> cases{
        {QStringLiteral("invoice\u202Etxt.exe"), QStringLiteral("invoice<U+202E>txt.exe")},
        {QStringLiteral("a\nb.txt"), QStringLiteral("a\u240Ab.txt")},
        {QStringLiteral("tab\there\u2067x\u2069.md"), QStringLiteral("tab\u2409here<U+2067>x<U+2069>.md")},
        {QStringLiteral("caf\u00E9 \u05E9\u05DC\u05D5\u05DD.txt"), QStringLiteral("caf\u00E9 \u05E9\u05DC\u05D5\u05DD.txt")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleText(c.name), c.shown) << c.shown.toStdString();
        TextDocument* doc = openPath(writeFile(c.name, "text"));
        ASSERT_NE(doc, nullptr) << c.shown.toStdString();
        QListWidget* list = controller->sidebar()->list();
        bool found = false;
        for (int row = 0; row < list->count(); ++row) found = found || list->item(row)->text() == c.shown;
        EXPECT_TRUE(found) << c.shown.toStdString();
        EXPECT_TRUE(controller->window()->windowTitle().startsWith(c.shown)) << controller->window()->windowTitle().toStdString();
    }
}

}  // namespace
}  // namespace qwed::test
