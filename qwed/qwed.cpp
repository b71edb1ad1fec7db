// qwed: opens files, files at a line, and piped text in Quillwen Text Editor.
// It hands "qwtexteditor" links to the running editor over the editor's
// single-instance socket, and starts the editor first when none is running.
#include "InstancePlace.h"
#include "Request.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// Passed on to the editor, which therefore starts with the same XDG_RUNTIME_DIR, HOME and so on
// that `privateFolder` reads here.
extern char** environ;

namespace {

using namespace qwed::command;
namespace instance = qwed::instance;

// The exit statuses promised at the end are the values `main` returns; change them together.
const char* const usage =
    "Usage: qwed [options] [FILE[:LINE] ...]\n"
    "Opens files in Quillwen Text Editor, starting it when it is not running.\n"
    "\n"
    "  qwed notes.txt          open a file\n"
    "  qwed script.py:42       open a file at line 42\n"
    "  ls -l | qwed            new document from what's piped in (also: qwed -)\n"
    "\n"
    "Options:\n"
    "  -w, --wait       return only when the opened documents are closed\n"
    "                   (for EDITOR=\"qwed -w\", e.g. git commit messages)\n"
    "      --selection  new document from the selected text (else the clipboard)\n"
    "  -h, --help       show this help\n"
    "  -v, --version    show the version\n"
    "  --               every word after it is a file name\n"
    "\n"
    "Exit status: 0 when the editor took the request, 1 for a file that cannot\n"
    "be opened or a wrong option, 2 when the editor cannot be reached or started.\n";

void fail(const std::string& message) { std::fprintf(stderr, "qwed: %s\n", message.c_str()); }

// The editor may have another working directory, so relative names are resolved here. The join is
// purely textual: "../a" in /home/u becomes "/home/u/../a".
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return path;
    return std::string(buffer) + "/" + path;
}

std::string ownFolder() {
    char buffer[PATH_MAX];
    // `readlink` writes no closing NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, n);
    return path.substr(0, path.rfind('/'));
}

// The user's private runtime folder when there is one, else the temporary folder.
std::string pipeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid())
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// A write may take only part of the data, so the pointer and the remaining size move on by what
// was taken. Size 0 succeeds without writing.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Copies standard input into a new user-only file; its path, or none.
std::optional<std::string> savePipedText() {
    std::string path = pipeFolder();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path += "/qwedXXXXXX";
    // `mkstemp` replaces the six X's in place, so it needs a writable, NUL-terminated buffer,
    // which afterwards holds the real name.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) {
        fail("cannot write the piped text to " + pipeFolder() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input. Empty input still yields a file, and so an empty new document.
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || !writeAll(fd, buffer, std::size_t(n))) {
            // The message is put together before closing and unlinking, which could change
            // `errno`.
            fail(std::string("cannot read the piped text: ") + std::strerror(errno));
            ::close(fd);
            ::unlink(name.data());
            return std::nullopt;
        }
    }
    ::close(fd);
    // From here the caller owns the file: `main` removes it on its failure paths and leaves it in
    // place once the editor has accepted the link.
    return std::string(name.data());
}

// The running editor, where it listens: in the user's private folder only,
// and only when it runs as this user.
int connectToEditor() {
    const std::string folder = instance::privateFolder();
    // The same -1 as for a socket nobody answers; `main` rules out a missing folder beforehand, so
    // there it means no connection.
    if (folder.empty()) return -1;
    return instance::connectToOwn(instance::socketPath(folder), ::getuid());
}

// True means only that a process was spawned, not that it listens yet; `main` keeps trying to
// connect for that reason.
bool startEditor() {
    std::string editor = ownFolder() + "/quillwen";
    if (::access(editor.c_str(), X_OK) != 0) editor = "quillwen";  // then the search path
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the editor off the terminal or pipe that `qwed` has as its standard input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the editor outlives this terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {editor.data(), nullptr};
    pid_t pid = 0;
    // A name with a slash is run as it stands, and only the bare "quillwen" is looked up in PATH.
    // The error is returned, not left in `errno`.
    const int error = ::posix_spawnp(&pid, editor.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        fail("cannot start the editor (" + editor + "): " + std::strerror(error));
        return false;
    }
    return true;
}

// Waits for one byte from the editor; false when it closes first.
bool readReply(int fd, int timeoutMs, char* reply) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // Each interruption starts the full timeout again, and -1 waits without limit. A timeout
        // also gives false; a closed connection wakes `poll`, and the read then returns 0.
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, reply, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

}  // namespace

// Works in stages: read the options, check every file, save piped text, reach or start the editor,
// send one frame, await the answer. Nothing is sent unless all files pass, and a failure after the
// piped text was saved also removes its file.
int main(int argc, char** argv) {
    // An editor that goes away mid-request is a failure to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    bool wait = false, selection = false, piped = false, onlyFiles = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // After "--" even "-w" is a file name. An empty word counts as a file too and is then
        // refused by `stat`.
        if (onlyFiles || word.empty() || word[0] != '-') {
            files.push_back(word);
        } else if (word == "--") {
            onlyFiles = true;
        } else if (word == "-") {
            piped = true;
        } else if (word == "-h" || word == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (word == "-v" || word == "--version") {
            std::printf("qwed %s\n", QWED_VERSION);
            return 0;
        } else if (word == "-w" || word == "--wait") {
            wait = true;
        } else if (word == "--selection") {
            selection = true;
        } else {
            fail("unknown option " + word + " (see qwed --help)");
            return 1;
        }
    }
    // Standard input is taken unasked only when nothing else was requested, so `qwed a.txt` in a
    // script does not swallow or wait for the script's input.
    if (files.empty() && !selection && !piped && !::isatty(STDIN_FILENO)) piped = true;

    std::vector<std::string> links;
    bool bad = false;
    for (const std::string& argument : files) {
        const FileArgument file = readFileArgument(argument);
        struct stat info {};
        if (::stat(file.path.c_str(), &info) != 0) {
            fail(argument + ": " + std::strerror(errno));
            // The loop goes on after a bad file, so one run reports them all.
            bad = true;
        } else if (S_ISDIR(info.st_mode)) {
            fail(argument + ": is a folder; give the files in it");
            bad = true;
        } else if (::access(file.path.c_str(), R_OK) != 0) {
            fail(argument + ": " + std::strerror(errno));
            bad = true;
        } else {
            links.push_back(openLink(absolute(file.path), file.line));
        }
    }
    if (bad) return 1;
    // `links` holds only files at this point, so `--wait` with just `--selection` or piped text
    // ends here, before any input is read.
    if (wait && links.empty()) {
        fail("--wait needs a file to wait for");
        return 1;
    }
    if (selection) links.push_back("qwtexteditor://selection");
    std::optional<std::string> pipedFile;
    // Done after the argument checks, so a wrong option or file leaves no temporary file behind.
    if (piped) {
        pipedFile = savePipedText();
        if (!pipedFile) return 1;
        links.push_back(newLink(*pipedFile));
    }
    if (wait) links.insert(links.begin(), "qwtexteditor://wait");

    // Asked before connecting: without a folder every attempt gives -1, and the editor would be
    // started and waited for in vain.
    if (instance::privateFolder().empty()) {
        fail("no folder only you can reach was found for the editor's socket (XDG_RUNTIME_DIR, ~/.cache or " +
             std::string(pipeFolder()) + ")");
        if (pipedFile) ::unlink(pipedFile->c_str());
        return 2;
    }
    int fd = connectToEditor();
    if (fd < 0) {
        if (!startEditor()) {
            if (pipedFile) ::unlink(pipedFile->c_str());
            return 2;
        }
        // The editor takes requests once it listens; give it time to start.
        for (int tries = 0; fd < 0 && tries < 600; ++tries) {
            ::usleep(50 * 1000);
            // Up to 600 tries 50 ms apart allow roughly 30 seconds; the loop ends at the first
            // connection.
            fd = connectToEditor();
        }
        if (fd < 0) {
            fail("the editor did not start in time");
            if (pipedFile) ::unlink(pipedFile->c_str());
            return 2;
        }
    }
    // All links travel in one frame. `qwed -w a.txt` run in /tmp sends two strings: the wait link,
    // then the link opening /tmp/a.txt.
    const std::string frame = requestFrame(links);
    char reply = 0;
    // An editor that is still starting answers once its window is built.
    if (!writeAll(fd, frame.data(), frame.size()) || !readReply(fd, 60000, &reply) || reply != '1') {
        // Reached by a failed write, a closed connection, 60 seconds of silence or any byte but
        // '1'.
        fail("the editor did not take the request");
        ::close(fd);
        if (pipedFile) ::unlink(pipedFile->c_str());
        return 2;
    }
    if (wait) {
        // The editor writes again (or goes away) once the documents are closed.
        readReply(fd, -1, &reply);
    }
    ::close(fd);
    // The result of the second read is ignored, so an editor that quits while being waited for
    // still gives 0.
    return 0;
}
