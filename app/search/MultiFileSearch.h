#pragma once
// The work of a multi-file search and replacement that runs off the GUI
// thread: searching a folder (open documents' texts stand in for their
// files) or a list of texts, and replacing in one closed file on disk. Every
// function here owns what it is given and touches nothing shared but the
// progress counters, so it may run on any thread.
#include "search/FileMatches.h"
#include "search/MultiFileSearchWindowController.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qwed::MultiFileSearch {

// An open document's text, taken from the page.
struct OpenText {
    int id = 0;
    QString name;
    QUrl url;  // empty for an untitled document
    QString text;
};

// Counts the GUI reads while the work goes on, and the stop request.
struct Progress {
    std::atomic<std::int64_t> files{0};
    std::atomic<std::int64_t> matches{0};
    std::atomic<bool> stop{false};
};

// Matches kept per file: a file with more shows its first ones, marked `more`.
inline constexpr std::int64_t matchLimit = 10000;
// Matches kept over a whole search. Each kept match costs the editor some
// 400 bytes (its place, its line's excerpt, its row in the list), so this
// bounds the results to about 40 MB however large the tree; a list of a
// hundred thousand rows is more than anyone reads, and a search that finds
// that many is better made narrower. Without it, `e` over a large tree kept
// 17 million matches and gigabytes of memory (bench/README.md).
inline constexpr std::int64_t totalMatchLimit = 100000;

struct Limits {
    std::int64_t perFile = matchLimit;
    std::int64_t total = totalMatchLimit;
    // Replace All needs every file with a match, not their matches: past the
    // total, the files are still listed (in `beyond`) and their matches
    // counted, but not kept.
    bool countPastTotal = false;
};

struct Collected {
    // In file order, at most the total limit of matches over all of them.
    std::vector<FileMatches> results;
    // With countPastTotal: the files with matches past the total, no matches kept.
    std::vector<FileMatches> beyond;
    std::int64_t searched = 0;  // files listed (or texts searched)
    std::int64_t matches = 0;   // matches found, kept or not (at most the per-file limit each)
    bool stopped = false;       // Stop ended it early: the results so far
    bool limited = false;       // the total limit cut the results
};

// Every file FileWalker lists for the request, in its order: open documents
// (matched by the path with symbolic links resolved) are searched in their
// text and carry their id; other files are read, binary ones skipped.
// `searched` counts every listed file. A missing folder lists nothing.
// A search that reaches the total limit ends there (`limited`, `searched`
// then counts the files taken so far), unless the limits count past it.
Collected searchFolder(const MultiFileSearchRequest& request, const std::vector<OpenText>& open,
                       Progress& progress, const Limits& limits = {});

// Each text in order; `searched` is their number.
Collected searchTexts(const SearchOptions& options, const std::vector<OpenText>& texts, Progress& progress,
                      const Limits& limits = {});

// What the results window says when a limit cut the results: "Showing the
// first 100,000 matches." when the total did (`limited`), and which files
// hold more than the per-file limit of matches.
QStringList limitNotices(const std::vector<FileMatches>& results, bool limited);

// The engine's replacement template for the request: the replacement as
// typed for grep, escaped to stand for itself otherwise.
std::u16string replacementTemplate(const SearchOptions& options, const QString& replacement);

// Replacing in one file on disk.
enum class FileOutcome {
    replaced,          // written; `count` replacements
    noMatch,           // the file no longer holds a match: left alone
    unreadable,        // missing, unreadable, or not a regular file (FIFO, device, folder)
    readOnly,          // no permission to write it
    binary,            // it looks binary now
    notRepresentable,  // a character its encoding cannot hold
    changing,          // it kept changing while being replaced
    failed,            // the search or the write failed (message in `error`)
};

// Why a file was left as it was, as the results window says it ("" for `replaced`).
QString reason(FileOutcome outcome, const std::string& error = {});

struct FileReplacement {
    FileOutcome outcome = FileOutcome::failed;
    std::int64_t count = 0;
    std::string error;
};

// Reads the file as it is now, replaces every match, and writes it back in
// its own encoding, byte order mark and line ending with FileIO::write
// (atomic; permissions, owner and links kept). If the file changes between
// the reading and the writing it starts again, and gives up after a few
// tries; on every outcome but `replaced` the file is left as it was.
FileReplacement replaceInFile(const std::filesystem::path& path, const SearchOptions& options,
                              const std::u16string& replacementTemplate);
// The same with the search made once for many files.
FileReplacement replaceInFile(const std::filesystem::path& path, const PreparedSearch& search,
                              const std::u16string& replacementTemplate);

}  // namespace qwed::MultiFileSearch
