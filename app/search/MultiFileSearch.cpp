/*
 * Runs multi-file searches over a folder or a list of open texts, and replaces matches in a single
 * file on disk. A folder search gets its results through a handler that swaps in the text of any
 * open document for its file. Both searches pass their matches to one Collector, which applies the
 * per-file and total limits and updates the counters the GUI reads. A stop request or a reached
 * limit ends a search early with the results so far. Replacement is separate: it reads, decodes,
 * replaces, encodes and writes, and begins again when the file's stamp has changed meanwhile.
 */
#include "search/MultiFileSearch.h"

#include "search/FileWalker.h"
#include "search/FolderSearch.h"
#include "textfile/FileIO.h"
#include "textfile/TextFileCodec.h"

#include <QFile>
#include <QLocale>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace qwed::MultiFileSearch {

namespace {

// Borrows the string's buffer without copying, so the view is good only while the QString lives
// unchanged. The length is in UTF-16 units, not characters.
std::u16string_view view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// Thrown from the result handler to end a folder search early; the search
// stops its workers as it unwinds.
struct Stopped {};
// Kept apart from Stopped so that only a user's stop sets the stopped flag of the results.
struct LimitReached {};

// Takes each file's matches (found with one more than the per-file limit, so
// that a file with more is known) into the results within the limits.
class Collector {
public:
    // Holds references only: the results, limits and progress must outlive the collector.
    Collector(Collected& out, const Limits& limits, Progress& progress)
        : out_(out), limits_(limits), progress_(progress) {}

    // False once the total limit ends the collection.
    bool add(FileMatches group) {
        if (group.matches.empty()) return true;
        // With a limit of 10000 the searches ask for 10001 matches; a group of 10001 is cut to
        // 10000 and marked, while one of exactly 10000 stays unmarked.
        if (std::int64_t(group.matches.size()) > limits_.perFile) {
            group.matches.resize(size_t(limits_.perFile));
            group.more = true;
        }
        const std::int64_t found = std::int64_t(group.matches.size());
        // Counted after the per-file cut but before the total cut, so this sum can exceed the
        // number of matches kept.
        out_.matches += found;
        progress_.matches.fetch_add(found, std::memory_order_relaxed);
        // Reaching the total exactly does not set limited; the next file with a match finds no
        // room and does.
        const std::int64_t room = limits_.total - kept_;
        if (room <= 0) {
            out_.limited = true;
            if (!limits_.countPastTotal) return false;
            group.matches = {};
            out_.beyond.push_back(std::move(group));
            return true;
        }
        // With a total of 100000 and 99990 kept, a group of 25 has room for 10: it keeps its first
        // 10, is marked as having more, and sets limited.
        if (found > room) {
            group.matches.resize(size_t(room));
            group.more = true;
            out_.limited = true;
        }
        kept_ += std::int64_t(group.matches.size());
        out_.results.push_back(std::move(group));
        return !out_.limited || limits_.countPastTotal;
    }

private:
    Collected& out_;
    const Limits& limits_;
    Progress& progress_;
    std::int64_t kept_ = 0;
};

// The error_code form keeps canonical from throwing. A path that cannot be resolved, such as that
// of a deleted file, falls back to its normalized spelling, so it still gives a usable key.
std::string resolved(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? path.lexically_normal().native() : canonical.native();
}

QUrl urlOf(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.native())));
}

// Inverse of the conversion in urlOf: both go through QFile's file name encoding, so names must
// not be converted with plain toStdString instead.
std::filesystem::path pathOf(const QString& localPath) {
    return std::filesystem::path(QFile::encodeName(localPath).toStdString());
}

// What identifies one version of a file on disk.
struct Stamp {
    // Device and inode reveal a file replaced by another under the same name; size and
    // modification time, down to the nanosecond, reveal a write in place.
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// Also hands back the whole stat result, so the caller judges type and permissions from the same
// call that made the stamp. Links are followed, so the stamp is that of the target.
std::optional<Stamp> stampOf(const std::filesystem::path& path, struct stat& info) {
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

}  // namespace

Collected searchFolder(const MultiFileSearchRequest& request, const std::vector<OpenText>& open,
                       Progress& progress, const Limits& limits) {
    // Open documents by their resolved path; their file names let most
    // listed files pass without resolving theirs.
    std::unordered_map<std::string, const OpenText*> byPath;
    std::unordered_set<std::string> names;
    for (const OpenText& doc : open) {
        if (!doc.url.isLocalFile()) continue;
        const std::filesystem::path path = pathOf(doc.url.toLocalFile());
        // A listed file is never a link itself, so its name is that of the
        // file it is: compare with the resolved name.
        const std::filesystem::path real(resolved(path));
        // The first document wins when two resolve to the same path. The table points into the
        // caller's vector, which must stay unchanged during the search.
        byPath.emplace(real.native(), &doc);
        names.insert(real.filename().native());
    }
    auto openDocumentFor = [&](const std::filesystem::path& path) -> const OpenText* {
        // The cheap name lookup comes first because resolving a path asks the file system; only
        // files that share a name with an open document pay for it.
        if (byPath.empty() || !names.contains(path.filename().native())) return nullptr;
        const auto found = byPath.find(resolved(path));
        return found == byPath.end() ? nullptr : found->second;
    };

    FolderSearch::Request search;
    search.options = request.options;
    // One above the limit, which is how the collector learns that a file has more.
    search.limit = limits.perFile + 1;
    search.decode = [](std::string_view bytes) { return TextFileCodec::decode(bytes).text; };
    search.handledElsewhere = [&](const std::filesystem::path& path) { return openDocumentFor(path) != nullptr; };
    // Prepared outside the try block, so a SearchError from a bad pattern goes to the caller
    // before any file is listed.
    const PreparedSearch prepared(request.options);

    Collected out;
    Collector collector(out, limits, progress);
    const std::filesystem::path folder = pathOf(request.scope.folder);
    try {
        const std::vector<std::string> listed = FolderSearch::searchFolder(
            folder, request.filter.toStdString(), request.recursive, request.skipHidden, search,
            [&](FolderSearch::FileResult&& result) {
                // Checked once per result. Relaxed order is enough because the flag guards no
                // other data.
                if (progress.stop.load(std::memory_order_relaxed)) throw Stopped{};
                ++out.searched;
                progress.files.fetch_add(1, std::memory_order_relaxed);
                if (result.outcome == FolderSearch::Outcome::handledElsewhere) {
                    // Looked up a second time, since the outcome says only that a document exists,
                    // not which. The path is resolved anew, so the answer can be null if a link
                    // changed in between; the file is then counted but not searched.
                    const OpenText* doc = openDocumentFor(result.path);
                    if (!doc) return;
                    std::vector<SearchMatch> matches = prepared.find(view(doc->text), limits.perFile + 1);
                    if (!collector.add(FileMatches{urlOf(result.path), doc->id, doc->name, std::move(matches), {}}))
                        throw LimitReached{};
                } else if (result.outcome == FolderSearch::Outcome::searched && !result.matches.empty()) {
                    if (!collector.add(FileMatches{urlOf(result.path), std::nullopt,
                                                   QFile::decodeName(QByteArray::fromStdString(result.path.filename().native())),
                                                   std::move(result.matches), {}}))
                        throw LimitReached{};
                }
            });
        // Reached only when the whole folder was searched. After either exception the handler's
        // running count stands.
        out.searched = std::int64_t(listed.size());
    } catch (const Stopped&) {
        // Results gathered before the throw stay in out. LimitReached needs no work of its own, as
        // the collector has already set limited.
        out.stopped = true;
    } catch (const LimitReached&) {
    }
    return out;
}

Collected searchTexts(const SearchOptions& options, const std::vector<OpenText>& texts, Progress& progress,
                      const Limits& limits) {
    const PreparedSearch prepared(options);
    Collected out;
    Collector collector(out, limits, progress);
    for (const OpenText& doc : texts) {
        // Checked before the text is counted, so a stop seen at the third text leaves searched at
        // 2.
        if (progress.stop.load(std::memory_order_relaxed)) {
            out.stopped = true;
            break;
        }
        ++out.searched;
        progress.files.fetch_add(1, std::memory_order_relaxed);
        std::vector<SearchMatch> matches;
        try {
            matches = prepared.find(view(doc.text), limits.perFile + 1);
        } catch (const SearchError&) {
            // A search that cannot finish in one text counts as no match there.
        }
        // A text without matches is passed too; the collector ignores an empty group. On a reached
        // limit, searched keeps the number of texts taken so far.
        if (!collector.add(FileMatches{doc.url, doc.id, doc.name, std::move(matches), {}})) return out;
    }
    if (!out.stopped) out.searched = std::int64_t(texts.size());
    return out;
}

QStringList limitNotices(const std::vector<FileMatches>& results, bool limited) {
    // Fixed to US English so that the numbers match the English sentences: 100000 reads 100,000 on
    // every system.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QStringList notices;
    if (limited) notices << QStringLiteral("Showing the first ") + english.toString(qlonglong(totalMatchLimit)) +
                                QStringLiteral(" matches.");
    // A group the total cut short may hold fewer than the per-file limit.
    const FileMatches* first = nullptr;
    qint64 full = 0;
    for (const FileMatches& group : results) {
        // A group cut to 10 matches by the total is marked as having more, yet says nothing about
        // the per-file limit, so it is passed over.
        if (!group.more || std::int64_t(group.matches.size()) < matchLimit) continue;
        if (!first) first = &group;
        ++full;
    }
    const QString perFile = english.toString(qlonglong(matchLimit));
    // A single file is named, and called a document when it has no valid URL; several are only
    // counted.
    if (full == 1)
        notices << (first->url.isValid() ? QStringLiteral("File ") : QStringLiteral("Document ")) + first->name + QStringLiteral(" has more than ") + perFile +
                       QStringLiteral(" matches.");
    else if (full > 1)
        notices << QString::number(full) + QStringLiteral(" files have more than ") + perFile +
                       QStringLiteral(" matches; their counts end in \u201C+\u201D.");
    return notices;
}

std::u16string replacementTemplate(const SearchOptions& options, const QString& replacement) {
    std::u16string typed = replacement.toStdU16String();
    return options.grep ? typed : TextSearch::escapedTemplate(typed);
}

QString reason(FileOutcome outcome, const std::string& error) {
    // Each text is a clause beginning with "it", to be joined to a sentence about the file.
    // Without a default case, compilers can warn when a new outcome is left out.
    switch (outcome) {
        case FileOutcome::replaced: return {};
        case FileOutcome::noMatch: return QStringLiteral("it no longer holds a match");
        case FileOutcome::unreadable: return QStringLiteral("it can't be read, or isn't a regular file");
        case FileOutcome::readOnly: return QStringLiteral("it is read-only");
        case FileOutcome::binary: return QStringLiteral("it looks binary now");
        case FileOutcome::notRepresentable:
            return QStringLiteral("its encoding can't hold a character of the replacement");
        case FileOutcome::changing: return QStringLiteral("it kept changing while being replaced");
        case FileOutcome::failed:
            return error.empty() ? QStringLiteral("the replacement failed") : QString::fromStdString(error);
    }
    return {};
}

FileReplacement replaceInFile(const std::filesystem::path& path, const SearchOptions& options,
                              const std::u16string& replacementTemplate) {
    // The optional lets the search be built inside the try block and still be used after it. A bad
    // pattern is reported before the file is touched.
    std::optional<PreparedSearch> search;
    try {
        search.emplace(options);
    } catch (const SearchError& error) {
        return {FileOutcome::failed, 0, error.what()};
    }
    return replaceInFile(path, *search, replacementTemplate);
}

FileReplacement replaceInFile(const std::filesystem::path& path, const PreparedSearch& search,
                              const std::u16string& replacementTemplate) {
    // Counts all passes, the first included.
    constexpr int tries = 3;
    for (int attempt = 0; attempt < tries; ++attempt) {
        struct stat info {};
        // Stamped before reading: a write that lands between the stamp and the read then shows up
        // as a difference later. A stamp taken after the read would miss it.
        const std::optional<Stamp> before = stampOf(path, info);
        // Reading a FIFO or a device could wait forever or never end.
        if (!before || !S_ISREG(info.st_mode)) return {FileOutcome::unreadable, 0, {}};
        // A file nobody may write is meant to stay as it is, even for a
        // user the system would let through.
        if (::access(path.c_str(), W_OK) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return {FileOutcome::readOnly, 0, {}};
        std::string bytes;
        if (!FolderSearch::readFile(path, bytes)) return {FileOutcome::unreadable, 0, {}};
        if (FileWalker::looksBinary(bytes)) return {FileOutcome::binary, 0, {}};
        const DecodedText decoded = TextFileCodec::decode(bytes);
        bytes.clear();
        ReplaceResult replaced;
        try {
            replaced = search.replaceAll(replacementTemplate, decoded.text);
        } catch (const SearchError& error) {
            return {FileOutcome::failed, 0, error.what()};
        }
        // Returning before the write leaves a file without matches with its old modification time.
        if (replaced.count == 0) return {FileOutcome::noMatch, 0, {}};
        std::string encoded;
        try {
            // Uses the encoding and line ending found on decoding. A character that does not fit
            // ends the attempt here, while the file is still untouched.
            encoded = TextFileCodec::encode(replaced.text, decoded.encoding, decoded.lineEnding);
        } catch (const TextFileCodecError&) {
            return {FileOutcome::notRepresentable, 0, {}};
        }
        // Someone else wrote the file since it was read: start over on what
        // it holds now rather than write over their change.
        struct stat nowInfo {};
        const std::optional<Stamp> now = stampOf(path, nowInfo);
        // A file that has vanished also goes round again, and the next pass reports it as
        // unreadable if it is still gone.
        if (!now || !(*now == *before)) continue;
        try {
            FileIO::write(encoded, path);
        } catch (const FileIOError& error) {
            return {FileOutcome::failed, 0, error.what()};
        }
        return {FileOutcome::replaced, replaced.count, {}};
    }
    // Every pass found a different stamp, or no file, just before its write.
    return {FileOutcome::changing, 0, {}};
}

}  // namespace qwed::MultiFileSearch
