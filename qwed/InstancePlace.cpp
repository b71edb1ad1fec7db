/*
 * Settles on one folder for the editor's socket and lock, and connects to a listener there only
 * once the kernel has confirmed which user it runs as. `privateFolder` tries its candidates in a
 * fixed order, and each has to pass `usable`, which looks at the path's form and length before
 * touching the disk. Nothing is remembered between calls, so two programs meet at the same socket
 * only when they see the same environment and disk. `connectToOwn` takes the finished path, not
 * the folder.
 */
#include "InstancePlace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qwed::instance {

namespace {
std::string trimmed(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool fitsAnAddress(const std::string& folder) {
    // `sun_path` holds 108 bytes on Linux and the strict comparison leaves room for the closing
    // NUL. The socket's name adds 28 bytes, so a folder of up to 79 bytes fits.
    return socketPath(folder).size() < sizeof(sockaddr_un{}.sun_path) &&
           lockPath(folder).size() < sizeof(sockaddr_un{}.sun_path);
}

// `folder`, made 0700 when missing, when it is private and fits.
bool usable(const std::string& folder, unsigned uid, bool create) {
    if (folder.empty() || folder[0] != '/' || !fitsAnAddress(folder)) return false;
    // EEXIST is no failure: the folder is normally there from an earlier run, and the check below
    // decides whether it will do.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolder(folder, uid);
}
}  // namespace

Environment currentEnvironment() {
    return {std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), std::getenv("TMPDIR"),
            unsigned(::getuid())};
}

bool isPrivateFolder(const std::string& path, unsigned uid) {
    struct stat info {};
    // `lstat` does not follow a link, so a link to a good folder is refused. The mask 077 covers
    // group and others: 0700 passes, 0750 leaves 050 and fails.
    if (::lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 077) == 0;
}

std::string privateFolder(const Environment& environment) {
    if (environment.runtimeDir && usable(trimmed(environment.runtimeDir), environment.uid, false))
        return trimmed(environment.runtimeDir);
    std::string cache;
    // HOME is consulted only when XDG_CACHE_HOME is unset or not absolute, not when the folder
    // under it turns out unusable.
    if (environment.cacheHome && environment.cacheHome[0] == '/')
        cache = trimmed(environment.cacheHome);
    else if (environment.home && environment.home[0] == '/')
        cache = trimmed(environment.home) + "/.cache";
    if (!cache.empty()) {
        // The cache folder itself may be readable by others; ours inside it is not.
        ::mkdir(cache.c_str(), 0700);
        const std::string folder = cache + "/quillwen-text-editor";
        if (usable(folder, environment.uid, true)) return folder;
    }
    const std::string tmp = trimmed(environment.tmpDir && environment.tmpDir[0] == '/' ? environment.tmpDir : "/tmp");
    const std::string folder = tmp + "/quillwen-text-editor-" + std::to_string(environment.uid);
    if (usable(folder, environment.uid, true)) return folder;
    return {};
}

std::string privateFolder() { return privateFolder(currentEnvironment()); }

std::string socketPath(const std::string& folder) { return folder + "/quillwen-text-editor.socket"; }
std::string lockPath(const std::string& folder) { return folder + "/quillwen-text-editor.lock"; }

bool peerIs(int fd, unsigned uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) return false;
    return credentials.uid == uid;
}

int connectToOwn(const std::string& path, unsigned uid) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    // The extra byte is the closing NUL; the length check above guarantees room for it.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !peerIs(fd, uid)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace qwed::instance
