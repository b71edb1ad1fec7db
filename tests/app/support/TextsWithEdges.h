#pragma once
// Long texts with awkward code units at chosen places, for tests of texts
// that cross between the application and its pages in pieces, slices and
// frames, wherever their edges fall.
#include <QString>

#include <initializer_list>
#include <vector>

namespace qwed::crossing {

// What a text has at one of its edges.
enum class AtEdge {
    PairAcross,      // a surrogate pair with the edge between its halves
    LoneHighBefore,  // a lone high surrogate right before the edge
    LoneLowOn,       // a lone low surrogate right on it
    MarkOn,          // a U+FEFF right on it
};

// `units` code units of `line` again and again (lines of mixed width, LF
// only, as documents hold them) with, at each multiple of `edge`, the next of
// `turns` in turn, the units around it plain.
inline QString textWithEdges(qsizetype units, qsizetype edge, std::initializer_list<AtEdge> turns,
                             const QString& line) {
    QString text;
    while (text.size() < units)
        text += line;
    text.truncate(units);
    const std::vector<AtEdge> order(turns);
    size_t turn = 0;
    for (qsizetype at = edge; at + 2 < units; at += edge, ++turn) {
        for (qsizetype i = at - 2; i <= at + 1; ++i)
            text[i] = QLatin1Char('x');
        switch (order[turn % order.size()]) {
        case AtEdge::PairAcross:
            text[at - 1] = QChar(0xD83D);
            text[at] = QChar(0xDE00);
            break;
        case AtEdge::LoneHighBefore:
            text[at - 1] = QChar(0xD800);
            break;
        case AtEdge::LoneLowOn:
            text[at] = QChar(0xDC00);
            break;
        case AtEdge::MarkOn:
            text[at] = QChar(0xFEFF);
            break;
        }
    }
    return text;
}

}  // namespace qwed::crossing
