#pragma once
// Where the running editor listens for later launches and for `qwed`: a
// folder only this user can reach, never the shared temporary folder, where
// another user could take the name first. Plain POSIX, shared by the editor
// and `qwed` so both always look in the same one place.
#include <string>

namespace qwed::instance {

struct Environment {
    const char* runtimeDir = nullptr;  // XDG_RUNTIME_DIR
    const char* cacheHome = nullptr;   // XDG_CACHE_HOME
    const char* home = nullptr;        // HOME
    const char* tmpDir = nullptr;      // TMPDIR
    unsigned uid = 0;
};
Environment currentEnvironment();

// True when `path` is a real folder (not a link) owned by `uid` that no one
// else may enter.
bool isPrivateFolder(const std::string& path, unsigned uid);

// The folder the socket and its lock live in: XDG_RUNTIME_DIR when it is
// private; else "quillwen-text-editor" in the user's cache folder, else
// "quillwen-text-editor-UID" in the temporary folder, each made 0700 and
// used only when private and short enough for a socket address. Empty when
// none is.
std::string privateFolder(const Environment& environment);
std::string privateFolder();

// The socket and the lock its owner holds for as long as it runs.
std::string socketPath(const std::string& folder);
std::string lockPath(const std::string& folder);

// True when the process at the other end of the connected local socket `fd`
// runs as `uid` (SO_PEERCRED).
bool peerIs(int fd, unsigned uid);

// A connection to the socket at `path` whose listener runs as `uid`, or -1
// (nobody answers, or someone else does: then the connection is closed).
int connectToOwn(const std::string& path, unsigned uid);

}  // namespace qwed::instance
