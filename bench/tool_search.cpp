// Multi-file search as the folder scope does it: walk with a filter, skip
// binary files, decode, find (limit 10000 per file), collect line, column and
// excerpt. Prints the totals, so its time can be set beside grep and ripgrep.
//
//   tool_search [options] PATTERN FOLDER
//   tool_search [options] --files PATTERN FILE...
//     --files     search the listed files (as a list search does: no walk,
//                 so no size limit) instead of a folder
//     -E          PATTERN is a regular expression (default: literal)
//     -i          ignore case (default: case-sensitive, like grep)
//     -w          whole words
//     --filter F  file-name filter, e.g. "*.h, *.c"
//     --hidden    include hidden items and tool folders (like rg --hidden)
//     --plain     no raw-byte prefilter, one thread: the reference path
//     --two-step  walk first, then search the list (no overlap)
//     --threads N worker threads (default: one per core)
//     --lines     print FILE:LINE:TEXT for each matching line (as grep -n)
//     --matches   print every match whole: FILE:LINE:COLUMN:LOCATION+LENGTH:
//                 START+LENGTH IN EXCERPT:EXCERPT (to compare two builds)
//     --limit N   matches per file (default 10000, as every caller asks)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "common/Unicode.h"
#include "search/FileWalker.h"
#include "search/FolderSearch.h"
#include "textfile/TextFileCodec.h"

using namespace qwed;

int main(int argc, char** argv) {
  bool grep = false, ignoreCase = false, wholeWord = false, hidden = false, plain = false,
       printLines = false, printMatches = false, twoStep = false, listed = false;
  unsigned threads = 0;
  std::int64_t limit = 10000;
  std::string filter;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-E") grep = true;
    else if (a == "-i") ignoreCase = true;
    else if (a == "-w") wholeWord = true;
    else if (a == "--hidden") hidden = true;
    else if (a == "--plain") plain = true;
    else if (a == "--lines") printLines = true;
    else if (a == "--matches") printMatches = true;
    else if (a == "--two-step") twoStep = true;
    else if (a == "--files") listed = true;
    else if (a == "--filter" && i + 1 < argc) filter = argv[++i];
    else if (a == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (a == "--limit" && i + 1 < argc) limit = std::stoll(argv[++i]);
    else positional.push_back(a);
  }
  if (listed ? positional.size() < 2 : positional.size() != 2) {
    std::fprintf(stderr, "usage: tool_search [-E] [-i] [-w] [--filter F] [--hidden] [--plain] "
                         "[--threads N] [--lines] PATTERN FOLDER\n"
                         "       tool_search [options] --files PATTERN FILE...\n");
    return 2;
  }
  const SearchOptions options{utf8ToUtf16(positional[0]), !ignoreCase, wholeWord, grep};
  const auto start = std::chrono::steady_clock::now();
  FolderSearch::Request request;
  request.options = options;
  request.limit = limit;
  request.threads = threads;
  request.decode = [](std::string_view bytes) { return TextFileCodec::decode(bytes).text; };

  std::int64_t matches = 0, lines = 0, filesWithMatches = 0, failed = 0;
  auto take = [&](FolderSearch::FileResult&& r) {
    if (r.outcome == FolderSearch::Outcome::failed) ++failed;
    if (r.matches.empty()) return;
    ++filesWithMatches;
    matches += static_cast<std::int64_t>(r.matches.size());
    if (printMatches) {
      for (const auto& m : r.matches)
        std::printf("%s:%lld:%lld:%lld+%lld:%lld+%lld:%s\n", r.path.c_str(), static_cast<long long>(m.line),
                    static_cast<long long>(m.column), static_cast<long long>(m.range.location),
                    static_cast<long long>(m.range.length), static_cast<long long>(m.rangeInLine.location),
                    static_cast<long long>(m.rangeInLine.length), utf16ToUtf8(m.lineText.view()).c_str());
    }
    std::int64_t previous = 0;
    for (const auto& m : r.matches) {
      if (m.line == previous) continue;
      previous = m.line;
      ++lines;
      if (printLines)
        std::printf("%s:%lld:%s\n", r.path.c_str(), static_cast<long long>(m.line),
                    utf16ToUtf8(m.lineText.view()).c_str());
    }
  };
  std::size_t fileCount = 0;
  try {
    if (listed) {
      const std::vector<std::filesystem::path> files(positional.begin() + 1, positional.end());
      fileCount = files.size();
      FolderSearch::search(files, request, take);
    } else if (plain) {
      // The reference: every file read, decoded and run through the engine.
      const auto files = FileWalker::files(positional[1], filter, true, !hidden);
      fileCount = files.size();
      const auto compiled = TextSearch::regex(options);
      std::string bytes;
      for (const auto& path : files) {
        FolderSearch::FileResult r;
        r.path = path;
        if (FolderSearch::readFile(path, bytes) && !FileWalker::looksBinary(bytes))
          r.matches = TextSearch::find(*compiled, request.decode(bytes), limit);
        take(std::move(r));
      }
    } else if (twoStep) {
      const auto files = FileWalker::files(positional[1], filter, true, !hidden);
      fileCount = files.size();
      FolderSearch::search(files, request, take);
    } else {
      fileCount = FolderSearch::searchFolder(positional[1], filter, true, !hidden, request, take).size();
    }
  } catch (const SearchError& e) {
    std::fprintf(stderr, "invalid search: %s\n", e.what());
    return 2;
  }
  const auto end = std::chrono::steady_clock::now();
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::fprintf(printLines || printMatches ? stderr : stdout,
               "%lld matches on %lld lines in %lld of %zu files (%lld failed); %.0f ms\n",
               static_cast<long long>(matches), static_cast<long long>(lines),
               static_cast<long long>(filesWithMatches), fileCount,
               static_cast<long long>(failed), ms(end - start));
  return 0;
}
