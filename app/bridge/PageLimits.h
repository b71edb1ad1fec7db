#pragma once
// What the editor page can hold. Its script engine makes no string longer
// than 2^29 - 24 code units, so a longer text would never reach the page: the
// document would show nothing, and nothing typed into it could be saved.
#include <QString>
#include <QtGlobal>

namespace qwed::PageLimits {

// Tests lower it to check the refusal without half a gigabyte of text.
inline qsizetype longestText = (qsizetype(1) << 29) - 24;

inline bool fits(qsizetype length) { return length <= longestText; }

// The alert's explanation for a text of `length` code units that does not fit.
// `atLeast`: the length is the fewest characters a file not yet read can have.
inline QString tooLong(qsizetype length, bool atLeast = false) {
    return (atLeast ? QStringLiteral("It has at least %L1 characters; the editor holds at most %L2.")
                    : QStringLiteral("It has %L1 characters; the editor holds at most %L2."))
        .arg(length)
        .arg(longestText);
}

}  // namespace qwed::PageLimits
