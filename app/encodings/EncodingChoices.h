#pragma once
// The encodings offered wherever the user picks one for a file: the File
// menu's "Reopen Using Encoding", the status bar's "Reinterpret as…", the Open
// panel and the Save As panel. Every encoding the codec can convert, grouped by
// region (the part of the name before its parenthesis: "Central European",
// "Cyrillic"...), in the table's order.
#include "textfile/TextEncoding.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qwed::EncodingChoices {

struct Group {
    QString region;
    std::vector<TextEncoding> encodings;
};

// Every encoding that can be read and written, by region. The Unicode group
// holds UTF-8 and UTF-16 with and without their byte order marks.
const std::vector<Group>& byRegion();

// A list for a pop-up: titles with separators (empty titles) between groups,
// and what each entry stands for (nothing for separators and "Automatic").
struct Listing {
    QStringList titles;
    std::vector<std::optional<TextEncoding>> encodings;
    // The first entry standing for `encoding`, or -1.
    int indexOf(const TextEncoding& encoding) const;
};

// "Automatic", then every group (the Open panel).
Listing forOpening();
// Every group; a document encoding the table lacks (from an older session)
// comes first so that the panel can keep it (Save As).
Listing forSaving(const TextEncoding& current);
// The detector's guesses for the file first, then every group, without the
// byte order mark variants (reading finds the mark).
Listing forReading(const std::vector<EncodingId>& guesses);

// The encodings the detector finds most likely for the file at `path`, best
// first, from its first 64 KiB; empty when it cannot be read.
std::vector<EncodingId> guessesFor(const QString& path, size_t count);

}  // namespace qwed::EncodingChoices
