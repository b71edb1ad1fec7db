// Prints to PDF files and reads them back with poppler's command-line tools,
// so what is checked is what a reader of the printout would see.
#include "printing/PageSetupDialog.h"
#include "printing/Printer.h"

#include "ScriptedPrompter.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace qwed {
namespace {

// Both tools are needed: pdfinfo counts the pages and pdftotext reads them.
bool havePoppler() {
    for (const char* tool : {"pdftotext", "pdfinfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
    }
    return true;
}

// Runs a tool to its end and returns its standard output. A tool that cannot start, takes over a
// minute or exits with an error is recorded as a test failure, but the caller goes on with an
// empty string, so its later checks may fail as well.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of one page (0: all pages), one printed line per text line.
QString pdfText(const QString& file, int page = 0) {
    // Without a fixed encoding the output would depend on the tool's settings, while the result is
    // decoded as UTF-8 and some titles are not ASCII.
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
    // The dash as output file sends the text to standard output, where run() collects it.
    args << file << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

// Returns the value of one "Field: value" line, for example "4" for "Pages:   4". The field name
// goes into the pattern as it is, so it must hold no special characters. A missing field gives an
// empty string, which pdfPages() turns into 0.
QString pdfInfo(const QString& file, const QString& field) {
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    // In multiline mode ^ and $ match at each line, so a field is found wherever it stands in the
    // output.
    const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(field),
                                  QRegularExpression::MultilineOption);
    return line.match(info).captured(1).trimmed();
}

int pdfPages(const QString& file) {
    return pdfInfo(file, QStringLiteral("Pages")).toInt();
}

// Horizontal positions are in points from the left edge of the page, so they compare directly with
// millimetres / 25.4 * 72.
struct Word {
    QString text;
    double left;
    double right;
};

// Every printed word with its horizontal extent in points.
std::vector<Word> pdfWords(const QString& file) {
    const QString html = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    // Captures xMin, xMax and the text, in that order, so the fields are filled from groups 3, 1
    // and 2. The text stays as the HTML has it, with characters such as & still escaped.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    std::vector<Word> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return words;
}

// Returns the first match or null. The pointer leads into the given vector, so it is valid only
// while that vector lives unchanged.
const Word* findWord(const std::vector<Word>& words, const QString& text) {
    for (const Word& w : words) {
        if (w.text == text) return &w;
    }
    return nullptr;
}

// Printed lines that start with the given prefix, in order.
QStringList linesStartingWith(const QString& text, const QString& prefix) {
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix)) found << line;
    }
    return found;
}

// Gives each test a temporary folder of its own for its PDF files, removed again with the fixture,
// and helpers to print into it.
class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without the tools reports
        // skipped tests rather than failed ones.
        if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo) not installed";
        ASSERT_TRUE(dir.isValid());
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A printer that writes to a file and needs no print system. The 15 mm margins are part of the
    // tests' arithmetic: A3 leaves 297 - 30 = 267 mm for the text and A5 leaves 148 - 30 = 118 mm.
    std::unique_ptr<QPrinter> pdfPrinter(const QString& file,
                                         QPageSize::PageSizeId paper = QPageSize::A4) const {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        printer->setPageSize(QPageSize(paper));
        printer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        return printer;
    }

    // Prints and returns the number of pages the PDF holds.
    int printToPdf(const QString& text, const QString& title, const QString& file,
                   QPageSize::PageSizeId paper = QPageSize::A4) const {
        auto printer = pdfPrinter(file, paper);
        const int pages = Printer::render(text, title, *printer);
        const int inFile = pdfPages(file);
        // This holds only for whole documents in one copy. Tests with a page range or several
        // copies call render() themselves, because there the two numbers differ.
        EXPECT_EQ(pages, inFile) << "pages reported and pages in the file differ";
        return inFile;
    }

    QTemporaryDir dir;
};

// No text still means one sheet, not zero, so the header has a page to stand on.
TEST_F(PrinterTest, EmptyDocumentPrintsOnePageWithItsHeader) {
    const QString file = path("empty.pdf");
    EXPECT_EQ(printToPdf(QString(), "notes.txt", file), 1);
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains("notes.txt")) << text.toStdString();
    EXPECT_TRUE(text.contains("Page 1 of 1")) << text.toStdString();
}

TEST_F(PrinterTest, LongTextFillsPagesInOrderWithNumberedHeaders) {
    QStringList lines;
    for (int i = 1; i <= 200; ++i) lines << QStringLiteral("line %1").arg(i, 4, 10, QLatin1Char('0'));
    // Blank lines take their room too.
    lines.insert(10, QString());
    lines.insert(11, QString());
    const QString file = path("long.pdf");
    const int pages = printToPdf(lines.join('\n'), "long.txt", file);
    ASSERT_GT(pages, 1);

    QStringList printed;
    int firstPageLines = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(file, page);
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages)))
            << "page " << page << ": " << text.toStdString();
        EXPECT_TRUE(text.contains("long.txt"));
        const QStringList onPage = linesStartingWith(text, "line ");
        // Blank rows do not start with "line ", so the two that were inserted are added back. They
        // follow the tenth line and therefore fall on the first page.
        if (page == 1) firstPageLines = int(onPage.size()) + 2;
        printed << onPage;
    }
    // Nothing lost or repeated at the page breaks.
    lines.removeAll(QString());
    // Comparing the whole list checks the order across pages as well as the count.
    EXPECT_EQ(printed, lines);
    // 10 points on A4 with 15 mm margins: roughly sixty lines a page, pages full.
    EXPECT_GE(firstPageLines, 45);
    EXPECT_LE(firstPageLines, 80);
    // Division rounded up: at 60 rows a page, (202 + 59) / 60 gives 4 pages. It holds only if the
    // later pages take as many rows as the first.
    EXPECT_EQ(pages, (202 + firstPageLines - 1) / firstPageLines);
}

TEST_F(PrinterTest, LongLinesWrapInsideThePage) {
    struct Case {
        const char* name;
        QString line;
    };
    QString digits;
    for (int i = 0; i < 100; ++i) digits += QStringLiteral("%1").arg(i % 10);
    // 1000 digits with no space to break at, then a marker that shows whether the very end was
    // printed.
    digits = digits.repeated(10) + QStringLiteral("ENDOFLINE");
    const QString words = QStringLiteral("alpha beta gamma delta ").repeated(40) + QStringLiteral("omega");
    const Case cases[] = {{"no spaces", digits}, {"words", words}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("wrap-%1.pdf").arg(c.name));
        EXPECT_EQ(printToPdf(c.line + "\nnext", "wrap.txt", file), 1);
        QStringList rows = pdfText(file).split('\n');
        // The pattern has to match a whole row, hence the trailing ".*". It finds the first row of
        // either case and passes over the header.
        const qsizetype first = rows.indexOf(QRegularExpression(QStringLiteral("^(0123|alpha).*")));
        const qsizetype next = rows.indexOf(QStringLiteral("next"));
        ASSERT_GE(first, 0);
        // The row "next" directly after the first one would mean that the long line took a single
        // row.
        ASSERT_GT(next, first + 1) << "the line was not wrapped";
        rows = rows.mid(first, next - first);
        // Every character printed, in order: nothing clipped at the right edge.
        QString joined = rows.join(QString());
        QString expected = c.line;
        // A break at a space may drop that space from the output, so both sides are compared
        // without any.
        joined.remove(' ');
        expected.remove(' ');
        EXPECT_EQ(joined, expected);
        if (c.line == words) {
            // Wrapped at spaces: no word is cut in two.
            static const QRegularExpression wordsOnly(
                QStringLiteral("^((alpha|beta|gamma|delta|omega) ?)+$"));
            // A word cut at the edge would leave a row with a piece such as "alp", which the
            // pattern rejects.
            for (const QString& row : rows) {
                EXPECT_TRUE(wordsOnly.match(row.trimmed()).hasMatch()) << row.toStdString();
            }
        }
    }
}

TEST_F(PrinterTest, EverythingStaysWithinTheMargins) {
    // Three ways to reach the right edge: a run without break points, ordinary wrapped words, and
    // a word pushed far along by ten tabs.
    const QString text = QString(500, QLatin1Char('m')) + "\n" +
                         QStringLiteral("wide words wrapping ").repeated(30) + "\n\t\t\t\t\t\t\t\t\t\tdeep";
    const QString file = path("margins.pdf");
    printToPdf(text, "margins.txt", file, QPageSize::A5);
    const std::vector<Word> words = pdfWords(file);
    // With no words read back, the loop below would check nothing and pass.
    ASSERT_GT(words.size(), 10u);
    // 15 mm is about 42.5 points and the A5 width of 148 mm about 419.5, so words must lie between
    // 42.5 and 377, give or take half a point.
    const double margin = 15 / 25.4 * 72;
    const double paperWidth = 148 / 25.4 * 72;
    for (const Word& w : words) {
        EXPECT_GE(w.left, margin - 0.5) << w.text.toStdString();
        EXPECT_LE(w.right, paperWidth - margin + 0.5) << w.text.toStdString();
    }
}

// Prints a tabbed line above one aligned with spaces and expects T1 and T2 to start at the same
// place. A tab moves to the next multiple of the tab width: after "ab" it goes from column 2 to 4,
// but after "abcd", already at column 4, it goes on to 8.
TEST_F(PrinterTest, TabsStopEveryTabWidthColumns) {
    struct Case {
        int tabWidth;
        QString tabbed;
        QString spaced;
    };
    const Case cases[] = {
        {4, "\tT1", "    T2"},
        {4, "ab\tT1", "    T2"},
        {4, "abcd\tT1", "        T2"},
        {8, "\tT1", "        T2"},
        {2, "\t\tT1", "    T2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabbed.toStdString());
        const QString file = path(QStringLiteral("tabs-%1.pdf").arg(n++));
        auto printer = pdfPrinter(file);
        ASSERT_EQ(Printer::render(c.tabbed + "\n" + c.spaced, "tabs", *printer, c.tabWidth), 1);
        const std::vector<Word> words = pdfWords(file);
        const Word* t1 = findWord(words, "T1");
        const Word* t2 = findWord(words, "T2");
        // findWord() returns null if a marker was not printed as a word of its own, and both are
        // dereferenced next.
        ASSERT_TRUE(t1 && t2);
        EXPECT_NEAR(t1->left, t2->left, 0.5);
    }
}

// A line break or tab in the name is shown as a space, so the header stays on one line, and
// letters outside ASCII come through unchanged.
TEST_F(PrinterTest, HeaderShowsTheDocumentNameOnOneLine) {
    struct Case {
        QString title;
        QString shown;
    };
    const Case cases[] = {
        {"untitled text 2", "untitled text 2"},
        {"two\nlines\t.txt", "two lines .txt"},
        {"Grüße — 文書.md", "Grüße — 文書.md"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const QString file = path(QStringLiteral("title-%1.pdf").arg(n++));
        printToPdf("body", c.title, file);
        const QString text = pdfText(file);
        EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
        EXPECT_TRUE(text.contains("Page 1 of 1"));
    }
}

TEST_F(PrinterTest, OverlongTitleIsShortenedAndLeavesThePageNumber) {
    // 6 + 360 + 8 = 374 characters, far more than one header line holds.
    const QString title = QStringLiteral("start-") + QStringLiteral("middle").repeated(60) + "-end.txt";
    const QString file = path("overlong.pdf");
    printToPdf("body", title, file);
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains("Page 1 of 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("start-")) << text.toStdString();
    // The start and the end both survive, so the cut is made in the middle and the file's
    // extension stays readable.
    EXPECT_TRUE(text.contains("-end.txt")) << text.toStdString();
    // U+2026 is the ellipsis that marks the cut.
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
}

TEST_F(PrinterTest, LargerPaperHoldsLongerLinesAndMoreLinesPerPage) {
    const QString line(400, QLatin1Char('x'));
    QStringList many;
    for (int i = 0; i < 150; ++i) many << QStringLiteral("row %1").arg(i);
    const QString text = line + "\n" + many.join('\n');

    struct Result {
        qsizetype widest = 0;
        int pages = 0;
    };
    // Prints the same text on the given paper and returns the page count and the longest row of
    // x's, which is the number of characters that fit across the page.
    auto measure = [&](QPageSize::PageSizeId paper, const QString& name) {
        Result result;
        const QString file = path(name);
        result.pages = printToPdf(text, "paper.txt", file, paper);
        qsizetype total = 0;
        // Only pieces of the long line start with "x": the other rows start with "row" and the
        // header with the file name.
        for (const QString& row : linesStartingWith(pdfText(file), "x")) {
            result.widest = std::max(result.widest, row.size());
            total += row.size();
        }
        // The pieces must add up to the whole line, or the widest row would be measured on clipped
        // text.
        EXPECT_EQ(total, 400) << name.toStdString();
        return result;
    };
    const Result a3 = measure(QPageSize::A3, "a3.pdf");
    const Result a5 = measure(QPageSize::A5, "a5.pdf");
    // Body widths 267 mm and 118 mm: more than twice the characters on A3.
    EXPECT_GT(a3.widest, 2 * a5.widest) << a3.widest << " vs " << a5.widest;
    // Keeps the comparison above from passing on rows that are absurdly short.
    EXPECT_GT(a5.widest, 40);
    EXPECT_GT(a5.pages, a3.pages);
    // pdfinfo adds the paper's name in brackets when it knows the size.
    EXPECT_TRUE(pdfInfo(path("a3.pdf"), "Page size").endsWith("(A3)"));
}

// The return value of render() is the length of the whole document, not the number of pages
// printed, and the headers keep the document's numbering. Page 1 of the file is therefore "Page 2
// of" the total.
TEST_F(PrinterTest, PageRangePrintsOnlyThosePagesWithTheWholeCount) {
    QStringList lines;
    for (int i = 0; i < 300; ++i) lines << QStringLiteral("line %1").arg(i);
    const QString file = path("range.pdf");
    auto printer = pdfPrinter(file);
    printer->setPrintRange(QPrinter::PageRange);
    printer->setFromTo(2, 3);
    const int total = Printer::render(lines.join('\n'), "range.txt", *printer);
    ASSERT_GE(total, 4);
    EXPECT_EQ(pdfPages(file), 2);
    EXPECT_TRUE(pdfText(file, 1).contains(QStringLiteral("Page 2 of %1").arg(total)));
    EXPECT_TRUE(pdfText(file, 2).contains(QStringLiteral("Page 3 of %1").arg(total)));
}

// Two pages in two copies make four sheets: 1, 2, 1, 2 when collated and 1, 1, 2, 2 when not. The
// return value stays 2, as copies do not count as pages.
TEST_F(PrinterTest, CopiesArePaintedWhenThePrinterCannotMakeThem) {
    QStringList lines;
    for (int i = 0; i < 100; ++i) lines << QStringLiteral("line %1").arg(i);
    struct Case {
        bool collate;
        std::vector<int> order;
    };
    const Case cases[] = {{true, {1, 2, 1, 2}}, {false, {1, 1, 2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collate ? "collated" : "not collated");
        const QString file = path(QStringLiteral("copies-%1.pdf").arg(c.collate));
        auto printer = pdfPrinter(file);
        // The premise of the test: a printer that made the copies itself would not need them
        // painted.
        ASSERT_FALSE(printer->supportsMultipleCopies());
        printer->setCopyCount(2);
        printer->setCollateCopies(c.collate);
        ASSERT_EQ(Printer::render(lines.join('\n'), "copies.txt", *printer), 2);
        ASSERT_EQ(pdfPages(file), 4);
        for (int page = 1; page <= 4; ++page) {
            // The order list counts from 0 and the sheets from 1.
            EXPECT_TRUE(pdfText(file, page).contains(
                QStringLiteral("Page %1 of 2").arg(c.order[page - 1])))
                << "sheet " << page;
        }
    }
}

// The parent folder does not exist, so the output cannot be opened. Zero is how render() reports
// failure, which no successful job returns here, as even an empty document has one page.
TEST_F(PrinterTest, UnwritableOutputFailsWithoutAFile) {
    const QString file = path("missing-folder/out.pdf");
    auto printer = pdfPrinter(file);
    EXPECT_EQ(Printer::render("text", "t", *printer), 0);
    EXPECT_FALSE(QFile::exists(file));
}

// The dialogs, driven as a person would, on a visible window.
class PrinterDialogTest : public PrinterTest {
protected:
    void SetUp() override {
        PrinterTest::SetUp();
        // The skip in the base class only returns from its own SetUp, so this one has to stop by
        // itself before it shows a window.
        if (IsSkipped()) return;
        // The shared settings belong to the whole process, so a layout changed by one test would
        // carry over to the next.
        saved = Printer::sharedSettings().pageLayout();
        window.resize(400, 300);
        window.show();
    }
    void TearDown() override {
        Printer::sharedSettings().setPageLayout(saved);
        for (QDialog* dialog : window.findChildren<QDialog*>()) delete dialog;
    }

    // Runs the event loop until a dialog of the given type is visible, and returns null if none
    // appears in time. It searches the children of the test window, so it only finds dialogs
    // opened with that window as parent.
    template <typename Dialog>
    Dialog* openDialog() {
        Dialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            dialog = window.findChild<Dialog*>();
            return dialog && dialog->isVisible();
        });
        return shown ? dialog : nullptr;
    }

    QPageLayout saved;
    QWidget window;
};

TEST_F(PrinterDialogTest, PageSetupChangesWhatTheNextJobStartsFrom) {
    Printer::pageSetup(&window);
    auto* setup = openDialog<PageSetupDialog>();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(setup->selectPaper(QPageSize::A3));
    setup->landscape()->setChecked(true);
    // Edge 0 is the left margin, as the check on the shared layout below shows.
    setup->margin(0)->setValue(20);
    setup->buttons()->button(QDialogButtonBox::Ok)->click();
    // The answer reaches the printer settings from the event loop.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return Printer::sharedSettings().pageLayout().pageSize().id() == QPageSize::A3; }, 5000));

    const QPageLayout shared = Printer::sharedSettings().pageLayout();
    EXPECT_EQ(shared.pageSize().id(), QPageSize::A3);
    EXPECT_EQ(shared.orientation(), QPageLayout::Landscape);
    EXPECT_NEAR(shared.margins(QPageLayout::Millimeter).left(), 20, 0.01);

    Printer::print("the body text", "untitled text 2", &window);
    auto* dialog = openDialog<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    QPrinter* job = dialog->printer();
    // The job has a printer of its own that starts from the shared layout, so changes to it need
    // not reach the shared settings.
    ASSERT_NE(job, &Printer::sharedSettings());
    EXPECT_EQ(job->pageLayout().pageSize().id(), QPageSize::A3);
    EXPECT_EQ(job->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(job->docName(), "untitled text 2");

    // What the person picks in the print dialog stays with this job.
    const QString file = path("job.pdf");
    job->setOutputFormat(QPrinter::PdfFormat);
    job->setOutputFileName(file);
    job->setPageOrientation(QPageLayout::Portrait);
    // The qualified call goes past the print dialog's own accept step, which would apply its
    // widgets to the printer, so the output set just above is kept.
    dialog->QDialog::accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file) && pdfPages(file) == 1; }, 10000));

    EXPECT_EQ(pdfPages(file), 1);
    EXPECT_EQ(pdfInfo(file, "Title"), "untitled text 2");
    EXPECT_TRUE(pdfInfo(file, "Page size").endsWith("(A3)")) << pdfInfo(file, "Page size").toStdString();
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains("untitled text 2"));
    EXPECT_TRUE(text.contains("the body text"));
    // The job was switched to portrait and given a file name, and neither has leaked into the
    // settings that the next job starts from.
    EXPECT_EQ(Printer::sharedSettings().pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(Printer::sharedSettings().outputFileName().isEmpty());
}

TEST_F(PrinterDialogTest, CancellingChangesNothingAndPrintsNothing) {
    const QPageLayout before = Printer::sharedSettings().pageLayout();
    Printer::pageSetup(&window);
    auto* setup = openDialog<PageSetupDialog>();
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(setup->selectPaper(QPageSize::A5));
    setup->buttons()->button(QDialogButtonBox::Cancel)->click();
    // That nothing happens cannot be waited for, so the event loop gets a moment in which a wrong
    // change would show.
    QTest::qWait(200);
    EXPECT_TRUE(Printer::sharedSettings().pageLayout().isEquivalentTo(before));

    Printer::print("text", "doc", &window);
    auto* dialog = openDialog<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    const QString file = path("cancelled.pdf");
    // Gives a job that ran in spite of the cancel a known place to leave its file.
    dialog->printer()->setOutputFileName(file);
    dialog->reject();
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(PrinterDialogTest, FailureToPrintIsReported) {
    // Collects the alerts in place of a person, and has to be there before the job fails.
    test::ScriptedPrompter prompter;
    Printer::print("text", "report.txt", &window);
    auto* dialog = openDialog<QPrintDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog->printer()->setOutputFileName(path("no/such/folder/out.pdf"));
    dialog->QDialog::accept();
    // Exactly one alert is expected; the failure comes through the event loop after the dialog is
    // accepted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.alerts.size() == 1u; }, 5000));
    EXPECT_EQ(prompter.alerts[0].message, "The document “report.txt” couldn’t be printed.");
    EXPECT_TRUE(prompter.alerts[0].informativeText.contains("out.pdf"));
}

// Asks for 100 mm on each edge of an A6 sheet, where left and right together would be 200 mm on
// paper 105 mm wide. At least half of the paper must stay printable in each direction. No PDF is
// made, so this test runs without poppler too.
TEST(PageSetupDialog, KeepsAPrintableAreaWhateverTheMargins) {
    QPageLayout layout(QPageSize(QPageSize::A6), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Millimeter);
    PageSetupDialog dialog(layout);
    for (int edge = 0; edge < 4; ++edge) dialog.margin(edge)->setValue(100);
    const QRectF paint = dialog.pageLayout().paintRect(QPageLayout::Millimeter);
    // Both operands are integers, so the bound is 52 mm rather than 52.5, less a little for
    // rounding.
    EXPECT_GE(paint.width(), 105 / 2 - 0.01);
    EXPECT_GE(paint.height(), 148 / 2 - 0.01);
}

}  // namespace
}  // namespace qwed
