#pragma once
// Printing a document's text. The editing surface is a web page, so printing
// never prints the page: the text is laid out here as plain monospaced text,
// with a header naming the document and counting the pages.
#include <QCoroTask>
#include <QString>

class QPrinter;
class QWidget;

namespace qwed::Printer {

// Columns between tab stops when the caller does not say otherwise.
inline constexpr int defaultTabWidth = 4;

// The print settings every job starts from and that Page Setup edits. Jobs
// work on a copy, so what a job's print dialog changes stays with that job.
QPrinter& sharedSettings();

// Shows the print dialog on the window (window-modal; application-modal when
// the window is missing or hidden) and prints the text when it is confirmed.
// Returns at once; a failure to print is reported in an alert.
QCoro::Task<void> print(QString text, QString title, QWidget* window, int tabWidth = defaultTabWidth);

// Shows the page layout dialog for the shared settings on the window.
// Returns at once; the new layout applies when the dialog is confirmed.
QCoro::Task<void> pageSetup(QWidget* window);

// Lays the text out on the printer's pages (monospaced 10 points, black,
// wrapped to the page width, long words broken anywhere) under a header with
// the title and "Page N of M", honouring the printer's page range and, where
// the printer cannot make copies itself, its copy count. Returns the number
// of pages of the whole document, or 0 when the printer could not be opened.
int render(const QString& text, const QString& title, QPrinter& printer,
           int tabWidth = defaultTabWidth);

}  // namespace qwed::Printer
