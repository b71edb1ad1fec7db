#pragma once
// The work of a multi-file search and replacement that runs off the GUI
// thread: searching a folder (open documents' texts stand in for their
// files) or a list of texts, and replacing in one closed file on disk. Every
// function here owns what it is given and touches nothing shared but the
// progress counters, so it may run on any thread.
#include "search/FileMatches.h"
#include "search/MultiFileSearchWindowController.h"

#include <QString>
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

struct Collected {
    std::vector<FileMatches> results;
    std::int64_t searched = 0;  // files listed (or texts searched)
    bool stopped = false;       // Stop ended it early: the results so far
};

inline constexpr std::int64_t matchLimit = 10000;

// Every file FileWalker lists for the request, in its order: open documents
// (matched by the path with symbolic links resolved) are searched in their
// text and carry their id; other files are read, binary ones skipped.
// `searched` counts every listed file. A missing folder lists nothing.
Collected searchFolder(const MultiFileSearchRequest& request, const std::vector<OpenText>& open,
                       Progress& progress);

// Each text in order; `searched` is their number.
Collected searchTexts(const SearchOptions& options, const std::vector<OpenText>& texts, Progress& progress);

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
