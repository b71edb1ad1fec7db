#include "textfile/FileIO.h"

#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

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

// --- records of writes under way ------------------------------------------

// The side name a record gives before the temporary file exists (mkostemp's pattern).
constexpr const char* unnamedSide = "XXXXXX";

std::mutex gRecordMutex;
fs::path gRecordFolder;

fs::path recordFolder() {
    std::lock_guard lock(gRecordMutex);
    return gRecordFolder;
}

uint64_t checksum(std::string_view bytes) {
    // FNV-1a, 64 bits: enough to tell two versions of one file apart.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]), lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
    }
    return out;
}

// When the process started, in clock ticks since boot (0 when unknown): a
// process id is reused, the pair is not.
unsigned long long processStart(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields after the name start at the third; the start time is the 22nd.
    for (int i = 3; i < 22; ++i)
        if (!(fields >> field)) return 0;
    unsigned long long start = 0;
    fields >> start;
    return start;
}

struct Sums {
    uint64_t size = 0;
    uint64_t sum = 0;
    bool operator==(const Sums&) const = default;
};

Sums sumsOf(std::string_view bytes) { return {bytes.size(), checksum(bytes)}; }

// One write's record; removed when it goes unless kept.
class Record {
public:
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() {
        if (!path_.empty() && !kept_) ::unlink(path_.c_str());
    }
    // `durable`: on disk before the caller goes on (the in-place rewrite's).
    void begin(const char* kind, const fs::path& target, const std::string& side, bool durable) {
        folder_ = recordFolder();
        if (folder_.empty()) return;
        std::error_code ec;
        fs::create_directories(folder_, ec);
        std::string tmpl = (folder_ / "write-XXXXXX").string();
        const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0) return;
        ::close(fd);
        path_ = tmpl;
        lines_ = std::string("kind ") + kind + "\npid " + std::to_string(::getpid()) + "\nstart " +
                 std::to_string(processStart(::getpid())) + "\ntarget " + hexOf(target.string()) + "\nside " +
                 hexOf(side) + "\n";
        store(durable);
    }
    void add(const std::string& key, const Sums& sums, bool durable) {
        if (path_.empty()) return;
        lines_ += key + " " + std::to_string(sums.size) + " " + std::to_string(sums.sum) + "\n";
        store(durable);
    }
    // The side file's name, once it is known.
    void setSide(const std::string& side) {
        if (path_.empty()) return;
        const std::string line = "\nside ";
        const auto at = lines_.find(line);
        if (at == std::string::npos) return;
        const auto end = lines_.find('\n', at + line.size());
        lines_.replace(at + line.size(), end - at - line.size(), hexOf(side));
        store(false);
    }
    // What a write leaves for the next launch to repair stays.
    void keep() { kept_ = true; }

private:
    void store(bool durable) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (writeAllTo(fd, lines_) == 0 && ::ftruncate(fd, off_t(lines_.size())) == 0 && durable) {
            while (::fsync(fd) != 0 && errno == EINTR) {
            }
            const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
        ::close(fd);
    }
    static int writeAllTo(int fd, std::string_view bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return errno ? errno : EIO;
            done += size_t(n);
        }
        return 0;
    }

    fs::path folder_;
    std::string path_;
    std::string lines_;
    bool kept_ = false;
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
    Record record;  // made before the temporary file so it outlives it
    TempFile temp;
    if (int e = injected(Step::open, target)) fail(e, target);
    // The record is there before the temporary file, naming it by its pattern until its
    // name is known: a kill in between still leaves the next launch a record to clear up by.
    record.begin("temporary", target, (dir / ("." + target.filename().string() + ".qwed-" + unnamedSide)).string(),
                 false);
    if (!temp.create(dir, target.filename().string(), "qwed")) fail(errno, target);
    record.setSide(temp.path());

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

    Record record;  // made before the backup so it outlives it
    TempFile backup;
    if (int e = injected(Step::backup, target)) fail(e, target);
    const std::string name = target.filename().string();
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!backup.create(dir, name, "qwed-backup")) {
        std::error_code ec;
        const fs::path tmp = fs::temp_directory_path(ec);
        if (ec || !backup.create(tmp, name, "qwed-backup")) fail(errno ? errno : EACCES, target);
    }
    record.begin("rewrite", target, backup.path(), false);
    record.add("new", sumsOf(bytes), false);
    if (int e = writeAll(backup.fd(), old, 0)) fail(e, target);
    if (int e = syncFd(backup.fd())) fail(e, target);
    syncFolder(fs::path(backup.path()).parent_path());
    // From here on a kill can leave the target half rewritten: the record
    // that lets the next launch put the old bytes back is on disk first.
    record.add("old", sumsOf(old), true);

    if (int e = overwrite(fd.get(), bytes, true, target)) {
        if (overwrite(fd.get(), old, false, target) != 0) {
            // The old bytes could not be put back: the backup is now the only
            // copy of them, so it stays, and so does what tells the next
            // launch to use it.
            backup.release();
            record.keep();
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

void setRecordFolder(const fs::path& folder) {
    std::lock_guard lock(gRecordMutex);
    gRecordFolder = folder;
}

namespace {

struct ParsedRecord {
    std::string kind;
    pid_t pid = 0;
    unsigned long long start = 0;
    fs::path target;
    fs::path side;
    std::optional<Sums> newSums;
    std::optional<Sums> oldSums;
};

std::optional<ParsedRecord> parseRecord(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    ParsedRecord r;
    bool hasTarget = false, hasSide = false, hasPid = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "kind") {
            fields >> r.kind;
        } else if (key == "pid") {
            long long pid = 0;
            hasPid = bool(fields >> pid) && pid > 0;
            r.pid = pid_t(pid);
        } else if (key == "start") {
            fields >> r.start;
        } else if (key == "target" || key == "side") {
            std::string hex;
            fields >> hex;
            const auto value = fromHex(hex);
            if (!value || value->empty()) return std::nullopt;
            (key == "target" ? r.target : r.side) = *value;
            (key == "target" ? hasTarget : hasSide) = true;
        } else if (key == "new" || key == "old") {
            Sums sums;
            if (!(fields >> sums.size >> sums.sum)) return std::nullopt;
            (key == "new" ? r.newSums : r.oldSums) = sums;
        }
    }
    if (!hasTarget || !hasSide || !hasPid || (r.kind != "temporary" && r.kind != "rewrite")) return std::nullopt;
    if (r.kind == "rewrite" && !r.newSums) return std::nullopt;
    return r;
}

bool stillRunning(const ParsedRecord& r) {
    if (::kill(r.pid, 0) != 0 && errno == ESRCH) return false;
    const unsigned long long start = processStart(r.pid);
    return start == 0 || r.start == 0 || start == r.start;
}

std::optional<std::string> readWhole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Fd owner(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    if (readAll(fd, bytes) != 0) return std::nullopt;
    return bytes;
}

// Only the files a write makes beside its target, by their names.
bool isSideFileOf(const fs::path& side, const fs::path& target, const char* tag) {
    const std::string prefix = "." + target.filename().string() + "." + tag + "-";
    const std::string name = side.filename().string();
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

Repair::Kind repairRewrite(const ParsedRecord& r) {
    const bool sideIsBackup = isSideFileOf(r.side, r.target, "qwed-backup");
    if (!sideIsBackup) return Repair::Kind::leftAlone;
    if (!r.oldSums) {
        // The backup was not complete yet, so the target was never touched.
        ::unlink(r.side.c_str());
        return Repair::Kind::temporaryRemoved;
    }
    const auto now = readWhole(r.target);
    if (!now) return Repair::Kind::leftAlone;
    const Sums sums = sumsOf(*now);
    if (sums == *r.newSums || sums == *r.oldSums) {
        ::unlink(r.side.c_str());
        return sums == *r.newSums ? Repair::Kind::rewriteFinished : Repair::Kind::temporaryRemoved;
    }
    const auto old = readWhole(r.side);
    if (!old || sumsOf(*old) != *r.oldSums) return Repair::Kind::leftAlone;
    // In place again: the target's other links must see the old bytes too.
    const int fd = ::open(r.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Repair::Kind::leftAlone;
    Fd owner(fd);
    if (overwrite(fd, *old, false, r.target) != 0) return Repair::Kind::leftAlone;
    ::unlink(r.side.c_str());
    return Repair::Kind::oldBytesRestored;
}

}  // namespace

std::vector<Repair> repairInterrupted(const fs::path& folder) {
    std::vector<Repair> repairs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path path = entry.path();
        if (path.filename().string().rfind("write-", 0) != 0) continue;
        const auto record = parseRecord(path);
        if (!record) {
            // Cut short while it was first written: its write had not begun.
            ::unlink(path.c_str());
            continue;
        }
        if (stillRunning(*record)) continue;
        Repair::Kind kind = Repair::Kind::leftAlone;
        if (record->kind == "temporary" && record->side.filename().string().ends_with(unnamedSide)) {
            // Killed between its record and its temporary file: any side file of that
            // target a dead write left is this one's.
            const fs::path dir = record->target.has_parent_path() ? record->target.parent_path() : fs::path(".");
            std::error_code listing;
            for (const auto& side : fs::directory_iterator(dir, listing))
                if (isSideFileOf(side.path(), record->target, "qwed")) ::unlink(side.path().c_str());
            kind = Repair::Kind::temporaryRemoved;
        } else if (record->kind == "temporary") {
            if (!isSideFileOf(record->side, record->target, "qwed")) {
                kind = Repair::Kind::leftAlone;
            } else {
                struct stat st;
                const bool there = ::lstat(record->side.c_str(), &st) == 0;
                if (there) ::unlink(record->side.c_str());
                kind = Repair::Kind::temporaryRemoved;
                if (!there) {
                    ::unlink(path.c_str());
                    continue;
                }
            }
        } else {
            kind = repairRewrite(*record);
        }
        if (kind != Repair::Kind::leftAlone) ::unlink(path.c_str());
        repairs.push_back({kind, record->target});
    }
    return repairs;
}

}  // namespace FileIO
}  // namespace qwed
