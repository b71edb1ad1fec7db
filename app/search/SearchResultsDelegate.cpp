/*
 * Turns one index of the results model into a drawn row. runs() asks the model where the index
 * points and what kind of row it is, then builds the row as coloured stretches of text. paint()
 * lets the style draw the background, lays those stretches left to right on one shared baseline
 * and elides the one that no longer fits. What a row says is decided in runs() and where it lands
 * in paint(), so a change to a row's content seldom touches the drawing. The fonts are made once
 * in the constructor, and sizeHint() measures some of the same ones.
 */
#include "search/SearchResultsDelegate.h"

#include "documents/TextDocument.h"
#include "search/SearchResultsModel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace qwed {

namespace {

constexpr int inset = 2;

// A selected row drops the dimming and uses the full highlighted text colour, because faint text
// over the selection colour would be hard to read. tertiary() follows the same rule with a weaker
// alpha.
QColor secondary(const QPalette& palette, bool selected) {
    if (selected) return palette.color(QPalette::HighlightedText);
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.6f);
    return color;
}

QColor tertiary(const QPalette& palette, bool selected) {
    if (selected) return palette.color(QPalette::HighlightedText);
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.4f);
    return color;
}

// Partly transparent, so the row's own background or selection still shows through. paint() fills
// it before drawing the text.
QColor findHighlight() {
    QColor color(255, 214, 0);
    color.setAlphaF(0.55f);
    return color;
}

QFont sized(QFont font, qreal points, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

}  // namespace

SearchResultsDelegate::SearchResultsDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    const QFont system = QApplication::font();
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    name_ = sized(system, 12, QFont::Bold);
    count_ = sized(system, 12);
    folder_ = sized(system, 11);
    message_ = sized(system, 12);
    mono_ = sized(fixed, 11.5);
    monoStrong_ = sized(fixed, 11.5, QFont::DemiBold);
}

std::vector<SearchResultsDelegate::Run> SearchResultsDelegate::runs(const QModelIndex& index, const QPalette& palette,
                                                                    bool selected) const {
    // An index of another kind of model gives no runs, as does an invalid one below; paint() then
    // leaves just what the style drew.
    const auto* model = qobject_cast<const SearchResultsModel*>(index.model());
    if (!model) return {};
    const SearchResultsModel::Location at = model->locate(index);
    if (!at.valid()) return {};
    const FileMatches& group = model->results()[size_t(at.group)];
    const QColor label = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    std::vector<Run> out;

    switch (model->kind(index)) {
        case SearchResultsModel::Kind::group: {
            out.push_back({group.name, name_, label, {}});
            out.push_back({QStringLiteral("  ") + SearchResultsModel::countText(group), count_,
                           secondary(palette, selected), {}});
            const QString folder = SearchResultsModel::folderText(group);
            if (!folder.isEmpty()) out.push_back({QStringLiteral("   ") + folder, folder_, tertiary(palette, selected), {}});
            break;
        }
        case SearchResultsModel::Kind::match: {
            const SearchMatch& match = group.matches[size_t(at.match)];
            out.push_back({SearchResultsModel::lineLabel(match), mono_, secondary(palette, selected), {}});
            // TABs become spaces one for one, so the match keeps its place.
            const QString line = SearchResultsModel::shownLineText(match);
            const qint64 from = match.rangeInLine.location, length = match.rangeInLine.length;
            // The stored range is checked before the line is split, since a range outside the text
            // would cut it in the wrong place; such a line is shown whole and without a highlight.
            // With the line "int x = 5;", location 4 and length 1, the runs are "int ", "x" and "
            // = 5;". A match that ends the line passes too and leaves an empty last run, which
            // paint() skips.
            if (from >= 0 && length >= 0 && from + length <= line.size()) {
                out.push_back({line.left(from), mono_, label, {}});
                out.push_back({line.mid(from, length), monoStrong_, label, findHighlight()});
                out.push_back({line.mid(from + length), mono_, label, {}});
            } else {
                out.push_back({line, mono_, label, {}});
            }
            break;
        }
        case SearchResultsModel::Kind::issue: {
            const SearchMatch& match = group.matches[size_t(at.match)];
            // Issues and matches run in parallel: the same row number picks one of each, so a
            // group with issues needs a match entry for every issue.
            const CheckIssue& issue = (*group.issues)[size_t(at.match)];
            out.push_back({SearchResultsModel::issueLabel(issue), mono_, secondary(palette, selected), {}});
            // The sign keeps its orange or red on a selected row as well; the other runs switch to
            // the highlighted text colour.
            const bool warning = issue.severity == CheckIssue::Severity::warning;
            out.push_back({SearchResultsModel::severitySign(issue.severity), message_,
                           warning ? QColor(255, 149, 0) : QColor(255, 59, 48), {}});
            out.push_back({fromU16(issue.message), message_, label, {}});
            const QString line = SearchResultsModel::trimmedLineText(match);
            if (!line.isEmpty()) out.push_back({QStringLiteral("    ") + line, mono_, tertiary(palette, selected), {}});
            break;
        }
        case SearchResultsModel::Kind::outcome: {
            const FileOutcomeRow& row = (*group.outcomes)[size_t(at.match)];
            out.push_back({row.name, message_, label, {}});
            // folderText() takes a group, so a temporary one carrying nothing but the row's URL is
            // enough to get the folder.
            FileMatches file;
            file.url = row.url;
            const QString folder = SearchResultsModel::folderText(file);
            if (!folder.isEmpty()) out.push_back({QStringLiteral("   ") + folder, folder_, tertiary(palette, selected), {}});
            if (!row.text.isEmpty()) out.push_back({QStringLiteral("   ") + row.text, message_, secondary(palette, selected), {}});
            break;
        }
    }
    return out;
}

void SearchResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The style draws the selection and focus; the text is ours.
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    // initStyleOption() fills in the display text. Left there, the style would draw it underneath
    // the runs.
    plain.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const std::vector<Run> parts = runs(index, option.palette, selected);
    if (parts.empty()) return;

    const QRectF area = QRectF(option.rect).adjusted(inset, 0, -inset, 0);
    // The tallest ascent and deepest descent of all the runs give one baseline, so the
    // proportional and fixed fonts line up. With ascent 12, descent 4 and a centre at 20, the
    // baseline is 24 and the text spans 12 to 28, evenly around the centre.
    qreal ascent = 0, descent = 0;
    for (const Run& run : parts) {
        const QFontMetricsF metrics(run.font);
        ascent = std::max(ascent, metrics.ascent());
        descent = std::max(descent, metrics.descent());
    }
    const qreal baseline = area.center().y() + (ascent - descent) / 2;

    // The clip, font and pen set below must not leak into the next row, as the view paints its
    // rows with the same painter.
    painter->save();
    painter->setClipRect(option.rect);
    qreal x = area.left();
    for (const Run& run : parts) {
        if (run.text.isEmpty()) continue;
        const QFontMetricsF metrics(run.font);
        const qreal room = area.right() - x;
        if (room <= 0) break;
        QString text = run.text;
        qreal width = metrics.horizontalAdvance(text);
        // The first run too wide for the remaining room is elided and ends the row. The runs after
        // it are dropped, so the leading parts of a row survive longest in a narrow window.
        const bool cut = width > room;
        if (cut) {
            text = metrics.elidedText(text, Qt::ElideRight, room);
            width = metrics.horizontalAdvance(text);
        }
        if (run.background.isValid())
            painter->fillRect(QRectF(x, area.top() + 1, width, area.height() - 2), run.background);
        painter->setFont(run.font);
        painter->setPen(run.color);
        painter->drawText(QPointF(x, baseline), text);
        x += width;
        if (cut) break;
    }
    painter->restore();
}

// The index is ignored because all rows must be equally high for the view's uniform row heights.
// The three fonts measured stand for the rest: the count's font equals the message font, and the
// folder's is smaller. The 6 extra pixels are split above and below by the centring in paint(), so
// a font height of 17.6 gives a row of 23.
QSize SearchResultsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    qreal height = 0;
    for (const QFont& font : {name_, mono_, message_}) height = std::max(height, QFontMetricsF(font).height());
    return {option.rect.width() > 0 ? option.rect.width() : 200, int(height) + 6};
}

}  // namespace qwed
