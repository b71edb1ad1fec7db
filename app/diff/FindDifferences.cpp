/*
 * Runs the command as one coroutine: a sheet picks two documents, the page is asked for both
 * texts, and a comparison window is filled and shown once they are here. The event loop runs at
 * each wait, so the sheet, the documents, this handler and the new window can disappear in
 * between; run() holds them in QPointers and tests them before going on. The positions chosen in
 * the menus index the names and document pointers captured before the sheet opened, not the
 * window's current list.
 */
#include "diff/FindDifferences.h"

#include "bridge/EditorBridge.h"
#include "diff/DiffWindowController.h"
#include "documents/TextDocument.h"
#include "prompts/OptionsSheet.h"
#include "window/MainWindowController.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

namespace qwed {

FindDifferences::FindDifferences(MainWindowController& window, QString resources)
    : window_(window), resources_(std::move(resources)) {
    window_.router()->addHandler(this);
}

FindDifferences::~FindDifferences() {
    window_.router()->removeHandler(this);
}

bool FindDifferences::handlesCommand(const QString& name) const {
    return name == u"findDifferences";
}

void FindDifferences::performCommand(const QString& name, const QVariant&) {
    // The returned task is dropped. A QCoro task starts at once and carries on by itself after its
    // first wait, so this returns while the sheet is still up.
    if (name == u"findDifferences") run();
}

bool FindDifferences::validateCommand(QAction*) {
    // With fewer than two documents the command explains what it needs.
    return true;
}

QStringList FindDifferences::titles(const QList<TextDocument*>& documents) {
    // Names are counted in a pass of their own because a title depends on documents later in the
    // list. With /a/x.txt and /b/x.txt open, the count for "x.txt" is 2 and the titles become
    // "x.txt — a" and "x.txt — b".
    QHash<QString, int> uses;
    for (const TextDocument* document : documents) ++uses[document->displayName()];
    QStringList result;
    for (const TextDocument* document : documents) {
        QString title = document->displayName();
        // An untitled document has no folder to name, so it keeps its plain name even when that
        // name is shared.
        if (document->hasFile() && uses.value(title) > 1)
            title += QStringLiteral(" \u2014 ") + QFileInfo(document->filePath()).dir().dirName();
        result.append(title);
    }
    return result;
}

std::pair<int, int> FindDifferences::preselection(int currentIndex) {
    // Position 2 gives {1, 2}: the document before the current one is old, the current one new.
    // Positions 0 and -1 both give {1, 0}, which is valid only because run() has already turned
    // away lists shorter than two.
    if (currentIndex > 0) return {currentIndex - 1, currentIndex};
    return {1, 0};
}

QCoro::Task<void> FindDifferences::run() {
    QPointer<FindDifferences> self = this;
    QWidget* parent = window_.window();
    const QList<TextDocument*>& documents = window_.documents();
    if (documents.size() < 2) {
        co_await OptionsSheet::inform(QStringLiteral("Open the two documents you want to compare first."), parent);
        co_return;
    }
    const QStringList names = titles(documents);
    // Documents may close while the sheet is up.
    QList<QPointer<TextDocument>> listed;
    for (TextDocument* document : documents) listed.append(document);
    const auto [oldStart, newStart] = preselection(int(documents.indexOf(window_.current())));
    auto* oldMenu = new QComboBox;
    auto* newMenu = new QComboBox;
    oldMenu->setObjectName(QStringLiteral("old"));
    newMenu->setObjectName(QStringLiteral("new"));
    for (QComboBox* menu : {oldMenu, newMenu}) {
        menu->addItems(names);
        menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    oldMenu->setCurrentIndex(oldStart);
    newMenu->setCurrentIndex(newStart);

    QPointer<OptionsSheet> sheet = new OptionsSheet(QStringLiteral("Find Differences"), QStringLiteral("Compare"),
                                                    {{QStringLiteral("Old:"), oldMenu}, {QStringLiteral("New:"), newMenu}},
                                                    parent);
    const bool confirmed = co_await sheet->run(parent);
    // The menus are read only while the sheet still exists, and their positions are copied out
    // before the sheet is deleted.
    if (!self || !sheet) co_return;
    const int oldIndex = oldMenu->currentIndex();
    const int newIndex = newMenu->currentIndex();
    delete sheet.data();
    if (!confirmed) co_return;
    // The list may have changed while the sheet was up; the choice was made on
    // the list as it was shown.
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= listed.size() || newIndex >= listed.size()) co_return;
    QPointer<TextDocument> oldDocument = listed.at(oldIndex);
    QPointer<TextDocument> newDocument = listed.at(newIndex);
    // A null pointer means the document was deleted; the list check also catches one that still
    // exists but no longer belongs to the window.
    if (!oldDocument || !newDocument || !window_.documents().contains(oldDocument.data()) ||
        !window_.documents().contains(newDocument.data()))
        co_return;
    if (oldDocument == newDocument) {
        co_await OptionsSheet::inform(QStringLiteral("Choose two different documents."), parent);
        co_return;
    }

    DiffWindowController::Comparison comparison;
    comparison.oldTitle = names.at(oldIndex);
    comparison.newTitle = names.at(newIndex);
    comparison.language = oldDocument->language == newDocument->language
                              ? toQString(oldDocument->language.id())
                              : toQString(Language(Language::text).id());
    // The zoom is a percentage: a base size of 13 at zoom 150 gives 19.5.
    comparison.fontSize = window_.settings().baseFontSize * double(window_.settings().zoom) / 100.0;
    const int oldId = oldDocument->id;
    const int newId = newDocument->id;

    // The diff page starts loading while the texts are fetched.
    QPointer<DiffWindowController> controller =
        new DiffWindowController(resources_, comparison.oldTitle, comparison.newTitle, &window_);
    // Both texts are asked for at once: the page answers one after the other,
    // but the second one's transfer need not wait for the first to arrive.
    auto oldRequest = window_.bridge()->requestText(QStringLiteral("text"), oldId);
    auto newRequest = window_.bridge()->requestText(QStringLiteral("text"), newId);
    const auto oldText = co_await std::move(oldRequest);
    const auto newText = co_await std::move(newRequest);
    if (!self || !controller) co_return;
    comparison.oldText = oldText.value_or(QString());
    comparison.newText = newText.value_or(QString());
    controller->setComparison(comparison);

    QPointer<MainWindowController> owner = &window_;
    // The callback holds the window controller and not this handler, so it does not depend on the
    // handler's lifetime. It runs inside the comparison window's own closeEvent, and the
    // controller's destructor deletes that window; deleteLater puts this off until the event has
    // been handled.
    controller->onClose = [owner](DiffWindowController* closing) {
        if (owner) owner->diffWindows.removeAll(closing);
        closing->deleteLater();
    };
    window_.diffWindows.append(controller);
    controller->showWindow();
}

}  // namespace qwed
