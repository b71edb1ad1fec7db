// The limits on collected matches: per file, over a whole search, and what the
// results window says when one of them cut the results.
#include "QtPrinters.h"
#include "search/MultiFileSearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qwed {
namespace {

using MultiFileSearch::Collected;
using MultiFileSearch::Limits;
using MultiFileSearch::OpenText;

// "a:2 b:3+" — each kept group's name, its number of matches, "+" when cut.
std::string shape(const std::vector<FileMatches>& groups) {
    std::string out;
    for (const FileMatches& group : groups) {
        if (!out.empty()) out += ' ';
        // The number is what was kept, not what was found. A group listed without its matches
        // still prints, as "c:0", so it can be told from a file left out.
        out += group.name.toStdString() + ':' + std::to_string(group.matches.size()) + (group.more ? "+" : "");
    }
    return out;
}

struct LimitCase {
    const char* name;
    std::vector<int> matchesPerText;  // text i is named by the letter 'a' + i
    // In order: matches kept per file, matches kept over the whole search, and whether to go on
    // counting once that total is reached.
    Limits limits;
    std::string kept, beyond;
    bool limited;
    // Can be larger than the sum of the kept matches. It adds up each file's matches, capped at
    // the per-file limit, even where the total limit kept fewer.
    std::int64_t counted;
};

// Every text ends in a line "y", so a count of 0 gives a text that is searched and doesn't match,
// not an empty one. Ids start at 1.
std::vector<OpenText> texts(const std::vector<int>& counts) {
    std::vector<OpenText> out;
    for (size_t i = 0; i < counts.size(); ++i)
        out.push_back({int(i) + 1, QString(QChar(u'a' + int(i))), {}, QStringLiteral("x\n").repeated(counts[i]) + "y\n"});
    return out;
}

class CollectionLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CollectionLimits, KeepWhatTheLimitsAllowAndSayWhatTheyCut) {
    const LimitCase& c = GetParam();
    MultiFileSearch::Progress progress;
    const Collected out = MultiFileSearch::searchTexts(SearchOptions{u"x", false, false, false}, texts(c.matchesPerText),
                                                       progress, c.limits);
    EXPECT_EQ(shape(out.results), c.kept);
    EXPECT_EQ(shape(out.beyond), c.beyond);
    EXPECT_EQ(out.limited, c.limited);
    EXPECT_EQ(out.matches, c.counted);
    // The live counter must end on the same number as the result, matches found past the total
    // included.
    EXPECT_EQ(progress.matches.load(), c.counted);
    EXPECT_FALSE(out.stopped);
}

// The fourth match of "b" in the second case only sets its "+": 3 + 3 = 6 are counted. With a
// total of 4 and texts of 2, 5, 1, 0 and 2 matches, "a" keeps 2 and "b" the 2 that are left, while
// the count is 2 + 3 + 1 + 0 + 2 = 8. Meeting the total exactly isn't a cut; it takes one more
// match somewhere to set the limited flag.
INSTANTIATE_TEST_SUITE_P(
    Limits, CollectionLimits,
    ::testing::Values(
        LimitCase{"within_both", {2, 3}, {3, 10, false}, "a:2 b:3", "", false, 5},
        // Exactly the per-file limit is not "more".
        LimitCase{"one_past_the_per_file_limit", {3, 4, 0}, {3, 10, false}, "a:3 b:3+", "", false, 6},
        LimitCase{"total_cuts_a_file_and_ends_the_search", {2, 3, 1}, {3, 4, false}, "a:2 b:2+", "", true, 5},
        LimitCase{"total_met_exactly_then_one_more_file", {2, 2, 1}, {3, 4, false}, "a:2 b:2", "", true, 5},
        LimitCase{"total_met_exactly_by_the_last_file", {2, 2, 0}, {3, 4, false}, "a:2 b:2", "", false, 4},
        // Replace All lists every file with a match past the total, keeping none of their matches.
        LimitCase{"counting_past_the_total", {2, 5, 1, 0, 2}, {3, 4, true}, "a:2 b:2+", "c:0 e:0", true, 8}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(CollectionLimits, AFolderSearchKnowsAFileWithOneMatchMoreThanItsLimit) {
    QTemporaryDir dir;
    auto write = [&](const QString& name, int count) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("x\n").repeated(count));
    };
    write("a.txt", 3);
    write("b.txt", 4);
    write("c.txt", 9);
    MultiFileSearchRequest request;
    request.options = SearchOptions{u"x", false, false, false};
    request.scope = {MultiFileSearchRequest::Scope::Kind::folder, dir.path()};
    MultiFileSearch::Progress progress;
    // The total of 100 is far above the 9 matches kept, so only the per-file limit can cut here.
    // That marks the files with "+" and leaves the limited flag off.
    Collected out = MultiFileSearch::searchFolder(request, {}, progress, Limits{3, 100, false});
    EXPECT_EQ(shape(out.results), "a.txt:3 b.txt:3+ c.txt:3+");
    EXPECT_FALSE(out.limited);
    EXPECT_EQ(out.searched, 3);

    // Reaching the total ends the walk: the files taken so far are counted.
    out = MultiFileSearch::searchFolder(request, {}, progress, Limits{3, 5, false});
    // a.txt takes 3 of the 5, which leaves 2 for b.txt; c.txt isn't reached.
    EXPECT_EQ(shape(out.results), "a.txt:3 b.txt:2+");
    EXPECT_TRUE(out.limited);
    EXPECT_EQ(out.searched, 2);
}

// The matches are left blank, since the notices depend on how many there are and not on what they
// hold. Without a URL the group stands for an untitled document, which the notice calls "Document"
// instead of "File".
FileMatches cutGroup(const QString& name, std::int64_t shown, bool more, bool file = true) {
    FileMatches group;
    group.name = name;
    if (file) group.url = QUrl::fromLocalFile("/tmp/" + name);
    group.matches.resize(size_t(shown));
    group.more = more;
    return group;
}

TEST(LimitNotices, SayWhichLimitCutTheResults) {
    // The groups follow the constant, but the expected texts below spell out 10,000 and 100,000. A
    // change of either limit needs new texts too.
    const std::int64_t full = MultiFileSearch::matchLimit;
    struct Case {
        const char* name;
        std::vector<FileMatches> groups;
        bool limited;
        QStringList expected;
    };
    // One file past its limit is named, several are only counted, and the notice about the total
    // comes first. In the last case b.h is marked as cut but holds 17 matches, so only a.h is
    // reported.
    const Case cases[] = {
        {"nothing cut", {cutGroup("a.h", 12, false)}, false, {}},
        {"one file past its limit", {cutGroup("a.h", 12, false), cutGroup("vk.h", full, true)}, false,
         {"File vk.h has more than 10,000 matches."}},
        {"an untitled document", {cutGroup("Untitled 2", full, true, false)}, false,
         {"Document Untitled 2 has more than 10,000 matches."}},
        {"several files", {cutGroup("a.h", full, true), cutGroup("b.h", full, true)}, false,
         {QStringLiteral("2 files have more than 10,000 matches; their counts end in \u201C+\u201D.")}},
        // The file the total cut short is not said to hold more than 10,000.
        {"the total", {cutGroup("a.h", full, true), cutGroup("b.h", 17, true)}, true,
         {"Showing the first 100,000 matches.", "File a.h has more than 10,000 matches."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultiFileSearch::limitNotices(c.groups, c.limited), c.expected) << c.name;
}

}  // namespace
}  // namespace qwed
