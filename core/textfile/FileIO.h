#pragma once
// Writing a file so that a failure never leaves it half-written.
//
// FileIO::write(bytes, path)
//   - A symbolic link is followed to the file it points to; the link stays a
//     link and the file behind it gets the new bytes.
//   - Normally the bytes go to a temporary file in the same folder, which is
//     written in full, given the old file's permissions, owner and group (the
//     group as far as the system allows), flushed to disk (fsync), and renamed
//     over the target; then the folder is flushed. The new file is never
//     visible with other permissions than the old one's; failing to set them
//     fails the write. A new file gets the default permissions (0666 less the
//     umask).
//   - A file with several hard links, or one whose owner a new file could not
//     keep, would lose those links or that owner through a rename. It is
//     rewritten in place instead, after a backup copy of its old bytes (in the
//     same folder, else in the temporary folder); if the rewrite fails the old
//     bytes are put back from the copy. Other links see the new text. (Should
//     even putting them back fail, the copy is the only one left and stays.)
//   - On any failure the target keeps its old bytes, no temporary file is left
//     behind, and FileIOError is thrown.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qwed {

// A failed file operation. what() is the system's own message for the error
// number (strerror: "Permission denied", "No space left on device"); code()
// holds the error number (std::generic_category()); path() is the file the
// operation was about.
class FileIOError : public std::system_error {
public:
    FileIOError(int errorNumber, std::filesystem::path path);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

namespace FileIO {

// Throws FileIOError; see above.
void write(std::string_view bytes, const std::filesystem::path& path);

// Writes a crash interrupted. While a record folder is set, every write
// keeps a small record there as long as it runs (its target, its temporary or
// backup file, and for an in-place rewrite the size and checksum of the old
// and the new bytes, on disk before the target is touched). After a kill,
// repairInterrupted() finishes what the records tell:
//   - a temporary file is removed (the target was never touched: the rename
//     is all or nothing);
//   - an in-place rewrite whose target holds neither its old nor its new
//     bytes whole gets the old bytes back from its backup (checked against
//     the record first); then, or when the target is whole, the backup goes.
// A record of a process that still runs is left alone, and so is anything a
// record does not describe exactly. Failing to keep a record never fails the
// write itself.
void setRecordFolder(const std::filesystem::path& folder);  // empty: no records

struct Repair {
    enum class Kind {
        temporaryRemoved,  // a temporary or an unused backup file went
        rewriteFinished,   // the target had its new bytes whole; the backup went
        oldBytesRestored,  // the target had neither whole: the backup's bytes are back
        leftAlone,         // something did not match: nothing was touched
    };
    Kind kind;
    std::filesystem::path target;
};
// Never throws.
std::vector<Repair> repairInterrupted(const std::filesystem::path& folder);

// Steps of a write at which tests can make the system fail.
enum class Step {
    open,      // creating the temporary file, or opening the file to rewrite in place
    write,     // writing the bytes (the new file's, or the in-place rewrite's)
    sync,      // fsync of the written file
    metadata,  // giving the new file the old permissions
    rename,    // replacing the target
    backup,    // making the backup copy before an in-place rewrite
};

// Test hook. While set, the hook is asked before each step; a non-zero result
// is taken as the error number the system returned for that step. nullptr
// (the default) turns it off. Not for production code.
using FaultHook = int (*)(Step step, const std::filesystem::path& target);
void setFaultHook(FaultHook hook);

}  // namespace FileIO
}  // namespace qwed
