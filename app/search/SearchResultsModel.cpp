/*
 * Presents a vector of result groups as a two-level tree without keeping an object for each row.
 * index() packs the parent's position into the index's internal id, and locate() unpacks it again
 * into a group and a row within it; nearly everything else starts from that pair. kind() then
 * decides which of the group's vectors the row number refers to, and the static text helpers turn
 * the entry into words. The delegate uses the same helpers as rowText(), so the drawn row and the
 * display role agree. Positions hold only until the next setResults(), which resets the model.
 */
#include "search/SearchResultsModel.h"

#include "common/PlainText.h"
#include "documents/TextDocument.h"

#include <QFileInfo>
#include <malloc.h>

namespace qwed {

// Group rows carry the internal id 0; match rows their group's index plus 1,
// so a row finds its parent without a table of its own.

namespace {
QString folderOf(const QUrl& url) {
    // Anything but a local file gives an empty folder, and the callers then leave out the
    // separator as well. For "/srv/a/b.txt" the part passed to tildePath() is "/srv/a".
    if (!url.isValid() || !url.isLocalFile()) return {};
    return tildePath(QFileInfo(url.toLocalFile()).path());
}
}  // namespace

void SearchResultsModel::setResults(std::vector<FileMatches> results) {
    beginResetModel();
    // The old groups are moved aside rather than destroyed here, so the possibly long freeing
    // happens after the views have been told of the reset.
    std::vector<FileMatches> old = std::exchange(results_, std::move(results));
    matchCount_ = 0;
    // Counts match entries, not rows: a group adds nothing for its outcome rows.
    for (const FileMatches& group : results_) matchCount_ += qint64(group.matches.size());
    endResetModel();
    if (old.empty()) return;
    // The old groups have to be destroyed before the trim below, or their memory would still be in
    // use and could not be given back.
    old = {};
    // The matches were made on the pool's threads, in their own malloc
    // arenas, which glibc hands back to the system only when asked: without
    // this, a hundred thousand freed matches stayed resident.
    malloc_trim(0);
}

SearchResultsModel::Location SearchResultsModel::locate(const QModelIndex& index) const {
    // An index of another model is refused, as its internal id would mean something else. For our
    // own, id 0 at row 3 is group 3 itself, while id 4 at row 7 is entry 7 of group 3.
    if (!index.isValid() || index.model() != this) return {};
    if (index.internalId() == 0) return {index.row(), -1};
    return {int(index.internalId() - 1), index.row()};
}

// Outcomes take precedence over issues, and a row past the end of the issues counts as a match. An
// invalid index also comes out as a group, so callers check locate() first.
SearchResultsModel::Kind SearchResultsModel::kind(const QModelIndex& index) const {
    const Location at = locate(index);
    if (at.match < 0) return Kind::group;
    const FileMatches& group = results_[size_t(at.group)];
    if (group.outcomes) return Kind::outcome;
    return group.issues && size_t(at.match) < group.issues->size() ? Kind::issue : Kind::match;
}

QString SearchResultsModel::folderText(const FileMatches& group) {
    return folderOf(group.url);
}

QString SearchResultsModel::countText(const FileMatches& group) {
    return u'(' + QString::number(group.rows()) + (group.more ? QStringLiteral("+)") : QStringLiteral(")"));
}

QString SearchResultsModel::outcomeText(const FileOutcomeRow& row) {
    QString text = row.name;
    const QString folder = folderOf(row.url);
    if (!folder.isEmpty()) text += QStringLiteral("   ") + folder;
    if (!row.text.isEmpty()) text += QStringLiteral("   ") + row.text;
    return text;
}

QString SearchResultsModel::lineLabel(const SearchMatch& match) {
    return QString::asprintf("%5lld: ", static_cast<long long>(match.line));
}

QString SearchResultsModel::issueLabel(const CheckIssue& issue) {
    return QString::asprintf("%5lld:%-3lld ", static_cast<long long>(issue.line), static_cast<long long>(issue.column));
}

// The no-entry sign needs a symbol font such as Symbola (the package recommends
// it); the variation selector asks for its plain text form, not a colour emoji.
QString SearchResultsModel::severitySign(CheckIssue::Severity severity) {
    return severity == CheckIssue::Severity::warning ? QStringLiteral("\u26A0\uFE0E ") : QStringLiteral("\u26D4\uFE0E ");
}

QString SearchResultsModel::shownLineText(const SearchMatch& match) {
    QString text = fromU16(std::u16string_view(match.lineText.data(), match.lineText.size()));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

QString SearchResultsModel::trimmedLineText(const SearchMatch& match) {
    QString text = fromU16(std::u16string_view(match.lineText.data(), match.lineText.size()));
    // Both ends move inward and stop when they meet, so a line of nothing but blanks gives an
    // empty string, which the callers leave out. A TAB, "a", a TAB, "b" and a space become "a b".
    qsizetype from = 0, to = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    text = text.mid(from, to - from);
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// Joins the same parts in the same order as the delegate's runs(); a change to one needs the same
// change in the other.
QString SearchResultsModel::rowText(const QModelIndex& index) const {
    const Location at = locate(index);
    if (!at.valid()) return {};
    const FileMatches& group = results_[size_t(at.group)];
    switch (kind(index)) {
        case Kind::group: {
            QString text = group.name + QStringLiteral("  ") + countText(group);
            const QString folder = folderText(group);
            if (!folder.isEmpty()) text += QStringLiteral("   ") + folder;
            return text;
        }
        case Kind::match: {
            const SearchMatch& match = group.matches[size_t(at.match)];
            return lineLabel(match) + shownLineText(match);
        }
        case Kind::issue: {
            const SearchMatch& match = group.matches[size_t(at.match)];
            const CheckIssue& issue = (*group.issues)[size_t(at.match)];
            QString text = issueLabel(issue) + severitySign(issue.severity) + fromU16(issue.message);
            const QString line = trimmedLineText(match);
            if (!line.isEmpty()) text += QStringLiteral("    ") + line;
            return text;
        }
        case Kind::outcome:
            return outcomeText((*group.outcomes)[size_t(at.match)]);
    }
    return {};
}

// Group rows get id 0 and the rows below them the group number plus 1; without the plus 1, the
// children of group 0 would look like groups themselves. Rows out of range give an invalid index,
// and so does a parent that is not a group, because the tree has just two levels.
QModelIndex SearchResultsModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row < int(results_.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0) return {};
    const int group = parent.row();
    if (group >= int(results_.size()) || row >= int(results_[size_t(group)].rows())) return {};
    return createIndex(row, 0, quintptr(group) + 1);
}

QModelIndex SearchResultsModel::parent(const QModelIndex& child) const {
    // Undoes the plus 1 of index(): a child with id 4 belongs to the group at row 3. Groups have
    // no parent.
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(results_.size());
    // Rows below a group have no children of their own.
    if (parent.internalId() != 0 || parent.row() >= int(results_.size())) return 0;
    return int(results_[size_t(parent.row())].rows());
}

int SearchResultsModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    const Location at = locate(index);
    if (!at.valid()) return {};
    switch (role) {
        case Qt::DisplayRole:
            return rowText(index);
        case KindRole:
            return int(kind(index));
        case Qt::ToolTipRole: {
            const FileMatches& group = results_[size_t(at.group)];
            // Group and outcome rows show the full local path, which the row itself shortens to a
            // folder; issue rows show their whole message, which may be elided in the row. Match
            // rows have no tooltip.
            if (at.match < 0)
                return group.url.isValid() && group.url.isLocalFile() ? QVariant(plainToolTip(group.url.toLocalFile()))
                                                                      : QVariant();
            if (kind(index) == Kind::issue)
                return plainToolTip(fromU16((*group.issues)[size_t(at.match)].message));
            if (kind(index) == Kind::outcome) {
                const FileOutcomeRow& row = (*group.outcomes)[size_t(at.match)];
                return row.url.isValid() && row.url.isLocalFile() ? QVariant(plainToolTip(row.url.toLocalFile()))
                                                                  : QVariant();
            }
            return {};
        }
        default:
            return {};
    }
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Spares the view from asking for the children of each entry row, which matters when
    // expandAll() meets very many of them.
    if (index.internalId() != 0) result |= Qt::ItemNeverHasChildren;
    return result;
}

}  // namespace qwed
