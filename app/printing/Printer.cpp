/*
 * Prints plain text with a header on each page, and keeps the page setup shared by all jobs. print
 * copies the shared settings to a printer of its own, lets the user confirm, and calls render.
 * render walks the text twice or more through one Typesetter: once to count pages, since each
 * header names the total, and then to paint them. Both kinds of walk use the same line breaking,
 * so the count and the painted pages agree. pageSetup changes only the shared settings, which
 * later jobs pick up.
 */
#include "printing/Printer.h"

#include "printing/PageSetupDialog.h"
#include "prompts/Prompter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace qwed::Printer {

namespace {

constexpr qreal bodyPointSize = 10;
constexpr qreal headerPointSize = 9;
// Space between the header's text and its rule, and between the rule and the body.
constexpr qreal ruleGapPoints = 3;
constexpr qreal bodyGapPoints = 9;
constexpr qreal ruleWidthPoints = 0.5;

// Names can hold line breaks and tabs (file names may); the header is one line.
QString oneLine(QString title) {
    for (QChar& c : title) {
        // Tabs, carriage returns and line feeds are in the control category; the two Unicode
        // separators are not and are named separately. Each is replaced one for one, so the length
        // stays the same.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    return title;
}

// One line of a laid-out paragraph and its place on a page. A QTextLine is only a view into its
// QTextLayout, so the layout is shared by all the lines taken from it and lives until the last of
// them has been painted, even when the paragraph runs over a page break.
struct PlacedLine {
    std::shared_ptr<QTextLayout> layout;
    int index;
    qreal top;  // from the top of the body
};

// Geometry and fonts of one print job, in the printer's device pixels.
class Typesetter {
public:
    // Everything is measured once for the printer's current resolution and page layout. Both must
    // be final before construction, as later changes to the printer do not reach these numbers.
    Typesetter(QPrinter& printer, const QString& title, int tabWidth)
        : printer_(printer), title_(oneLine(title)) {
        dpi_ = printer.resolution();
        body_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        body_.setPointSizeF(bodyPointSize);
        body_.setWeight(QFont::Normal);
        body_.setItalic(false);
        body_.setUnderline(false);
        header_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        header_.setPointSizeF(headerPointSize);
        header_.setWeight(QFont::Normal);
        header_.setItalic(false);

        // Passing the printer makes the metrics come out in its pixels instead of the screen's.
        const QFontMetricsF bodyMetrics(body_, &printer);
        const QFontMetricsF headerMetrics(header_, &printer);
        lineSpacing_ = bodyMetrics.lineSpacing();
        const QRectF paint = printer.pageLayout().paintRectPixels(dpi_);
        pageWidth_ = paint.width();
        // Even a page narrower than one character shows every character.
        width_ = std::max(pageWidth_, bodyMetrics.maxWidth());
        headerBaseline_ = headerMetrics.ascent();
        // Positions stack downwards from the top of the printable area. At 600 dpi the 3-point gap
        // is 3 * 600 / 72 = 25 pixels and the 9-point gap is 75.
        ruleY_ = headerMetrics.height() + points(ruleGapPoints);
        bodyTop_ = ruleY_ + points(bodyGapPoints);
        bodyHeight_ = paint.height() - bodyTop_;

        option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // A tab width of zero or less counts as one space. This call comes last because the probe
        // inside it needs the body font and the wrap mode.
        setTabStops(std::max(1, tabWidth) * bodyMetrics.horizontalAdvance(QLatin1Char(' ')));
    }

    // Breaks the text into lines and pages, calling onLine(line, page) for every
    // line in order; returns the number of pages (an empty text has one).
    template <typename OnLine>
    int walk(const QString& text, OnLine&& onLine) const {
        int page = 1;
        qreal y = 0;
        qsizetype start = 0;
        for (;;) {
            // Paragraphs end at line feeds, and the text after the last one is a paragraph as
            // well. So "a\n" gives "a" and an empty paragraph, and an empty text gives one empty
            // paragraph on page 1.
            qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            const bool last = end < 0;
            if (last) end = text.size();
            QString paragraph = text.mid(start, end - start);
            // Drops the first half of a CR LF line end, which would otherwise be laid out as a
            // character.
            if (paragraph.endsWith(QLatin1Char('\r'))) paragraph.chop(1);

            auto layout = std::make_shared<QTextLayout>(paragraph, body_, &printer_);
            layout->setTextOption(option_);
            // Without caching, a layout throws away most of its work at endLayout and has to redo
            // it when the line is drawn.
            layout->setCacheEnabled(true);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                // The width must be set before the next line is created, because it decides where
                // that next line starts.
                line.setLineWidth(width_);
            }
            layout->endLayout();

            const int count = layout->lineCount();
            for (int i = 0; i < std::max(count, 1); ++i) {
                // A line with glyphs from a taller fallback font gets its full height, and normal
                // lines keep even spacing. A layout that has no lines still uses up one line's
                // height, though onLine is not called for it.
                const qreal height =
                    i < count ? std::max(lineSpacing_, layout->lineAt(i).height()) : lineSpacing_;
                // A page always takes at least one line, however short it is.
                if (y > 0 && y + height > bodyHeight_) {
                    // With a body of 1000 pixels and lines of 300, lines start at 0, 300 and 600.
                    // The fourth would end at 1200, so it opens the next page at 0. The test for y
                    // > 0 keeps a line taller than the body from asking for new pages without end.
                    ++page;
                    y = 0;
                }
                if (i < count) onLine(PlacedLine{layout, i, y}, page);
                y += height;
            }
            if (last) break;
            start = end + 1;
        }
        return page;
    }

    void paintPage(QPainter& painter, int number, int total, const std::vector<PlacedLine>& lines) const {
        painter.setPen(Qt::black);

        const QString label = QStringLiteral("Page %1 of %2").arg(number).arg(total);
        QFont bold = header_;
        bold.setWeight(QFont::DemiBold);
        const QFontMetricsF labelMetrics(header_, painter.device());
        const QFontMetricsF titleMetrics(bold, painter.device());
        const qreal labelWidth = labelMetrics.horizontalAdvance(label);
        // The page label is measured first and the title gets what is left, less an 18-point gap.
        // If nothing is left, the title is omitted and the label stays.
        const qreal room = pageWidth_ - labelWidth - points(18);
        painter.setFont(header_);
        painter.drawText(QPointF(pageWidth_ - labelWidth, headerBaseline_), label);
        if (room > 0 && !title_.isEmpty()) {
            painter.setFont(bold);
            painter.drawText(QPointF(0, headerBaseline_),
                             titleMetrics.elidedText(title_, Qt::ElideMiddle, room));
        }
        // Saving and restoring keeps the thin rule pen from being used for the body text.
        painter.save();
        painter.setPen(QPen(Qt::black, points(ruleWidthPoints)));
        painter.drawLine(QPointF(0, ruleY_), QPointF(pageWidth_, ruleY_));
        painter.restore();

        painter.setFont(body_);
        for (const PlacedLine& placed : lines) {
            const QTextLine line = placed.layout->lineAt(placed.index);
            // Drawing adds the line's own y within its paragraph to the given point. Subtracting
            // it leaves placed.top as the only thing that sets the height, so a paragraph's later
            // lines can start at the top of a new page.
            line.draw(&painter, QPointF(0, bodyTop_ + placed.top - line.y()));
        }
    }

private:
    qreal points(qreal value) const { return value * dpi_ / 72.0; }

    // Text layout scales tab distances by the device's resolution against the
    // screen's, so the distance that lands a tab where wanted is measured.
    void setTabStops(qreal wanted) {
        option_.setTabStopDistance(wanted);
        // The tab is laid out once and the x after it shows where the tab really ends. The line is
        // made a hundred times as wide as the wanted distance so that it does not wrap.
        QTextLayout probe(QStringLiteral("\tx"), body_, &printer_);
        probe.setTextOption(option_);
        probe.beginLayout();
        QTextLine line = probe.createLine();
        line.setLineWidth(wanted * 100);
        probe.endLayout();
        const qreal landed = line.isValid() ? line.cursorToX(1) : wanted;
        if (landed > 0 && std::abs(landed - wanted) > wanted / 100) {
            // If 100 was wanted and the tab landed at 400, the device scales by 4; setting 100 *
            // 100 / 400 = 25 makes it land at 100. Differences of up to one percent are left
            // alone.
            option_.setTabStopDistance(wanted * wanted / landed);
        }
    }

    // Held by reference, so the printer must outlive the Typesetter.
    QPrinter& printer_;
    QString title_;
    int dpi_ = 72;
    QFont body_;
    QFont header_;
    QTextOption option_;
    qreal lineSpacing_ = 0;
    qreal pageWidth_ = 0;
    qreal width_ = 0;
    qreal headerBaseline_ = 0;
    qreal ruleY_ = 0;
    qreal bodyTop_ = 0;
    qreal bodyHeight_ = 0;
};

// Page Setup edits only the paper; the printer and the rest stay the job's own.
void copySettings(const QPrinter& from, QPrinter& to) {
    // The printer name is carried over only for native output. It is set before the layout,
    // because setPageLayout answers for the printer in use at that moment.
    if (from.outputFormat() == QPrinter::NativeFormat && !from.printerName().isEmpty()) {
        to.setPrinterName(from.printerName());
    }
    // With full page off, the painter's origin is the corner of the printable area, which is what
    // the Typesetter's coordinates count from.
    to.setFullPage(false);
    if (!to.setPageLayout(from.pageLayout())) {
        // When the layout is refused as a whole, paper and orientation are still taken over and
        // the margins stay those of the job's printer.
        to.setPageSize(from.pageLayout().pageSize());
        to.setPageOrientation(from.pageLayout().orientation());
    }
}

void applyLayout(QPrinter& printer, const QPageLayout& layout) {
    if (printer.setPageLayout(layout)) return;
    // A printer that cannot print that close to the edge still gets the paper.
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
    // Set apart from the paper, so that margins the printer refuses do not cost the user the
    // chosen size and orientation.
    printer.setPageMargins(layout.margins(), layout.units());
}

}  // namespace

QPrinter& sharedSettings() {
    // Kept for the whole run and never destroyed: print engines must not be
    // torn down after the application object is gone.
    static QPrinter* shared = [] {
        auto* printer = new QPrinter(QPrinter::HighResolution);
        // Margins used until the user confirms a page setup of their own.
        printer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        return printer;
    }();
    return *shared;
}

int render(const QString& text, const QString& title, QPrinter& printer, int tabWidth) {
    const Typesetter setter(printer, title, tabWidth);
    // A dry run that places every line and paints none, only to learn the total for "Page 1 of 5".
    const int total = setter.walk(text, [](const PlacedLine&, int) {});

    int first = 1;
    int last = total;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        // The range is cut to the pages that exist: with 5 pages, a request for 2 to 9 prints 2 to
        // 5. A last page of 0 means up to the end. Printed pages keep their own numbers and the
        // full total.
        first = printer.fromPage();
        last = printer.toPage() > 0 ? std::min(printer.toPage(), total) : total;
    }
    // Printers that cannot make copies themselves get every copy painted.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    // For two copies of three pages, collated output repeats the whole walk and gives 1 2 3 1 2 3,
    // while uncollated output repeats each page in place and gives 1 1 2 2 3 3. Just one of the
    // two loops below uses the copy count, so the copies are not multiplied twice.
    const bool collate = printer.collateCopies();

    QPainter painter;
    bool begun = false;
    bool failed = false;
    auto emitPage = [&](int number, const std::vector<PlacedLine>& lines) {
        if (failed || number < first || number > last) return;
        for (int copy = 0; copy < (collate ? 1 : copies); ++copy) {
            // Starting the painter opens the first page by itself, so newPage is called before
            // each page except that one. After a failure the flag makes the remaining calls return
            // at once.
            if (!begun) {
                begun = true;
                if (!painter.begin(&printer)) {
                    failed = true;
                    return;
                }
            } else if (!printer.newPage()) {
                failed = true;
                return;
            }
            setter.paintPage(painter, number, total, lines);
        }
    };

    for (int pass = 0; pass < (collate ? copies : 1) && !failed; ++pass) {
        int current = 1;
        std::vector<PlacedLine> lines;
        setter.walk(text, [&](const PlacedLine& line, int page) {
            // A page is complete only when a line of the next one arrives. The last page has no
            // such line, so it is emitted after the walk.
            if (page != current) {
                emitPage(current, lines);
                lines.clear();
                current = page;
            }
            lines.push_back(line);
        });
        emitPage(current, lines);
    }

    // Finishing can fail as well, and it is only tried when painting had begun. A result of 0
    // always means failure, since even an empty text counts as one page.
    if (begun && !failed) failed = !painter.end();
    if (failed || printer.printerState() == QPrinter::Error) return 0;
    return total;
}

// Text and title are taken by value because the coroutine goes on after its caller has returned;
// references could be left dangling at the first co_await.
QCoro::Task<void> print(QString text, QString title, QWidget* window, int tabWidth) {
    // The window may close while the print panel is open. The alert at the end then gets a null
    // parent instead of a dead pointer.
    QPointer<QWidget> owner = window;
    // Each job has its own printer, so what the user picks in the panel does not leak into the
    // shared settings. The coroutine frame keeps it alive while the panel works with the plain
    // pointer.
    const auto job = std::make_shared<QPrinter>(QPrinter::HighResolution);
    copySettings(sharedSettings(), *job);
    job->setDocName(oneLine(title));
    const bool confirmed = co_await Prompter::current().printPanel(window, job.get());
    if (!confirmed) co_return;
    // render runs without suspending, so the wait cursor is restored before control goes back to
    // the event loop. Override cursors stack, and each set needs its restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int pages = render(text, title, *job, tabWidth);
    QGuiApplication::restoreOverrideCursor();
    if (pages > 0) co_return;
    AlertRequest alert;
    alert.message = QStringLiteral("The document “%1” couldn’t be printed.").arg(oneLine(title));
    // An output file name means the job was printing to a file, so the message names that file
    // instead of the printer.
    alert.informativeText = job->outputFileName().isEmpty()
                                ? QStringLiteral("The printer could not be opened.")
                                : QStringLiteral("The file “%1” could not be written.").arg(job->outputFileName());
    alert.style = AlertRequest::Style::critical;
    co_await Prompter::current().alert(owner.data(), alert);
}

QCoro::Task<void> pageSetup(QWidget* window) {
    const auto chosen = co_await Prompter::current().pageSetup(window, sharedSettings().pageLayout());
    // An empty result leaves the shared settings as they were. Jobs already started have their own
    // copy and are not affected either way.
    if (chosen) applyLayout(sharedSettings(), *chosen);
}

}  // namespace qwed::Printer
