#pragma once
// The pieces of `qwed` that tests drive: reading its arguments into links,
// and the request frame the editor's single-instance channel reads.
#include <optional>
#include <string>
#include <vector>

namespace qwed::command {

// "%XX" for everything but unreserved characters and "/".
std::string percentEncoded(const std::string& text);

// qwtexteditor://open?path=…[&line=N] and qwtexteditor://new?file=…
std::string openLink(const std::string& absolutePath, std::optional<long> line);
std::string newLink(const std::string& absolutePath);

// What one file argument names: the path as given when such an item exists;
// else "NAME:LINE" read as NAME at LINE when NAME exists; else the path as
// given (which then does not exist).
struct FileArgument {
    std::string path;
    std::optional<long> line;
};
FileArgument readFileArgument(const std::string& argument);

// The request as the editor reads it: a big-endian 32-bit length, then a
// serialised list of strings (count, then each string's UTF-16 big-endian
// bytes after their length).
std::string requestFrame(const std::vector<std::string>& utf8Texts);

}  // namespace qwed::command
