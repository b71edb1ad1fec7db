/*
 * Shows the Multi-File Search window and turns what is entered there into a request for the
 * callbacks that search or replace. Construction builds the widgets, fills them from the stored
 * settings and then enables those that fit the chosen scope. A click on Find All or Replace All
 * validates the fields, saves them and hands the request on. The work itself happens elsewhere:
 * its owner reports back through setRunning and setStatus, and the running flag decides which
 * controls are enabled and what Escape does.
 */
#include "search/MultiFileSearchWindowController.h"

#include "common/PlainText.h"
#include "common/SavedFrame.h"
#include "documents/TextDocument.h"
#include "prompts/Prompter.h"
#include "search/ElidingLabel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace qwed {

namespace {

const QString autosaveName = QStringLiteral("MultiFileSearch");

// Escape stops a running request instead of closing; closing only hides and
// keeps the frame.
class SearchWindow : public QDialog {
public:
    std::function<bool()> onEscape;  // true when it stopped something

    SearchWindow() : QDialog(nullptr, Qt::Window) {}

    // QDialog calls this for Escape. Returning without the base call keeps the window open; with
    // no handler set, or nothing running, the dialog is hidden as usual.
    void reject() override {
        if (onEscape && onEscape()) return;
        QDialog::reject();
    }
};

// A stored boolean, or the default when absent or of another type.
bool storedFlag(const QSettings& settings, const QString& key, bool fallback) {
    // A stored true comes back as a boolean or as the word "true", depending on where it was kept.
    // Anything else, such as the number 1, gives the fallback.
    const QVariant value = settings.value(key);
    if (!value.isValid()) return fallback;
    // QSettings keeps booleans as the words "true" and "false" in its files.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    const QString word = value.toString();
    if (word == u"true") return true;
    if (word == u"false") return false;
    return fallback;
}

}  // namespace

// The order matters: restore writes into the widgets that build creates, and updateScope reads the
// scope that restore has set.
MultiFileSearchWindowController::MultiFileSearchWindowController(QObject* parent) : QObject(parent) {
    build();
    restore();
    updateScope();
}

// The window has no parent widget, so nothing else in Qt's ownership tree would delete it. Its
// child widgets go with it.
MultiFileSearchWindowController::~MultiFileSearchWindowController() {
    delete window_.data();
}

// The widgets are created without a parent and get the window as theirs when the finished layouts
// are added to its main layout. One that is left out of the layouts would never be owned or shown
// inside the window.
void MultiFileSearchWindowController::build() {
    auto* window = new SearchWindow;
    window_ = window;
    window->setWindowTitle(QStringLiteral("Multi-File Search"));
    // A closed window must survive, since present shows the same one again with its fields as they
    // were.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setModal(false);
    window->resize(600, 328);
    // Returning false lets Escape close the window. Stopping is only a request: running_ stays
    // true until setRunning(false) is called.
    window->onEscape = [this] {
        if (!running_) return false;
        if (onStop) onStop();
        return true;
    };

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    find_ = new QLineEdit;
    find_->setFont(mono);
    find_->setPlaceholderText(QStringLiteral("Search for"));
    find_->setMinimumWidth(380);
    replace_ = new QLineEdit;
    replace_->setFont(mono);
    replace_->setPlaceholderText(QStringLiteral("Replace with (for Replace All)"));
    caseSensitive_ = new QCheckBox(QStringLiteral("Case sensitive"));
    wholeWord_ = new QCheckBox(QStringLiteral("Entire word"));
    grep_ = new QCheckBox(QStringLiteral("Grep (regular expression)"));
    inFolder_ = new QRadioButton(QStringLiteral("Folder:"));
    inOpen_ = new QRadioButton(QStringLiteral("Open documents"));
    folderLabel_ = new ElidingLabel;
    // The label owns this effect; updateScope changes its opacity to dim the path when open
    // documents are searched.
    folderLabel_->setGraphicsEffect(new QGraphicsOpacityEffect(folderLabel_));
    folderLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    chooseFolder_ = new QPushButton(QStringLiteral("Choose…"));
    // In a dialog, a focused auto-default button takes the Return key. Turning that off here and
    // on the other secondary buttons leaves Return to Find All.
    chooseFolder_->setAutoDefault(false);
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QStringLiteral("All files — or e.g. *.py, *.html, *.js"));
    recursive_ = new QCheckBox(QStringLiteral("Include subfolders"));
    skipHidden_ = new QCheckBox(QStringLiteral("Skip hidden files, .git, node_modules and the like"));
    status_ = new ElidingLabel;
    showAsSecondary(status_);
    spinner_ = new QProgressBar;
    // Equal minimum and maximum make the bar a busy indicator, as the amount of work isn't known
    // beforehand.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 12);
    spinner_->hide();
    stopButton_ = new QPushButton(QStringLiteral("Stop"));
    stopButton_->setAutoDefault(false);
    stopButton_->hide();
    replaceButton_ = new QPushButton(QStringLiteral("Replace All"));
    replaceButton_->setAutoDefault(false);
    findButton_ = new QPushButton(QStringLiteral("Find All"));
    findButton_->setDefault(true);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // A label is placed with the current row and its field with row++, so both share a row and the
    // next pair starts below. Keep that order when adding a row.
    int row = 0;
    auto label = [&](const QString& text) {
        auto* l = plainLabel(new QLabel(text));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    // The closing stretch takes the spare width, which keeps the boxes together on the left.
    auto side = [](int spacing, std::initializer_list<QWidget*> widgets, bool stretch = true) {
        auto* box = new QHBoxLayout;
        box->setSpacing(spacing);
        for (QWidget* w : widgets) box->addWidget(w);
        if (stretch) box->addStretch(1);
        return box;
    };
    grid->addWidget(label(QStringLiteral("Find:")), row, 0);
    grid->addWidget(find_, row++, 1);
    grid->addWidget(label(QStringLiteral("Replace:")), row, 0);
    grid->addWidget(replace_, row++, 1);
    grid->addLayout(side(14, {caseSensitive_, wholeWord_, grep_}), row++, 1);
    grid->setRowMinimumHeight(row++, 0);  // the 8 extra points above "Search in:"
    grid->addWidget(label(QStringLiteral("Search in:")), row, 0);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(6);
    folderRow->addWidget(inFolder_);
    // The stretch factor gives the path all spare width, with the button at the right edge.
    folderRow->addWidget(folderLabel_, 1);
    folderRow->addWidget(chooseFolder_);
    grid->addLayout(folderRow, row++, 1);
    grid->addWidget(inOpen_, row++, 1);
    grid->addWidget(label(QStringLiteral("File names:")), row, 0);
    grid->addWidget(filter_, row++, 1);
    grid->addLayout(side(14, {recursive_, skipHidden_}), row++, 1);
    grid->setColumnStretch(1, 1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    bar->addWidget(spinner_);
    bar->addWidget(status_, 1);
    bar->addWidget(stopButton_);
    bar->addWidget(replaceButton_);
    bar->addWidget(findButton_);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(16, 16, 16, 14);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addSpacing(16);
    layout->addLayout(bar);

    // The two radio buttons exclude each other because they end up with the same parent. A switch
    // toggles both, so updateScope runs twice; it only derives state from the fields, so repeating
    // it does no harm.
    connect(inFolder_, &QRadioButton::toggled, this, [this] { updateScope(); });
    connect(inOpen_, &QRadioButton::toggled, this, [this] { updateScope(); });
    connect(chooseFolder_, &QPushButton::clicked, this, [this] { choose(); });
    connect(findButton_, &QPushButton::clicked, this, &MultiFileSearchWindowController::findClicked);
    connect(replaceButton_, &QPushButton::clicked, this, &MultiFileSearchWindowController::replaceClicked);
    connect(stopButton_, &QPushButton::clicked, this, [this] {
        if (onStop) onStop();
    });

    // The File menu lives on the main window; Ctrl+W closes this one too.
    auto* close = new QAction(window);
    close->setShortcut(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &MultiFileSearchWindowController::closeDocument);
    // A shortcut works only when its action belongs to a widget; creating the action with the
    // window as parent isn't enough.
    window->addAction(close);

    // Without a saved frame the window is centred on the primary screen. For an available area of
    // 1920 by 1080 at the origin and a window of 600 by 328, the centres are (959, 539) and (299,
    // 163), so it moves to (660, 376).
    if (!(new SavedFrame(window, autosaveName))->restore()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    find_->setFocus();
}

// An absent key gives an empty text or the flag's default, so a first start searches a folder with
// subfolders included and hidden files skipped.
void MultiFileSearchWindowController::restore() {
    const QSettings d;
    find_->setText(d.value(QStringLiteral("MFS.find")).toString());
    replace_->setText(d.value(QStringLiteral("MFS.replace")).toString());
    caseSensitive_->setChecked(storedFlag(d, QStringLiteral("MFS.case"), false));
    wholeWord_->setChecked(storedFlag(d, QStringLiteral("MFS.word"), false));
    grep_->setChecked(storedFlag(d, QStringLiteral("MFS.grep"), false));
    const bool open = storedFlag(d, QStringLiteral("MFS.open"), false);
    inOpen_->setChecked(open);
    inFolder_->setChecked(!open);
    const QString folder = d.value(QStringLiteral("MFS.folder")).toString();
    // A remembered folder that no longer exists is dropped, so the next folder search asks for one
    // instead of finding nothing.
    setFolder(!folder.isEmpty() && QFileInfo::exists(folder) ? folder : QString());
    filter_->setText(d.value(QStringLiteral("MFS.filter")).toString());
    recursive_->setChecked(storedFlag(d, QStringLiteral("MFS.recursive"), true));
    skipHidden_->setChecked(storedFlag(d, QStringLiteral("MFS.skipHidden"), true));
}

// The keys and their meaning must match those in restore. Called from request once the fields have
// passed its checks, so a rejected pattern doesn't replace the stored one.
void MultiFileSearchWindowController::save() {
    QSettings& d = settings_;
    d.setValue(QStringLiteral("MFS.find"), find_->text());
    d.setValue(QStringLiteral("MFS.replace"), replace_->text());
    d.setValue(QStringLiteral("MFS.case"), caseSensitive_->isChecked());
    d.setValue(QStringLiteral("MFS.word"), wholeWord_->isChecked());
    d.setValue(QStringLiteral("MFS.grep"), grep_->isChecked());
    d.setValue(QStringLiteral("MFS.open"), inOpen_->isChecked());
    // An unset folder removes the key, so that an older choice doesn't return at the next start.
    if (folder_.isEmpty()) d.remove(QStringLiteral("MFS.folder"));
    else d.setValue(QStringLiteral("MFS.folder"), folder_);
    d.setValue(QStringLiteral("MFS.filter"), filter_->text());
    d.setValue(QStringLiteral("MFS.recursive"), recursive_->isChecked());
    d.setValue(QStringLiteral("MFS.skipHidden"), skipHidden_->isChecked());
}

void MultiFileSearchWindowController::updateScope() {
    const bool folder = inFolder_->isChecked();
    // These apply to a folder search only, and are locked during a run as well. Both conditions
    // are worked out here, so callers change the scope or running_ first and then call this.
    for (QWidget* w : {static_cast<QWidget*>(chooseFolder_), static_cast<QWidget*>(recursive_),
                       static_cast<QWidget*>(skipHidden_), static_cast<QWidget*>(filter_)})
        w->setEnabled(folder && !running_);
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(folderLabel_->graphicsEffect()))
        effect->setOpacity(folder ? 1.0 : 0.4);
}

void MultiFileSearchWindowController::setFolder(const QString& folder) {
    // The path as given is kept for the request. The label and tooltip get a form made for
    // display, which must not be read back as a path.
    folder_ = folder;
    const QString shown = folder.isEmpty() ? QString() : visibleText(tildePath(folder));
    folderLabel_->setText(shown, shown);
    folderLabel_->setToolTip(plainToolTip(visibleText(folder)));
}

QString MultiFileSearchWindowController::place(const MultiFileSearchRequest& request) {
    if (request.scope.kind == MultiFileSearchRequest::Scope::Kind::openDocuments)
        return QStringLiteral("open documents");
    return visibleText(tildePath(request.scope.folder));
}

void MultiFileSearchWindowController::present(const QString& search, const QString& folder) {
    // A non-empty search text replaces the one in the field, but the offered folder is taken only
    // when none is set, so the user's own choice is kept.
    if (!search.isEmpty()) find_->setText(search);
    if (folder_.isEmpty()) setFolder(folder);
    updateScope();
    window_->show();
    window_->raise();
    window_->activateWindow();
    find_->setFocus();
    // Selected so that typing replaces the old text at once.
    find_->selectAll();
}

void MultiFileSearchWindowController::closeDocument() {
    window_->close();
}

// Gives a request only when the fields can be searched with; otherwise it signals the user or asks
// for a folder, and returns nothing. The checks come before the save and the callbacks, so neither
// sees a half-filled request.
std::optional<MultiFileSearchRequest> MultiFileSearchWindowController::request() {
    if (find_->text().isEmpty()) {
        QApplication::beep();
        return std::nullopt;
    }
    MultiFileSearchRequest request;
    request.options = SearchOptions{find_->text().toStdU16String(), caseSensitive_->isChecked(),
                                    wholeWord_->isChecked(), grep_->isChecked()};
    try {
        // Called only to see whether it throws; the result isn't used.
        TextSearch::regex(request.options);
    } catch (const SearchError&) {
        setRunning(false);
        setStatus(QStringLiteral("That grep pattern isn't valid."));
        QApplication::beep();
        return std::nullopt;
    }
    if (inFolder_->isChecked()) {
        if (folder_.isEmpty()) {
            // The prompt is asynchronous, so this returns at once without a request. Choosing a
            // folder doesn't start the search: the user has to click again.
            choose();
            return std::nullopt;
        }
        request.scope = {MultiFileSearchRequest::Scope::Kind::folder, folder_};
    } else {
        request.scope = {MultiFileSearchRequest::Scope::Kind::openDocuments, QString()};
    }
    save();
    request.replacement = replace_->text();
    request.filter = filter_->text();
    request.recursive = recursive_->isChecked();
    request.skipHidden = skipHidden_->isChecked();
    return request;
}

// Nothing here sets running_. Whoever receives the request must call setRunning(true), or a second
// click would send another one.
void MultiFileSearchWindowController::findClicked() {
    if (running_) return;
    if (const auto made = request(); made && onFind) onFind(*made);
}

void MultiFileSearchWindowController::replaceClicked() {
    if (running_) return;
    if (const auto made = request(); made && onReplaceAll) onReplaceAll(*made);
}

// A coroutine: it suspends while the prompt is open, and callers go on without waiting for it.
QCoro::Task<void> MultiFileSearchWindowController::choose() {
    // Keeps a second click from opening another prompt while the first is still open.
    if (choosing_) co_return;
    choosing_ = true;
    // The controller may be destroyed while the prompt is open. The guarded pointer then turns
    // null and is tested before any member is used.
    QPointer<MultiFileSearchWindowController> self = this;
    ChooseFolderRequest ask;
    ask.startFolder = folder_;
    ask.prompt = QStringLiteral("Search Here");
    const std::optional<QString> chosen = co_await Prompter::current().chooseFolder(window_, ask);
    if (!self) co_return;
    // Cleared before the check for a cancelled prompt; otherwise one cancel would block the button
    // for good.
    choosing_ = false;
    if (!chosen || chosen->isEmpty()) co_return;
    setFolder(*chosen);
    // Choosing a folder also selects the folder scope, even if open documents were selected
    // before. The other radio button clears itself.
    inFolder_->setChecked(true);
    updateScope();
}

void MultiFileSearchWindowController::setRunning(bool running) {
    // Set before updateScope is called below, which reads it to lock or free the folder fields.
    running_ = running;
    spinner_->setVisible(running);
    stopButton_->setVisible(running);
    findButton_->setEnabled(!running);
    replaceButton_->setEnabled(!running);
    updateScope();
}

void MultiFileSearchWindowController::setStatus(const QString& text, const QString& place) {
    status_->setText(text, place);
    // The line says everything in full but the folder's path.
    status_->setToolTip(place.isEmpty() ? QString() : plainToolTip(text));
}

QString MultiFileSearchWindowController::status() const {
    return status_->text();
}

}  // namespace qwed
