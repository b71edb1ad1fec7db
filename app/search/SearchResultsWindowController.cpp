/*
 * Builds the single results window and runs it from filling to closing. show() and showReport()
 * first put the new groups in the model, then call present(), which sets the texts, expands the
 * tree and brings the window forward; the selection and scrolling come last. Return or a double
 * click ends in openSelected(), which hands the chosen group and match to onOpen. Each way of
 * closing passes through the window's close event and from there to release(), which empties the
 * model and the labels. The window itself is only hidden, so the next results reuse it.
 */
#include "search/SearchResultsWindowController.h"

#include "common/SavedFrame.h"
#include "search/ElidingLabel.h"
#include "search/SearchResultsDelegate.h"
#include "search/SearchResultsModel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

namespace qwed {

namespace {

const QString autosaveName = QStringLiteral("SearchResults");

// Keeps its frame under the autosave name; closing only hides it.
class ResultsWindow : public QWidget {
public:
    std::function<void()> onClosed;
    ResultsWindow() : QWidget(nullptr, Qt::Window) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // Runs only for a close that was accepted, so a refused one leaves the results in place.
        if (event->isAccepted() && onClosed) onClosed();
    }
    // Escape from any part of the window that leaves it unused (the list
    // takes it first; the notice's selectable text passes it on).
    void keyPressEvent(QKeyEvent* event) override {
        // Only a plain Escape closes the window; with a modifier held the key takes the usual
        // path.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// Return and Enter open the selected row, Escape closes the window; every
// other key goes on as usual.
class ResultsTree : public QTreeView {
public:
    std::function<void()> onReturn;
    std::function<void()> onEscape;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Tested before the base class sees the key, as QTreeView would otherwise handle it
        // itself. Without a callback the key falls through to the usual handling.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onReturn) {
            onReturn();
            return;
        }
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onEscape) {
            onEscape();
            return;
        }
        QTreeView::keyPressEvent(event);
    }
};

}  // namespace

SearchResultsWindowController::SearchResultsWindowController(QObject* parent) : QObject(parent) {
    auto* window = new ResultsWindow;
    window_ = window;
    // Closing must hide the window and not delete it: the controller keeps plain pointers to the
    // widgets inside and uses them again for the next results.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMinimumSize(420, 200);
    window->resize(760, 460);

    summary_ = new ElidingLabel;
    showAsSecondary(summary_);
    notice_ = new QLabel;
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    {
        QFont small = notice_->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        notice_->setFont(small);
    }
    notice_->hide();

    // The model belongs to the controller, not to the tree, since setModel() takes no ownership.
    // The destructor deletes the window first, so the tree is gone before its model.
    model_ = new SearchResultsModel(this);
    auto* tree = new ResultsTree;
    outline_ = tree;
    tree->setHeaderHidden(true);
    // Lets the view measure one row and use that height for all, which keeps large results quick.
    // It relies on the delegate's sizeHint() not depending on the row.
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click on a group opens its first match, so it must not fold the group at the same
    // time.
    tree->setExpandsOnDoubleClick(false);
    tree->setItemDelegate(new SearchResultsDelegate(tree));
    tree->setModel(model_);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // An empty index makes openSelected() use the current row.
    tree->onReturn = [this] { openSelected({}); };
    connect(tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { openSelected(index); });

    // Installed on the window, the layout makes the labels and the tree its children, so deleting
    // the window deletes them too.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    auto* summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(12, 0, 12, 0);
    summaryRow->addWidget(summary_);
    layout->addLayout(summaryRow);
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setContentsMargins(12, 0, 12, 0);
    noticeRow->addWidget(notice_);
    layout->addLayout(noticeRow);
    layout->addWidget(tree, 1);

    // The File menu lives on the main window; Ctrl+W closes this one too.
    auto* close = new QAction(window);
    close->setShortcut(QKeySequence::Close);
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &SearchResultsWindowController::closeDocument);
    // A shortcut works only once its action belongs to a widget; the window context then covers
    // whichever child has the focus.
    window->addAction(close);
    // As the idle Multi-File Search window does, Escape puts it away.
    tree->onEscape = [this] { closeDocument(); };
    window->onClosed = [this] { release(); };

    // When restore() returns true, present() leaves the window where it is instead of centring it
    // the first time.
    everShown_ = (new SavedFrame(window, autosaveName))->restore();
}

SearchResultsWindowController::~SearchResultsWindowController() {
    // The window has no parent, so nothing else would delete it. If it is already gone the
    // QPointer is null, and deleting null does nothing.
    delete window_.data();
}

QWidget* SearchResultsWindowController::window() const {
    return window_;
}

QString SearchResultsWindowController::summaryText() const {
    return summary_->text();
}

QString SearchResultsWindowController::noticeText() const {
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false while the window is not on screen.
    return notice_->isHidden() ? QString() : notice_->text();
}

void SearchResultsWindowController::release() {
    // Nothing brings a closed window back but new results: what it showed
    // is of no further use, and may be large.
    model_->setResults({});
    summary_->clear();
    notice_->clear();
    notice_->hide();
}

QString SearchResultsWindowController::summary(qint64 matches, qint64 groups, const ResultNoun& noun,
                                               const QString& note) {
    QString text;
    // The noun follows the number of matches and "file" the number of groups, each on its own: 12
    // and 4 give "12 matches in 4 files." with the nouns "match" and "matches". Without matches
    // the groups are not mentioned, even if there are some.
    if (matches > 0) {
        text = QString::number(matches) + u' ' + (matches == 1 ? noun.singular : noun.plural) + QStringLiteral(" in ") +
               QString::number(groups) + QStringLiteral(" file") + (groups == 1 ? QString() : QStringLiteral("s")) +
               u'.';
    } else {
        text = QStringLiteral("No ") + noun.plural + QStringLiteral(" found.");
    }
    if (!note.isEmpty()) text += QStringLiteral("  ") + note;
    return text;
}

void SearchResultsWindowController::show(std::vector<FileMatches> results, const QString& title, const QString& note,
                                         const ResultNoun& noun, const QStringList& notices, const QString& place) {
    // Counted before the move, which leaves the vector without dependable contents. The matches
    // are counted by the model, so they are read after setResults().
    const qint64 groups = qint64(results.size());
    model_->setResults(std::move(results));
    const qint64 matches = model_->matchCount();
    present(title, summary(matches, groups, noun, note), notices, place);

    // Comes after present(), whose expandAll() has already opened the group, so the row can be
    // selected and scrolled to. In the other case the model reset has left no current row, and the
    // list starts at its top.
    if (groups == 1 && matches > 0) {
        const QModelIndex first = model_->index(0, 0, model_->groupIndex(0));
        outline_->setCurrentIndex(first);
        outline_->scrollTo(first);
    } else {
        outline_->scrollToTop();
    }
    outline_->setFocus();
}

// Takes the summary ready-made because the rows of a report are not counted as matches; show()
// would announce that nothing was found.
void SearchResultsWindowController::showReport(std::vector<FileMatches> groups, const QString& title,
                                               const QString& summary) {
    model_->setResults(std::move(groups));
    present(title, summary, {}, {});
    outline_->scrollToTop();
    outline_->setFocus();
}

void SearchResultsWindowController::present(const QString& title, const QString& summary,
                                            const QStringList& notices, const QString& place) {
    window_->setWindowTitle(title);
    summary_->setText(summary, place);
    notice_->setText(notices.join(u'\n'));
    notice_->setVisible(!notices.isEmpty());
    // The model reset has forgotten which groups were open, so this must follow setResults() on
    // each call.
    outline_->expandAll();

    // Centres the window only when it has no restored frame and was never shown; later it stays
    // where the user left it. A window of 760 by 460 on a free area of 1920 by 1040 at 0, 0 moves
    // to 580, 290.
    if (!window_->isVisible() && !everShown_) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
    everShown_ = true;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SearchResultsWindowController::openSelected(const QModelIndex& clicked) {
    // With neither a valid click nor a current row, locate() gives an invalid location and nothing
    // happens.
    const QModelIndex row = clicked.isValid() ? clicked : outline_->currentIndex();
    const SearchResultsModel::Location at = model_->locate(row);
    if (!at.valid() || !onOpen) return;
    // The callback must copy what it keeps: it may show other results.
    const FileMatches& group = model_->results()[size_t(at.group)];
    // Outcome rows and their group have no match to hand over, so opening them does nothing.
    if (group.outcomes) return;
    // A group's own row stands for its first match, and a group without matches opens nothing.
    if (at.match >= 0) onOpen(group, group.matches[size_t(at.match)]);
    else if (!group.matches.empty()) onOpen(group, group.matches.front());
}

void SearchResultsWindowController::closeDocument() {
    // Goes through close() and not hide(), since the close event is what leads to release().
    window_->close();
}

}  // namespace qwed
