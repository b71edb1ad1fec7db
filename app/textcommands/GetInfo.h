#pragma once
// What Get Info tells about a document: rows of a label and a value, built
// from the document, its text, its selection and its file's attributes.
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace qwed {

class TextDocument;
struct TextStats;

namespace GetInfo {

struct Row {
    QString label;
    QString value;
    bool operator==(const Row&) const = default;
};

// "rw-r--r--  (644)" for mode 0644: the nine permission bits, then octal.
QString permissionString(unsigned mode);
// "1,234 characters, 200 words, 12 lines" with the locale's digit grouping.
QString describe(const TextStats& stats, const QLocale& locale);
// The rows in order. `selection` holds the selected pieces, none when
// nothing is selected. File rows appear only for what the file system tells;
// "Created:" only where it knows the birth time.
QList<Row> rows(const TextDocument& document, const QString& text, const std::optional<QStringList>& selection,
                const QLocale& locale = QLocale());
// The sheet's icon: the file's kind, or the editor's own for a document
// without a file.
QIcon icon(const TextDocument& document);

}  // namespace GetInfo
}  // namespace qwed
