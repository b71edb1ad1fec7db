#include "textfile/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <fstream>
#include <optional>

namespace qwed {

FileIOError::FileIOError(int errorNumber, std::filesystem::path path)
    : std::system_error(errorNumber, std::generic_category()), path_(std::move(path)) {}

namespace FileIO {
namespace {

namespace fs = std::filesystem;

std::atomic<FaultHook> gFaultHook{nullptr};

int injected(Step step, const fs::path& target) {
    const FaultHook hook = gFaultHook.load();
    return hook ? hook(step, target) : 0;
}

[[noreturn]] void fail(int err, const fs::path& target) { throw FileIOError(err, target); }

// Closes and (unless released) removes a temporary file.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        closeFd();
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // Creates ".<name>.<tag>-XXXXXX" in `dir`; false with errno set on failure.
    bool create(const fs::path& dir, const std::string& name, const char* tag) {
        std::string tmpl = (dir / ("." + name + "." + tag + "-XXXXXX")).string();
        fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd_ < 0) return false;
        path_ = tmpl;
        return true;
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    int closeFd() {
        int err = 0;
        if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
        fd_ = -1;
        return err;
    }
    // The file stays (renamed into place, or kept as the only copy of data).
    void release() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// 0 or the error number.
int writeAll(int fd, std::string_view bytes, off_t offset) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const size_t chunk = std::min(left, size_t{1} << 30);
        const ssize_t n = ::pwrite(fd, p, chunk, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

int syncFd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Follows symbolic links to the file they finally name (which may not exist yet).
fs::path resolveLinks(fs::path p) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string buf(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0) fail(errno, p);
        buf.resize(static_cast<size_t>(n));
        const fs::path next(buf);
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    fail(ELOOP, p);
}

mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

void syncFolder(const fs::path& dir) {
    // The rename is done; a folder that cannot be flushed (some file systems
    // refuse) does not undo it, so this is best effort.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    syncFd(fd);
    ::close(fd);
}

enum class AtomicResult { done, ownerCannotBeKept };

AtomicResult writeAtomically(std::string_view bytes, const fs::path& target, const struct stat* old) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    TempFile temp;
    if (int e = injected(Step::open, target)) fail(e, target);
    if (!temp.create(dir, target.filename().string(), "qwed")) fail(errno, target);

    if (int e = injected(Step::write, target)) fail(e, target);
    if (int e = writeAll(temp.fd(), bytes, 0)) fail(e, target);

    if (int e = injected(Step::metadata, target)) fail(e, target);
    if (old) {
        // Owner first: changing it clears set-id bits that chmod then restores.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            if (::fchown(temp.fd(), old->st_uid, old->st_gid) != 0) {
                if (old->st_uid != ::geteuid()) return AtomicResult::ownerCannotBeKept;
                // Keeping the group is allowed only for groups we belong to.
            }
        }
        if (::fchmod(temp.fd(), old->st_mode & 07777) != 0) fail(errno, target);
    } else {
        if (::fchmod(temp.fd(), 0666 & ~currentUmask()) != 0) fail(errno, target);
    }

    if (int e = injected(Step::sync, target)) fail(e, target);
    if (int e = syncFd(temp.fd())) fail(e, target);
    if (int e = temp.closeFd()) fail(e, target);

    if (int e = injected(Step::rename, target)) fail(e, target);
    if (::rename(temp.path().c_str(), target.c_str()) != 0) fail(errno, target);
    temp.release();
    syncFolder(dir);
    return AtomicResult::done;
}

// 0 or the error number.
int readAll(int fd, std::string& out) {
    out.clear();
    char buf[1 << 16];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.append(buf, static_cast<size_t>(n));
        offset += n;
    }
}

// 0 or the error number.
int overwrite(int fd, std::string_view bytes, bool injectFaults, const fs::path& target) {
    if (injectFaults)
        if (int e = injected(Step::write, target)) return e;
    if (int e = writeAll(fd, bytes, 0)) return e;
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
    if (injectFaults)
        if (int e = injected(Step::sync, target)) return e;
    return syncFd(fd);
}

void writeInPlace(std::string_view bytes, const fs::path& target) {
    if (int e = injected(Step::open, target)) fail(e, target);
    Fd fd(::open(target.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, target);

    std::string old;
    if (int e = readAll(fd.get(), old)) fail(e, target);

    TempFile backup;
    if (int e = injected(Step::backup, target)) fail(e, target);
    const std::string name = target.filename().string();
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!backup.create(dir, name, "qwed-backup")) {
        std::error_code ec;
        const fs::path tmp = fs::temp_directory_path(ec);
        if (ec || !backup.create(tmp, name, "qwed-backup")) fail(errno ? errno : EACCES, target);
    }
    if (int e = writeAll(backup.fd(), old, 0)) fail(e, target);
    if (int e = syncFd(backup.fd())) fail(e, target);

    if (int e = overwrite(fd.get(), bytes, true, target)) {
        if (overwrite(fd.get(), old, false, target) != 0) {
            // The old bytes could not be put back: the backup is now the only
            // copy of them, so it stays.
            backup.release();
        }
        fail(e, target);
    }
}

}  // namespace

void write(std::string_view bytes, const fs::path& path) {
    const fs::path target = resolveLinks(path);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) fail(errno, target);
    if (exists && S_ISDIR(st.st_mode)) fail(EISDIR, target);
    if (exists && !S_ISREG(st.st_mode)) fail(EINVAL, target);

    const bool ownerKeepable = !exists || st.st_uid == ::geteuid() || ::geteuid() == 0;
    if (exists && (st.st_nlink > 1 || !ownerKeepable)) {
        writeInPlace(bytes, target);
        return;
    }
    if (writeAtomically(bytes, target, exists ? &st : nullptr) == AtomicResult::ownerCannotBeKept)
        writeInPlace(bytes, target);
}

void setFaultHook(FaultHook hook) { gFaultHook.store(hook); }

}  // namespace FileIO
}  // namespace qwed
