/*
 * Exercises saving a file on a real file system, each test in a temporary folder of its own. An
 * ordinary file must be replaced whole, while a file with several hard links or another owner is
 * rewritten in place. A fault hook makes chosen steps of a write fail or kills the process there,
 * after which the old bytes must be back and no helper file left. The last tests cover the repair
 * that reads the record of an interrupted write. Tests that give up rights or die do so in a
 * forked child, whose exit status carries the verdict to the parent.
 */
#include "textfile/FileIO.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

namespace qwed {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The iterators work on raw bytes, so white space and zero bytes survive.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& s) {
    // Writes straight to the path, without FileIO, and closes the stream on return, so the bytes
    // are in the file before the next step of a test.
    std::ofstream out(p, std::ios::binary);
    out << s;
}

mode_t modeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Keeps the permission, set-id and sticky bits and drops the file type. stat follows links, so
    // for a link this is the mode of its target.
    return st.st_mode & 07777;
}

class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The process id and a random number keep test programs that run at the same time out of
        // each other's folders.
        dir_ = fs::temp_directory_path() / ("qwed-fileio-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The hook outlives the test that set it and would make the writes of later tests fail.
        FileIO::setFaultHook(nullptr);
        std::error_code ec;
        // Some tests take away the right to write to the folder, and without it nothing inside can
        // be deleted.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(dir_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // Names in the folder other than the expected ones (temporary files left behind).
    std::vector<std::string> strays(std::initializer_list<std::string> expected) const {
        // Looks at the top level of the folder only, hidden names included; what lies in
        // subfolders is not seen.
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
        }
        return out;
    }
    fs::path dir_;
};

TEST_F(FileIOTest, CreatesANewFileWithDefaultPermissions) {
    const fs::path file = dir_ / "new.txt";
    FileIO::write("hello", file);
    EXPECT_EQ(readFile(file), "hello");
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // new file must have mode 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(modeOf(file), 0666 & ~mask);
    EXPECT_TRUE(strays({"new.txt"}).empty());
}

TEST_F(FileIOTest, KeepsPermissionsOfTheOldFile) {
    // 0444 shows that a file without write permission can still be saved: replacing it takes
    // rights on the folder, not on the file.
    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        // The mode is printed in decimal, so 0600 gives f384 and 0444 gives f292, the names listed
        // after the loop.
        const fs::path file = dir_ / ("f" + std::to_string(mode));
        writeFile(file, "old contents that are longer");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        FileIO::write("new", file);
        EXPECT_EQ(readFile(file), "new");
        EXPECT_EQ(modeOf(file), mode);
    }
    EXPECT_TRUE(strays({"f384", "f416", "f493", "f292"}).empty());
}

TEST_F(FileIOTest, ReplacesTheFileAtomically) {
    // The old inode is replaced, not rewritten: a reader holding it sees the old text.
    const fs::path file = dir_ / "a.txt";
    writeFile(file, "old");
    // Opened before the save but read only after it, so the bytes come from whichever inode the
    // stream holds.
    std::ifstream reader(file, std::ios::binary);
    FileIO::write("new text", file);
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "old");
    EXPECT_EQ(readFile(file), "new text");
}

TEST_F(FileIOTest, WritesThroughASymbolicLink) {
    fs::create_directories(dir_ / "real");
    const fs::path target = dir_ / "real" / "t.txt";
    writeFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const fs::path link = dir_ / "link.txt";
    // A relative link is resolved from the folder the link is in, not from the working directory.
    fs::create_symlink("real/t.txt", link);
    const fs::path link2 = dir_ / "link2.txt";
    fs::create_symlink(link, link2);  // a link to a link

    FileIO::write("through", link2);
    // is_symlink looks at the link itself; renaming a new file onto the link's own path would have
    // turned it into a plain file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(link2));
    EXPECT_EQ(readFile(target), "through");
    EXPECT_EQ(modeOf(target), 0640);
    EXPECT_TRUE(strays({"real", "link.txt", "link2.txt"}).empty());

    // A dangling link creates the file it names.
    const fs::path dangling = dir_ / "dangling";
    // The folder it points into exists, only the file does not.
    fs::create_symlink("real/created.txt", dangling);
    FileIO::write("made", dangling);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readFile(dir_ / "real" / "created.txt"), "made");
}

TEST_F(FileIOTest, RewritesAHardLinkedFileInPlace) {
    const fs::path a = dir_ / "a.txt";
    const fs::path b = dir_ / "b.txt";
    // The old text is longer, so a rewrite that did not cut the file to its new length would leave
    // a tail behind.
    writeFile(a, "old text, longer than the new one");
    fs::create_hard_link(a, b);
    FileIO::write("shared", a);
    EXPECT_EQ(readFile(a), "shared");
    EXPECT_EQ(readFile(b), "shared");
    // Replacing the file by a rename would have left b.txt with the old text and both counts at 1.
    EXPECT_EQ(fs::hard_link_count(a), 2u);
    EXPECT_TRUE(strays({"a.txt", "b.txt"}).empty());
}

TEST_F(FileIOTest, FailedInPlaceRewriteRestoresTheOldBytes) {
    const fs::path a = dir_ / "a.txt";
    const fs::path b = dir_ / "b.txt";
    writeFile(a, "original");
    fs::create_hard_link(a, b);
    // What the hook returns is the error to raise, and 0 lets the step go on. At the sync the 22
    // new bytes are already in place of the 8 old ones, so the restore has to bring back the
    // length as well as the contents. The hook is still set while that happens.
    FileIO::setFaultHook([](FileIO::Step step, const fs::path&) { return step == FileIO::Step::sync ? EIO : 0; });
    try {
        FileIO::write("replacement that fails", a);
        ADD_FAILURE() << "no error";
    } catch (const FileIOError& e) {
        EXPECT_EQ(e.code().value(), EIO);
    }
    EXPECT_EQ(readFile(a), "original");
    EXPECT_EQ(readFile(b), "original");
    EXPECT_TRUE(strays({"a.txt", "b.txt"}).empty());
}

// Root writes anywhere, so as root the write runs in a child process that has
// given up its rights (as "nobody").
TEST_F(FileIOTest, ReadOnlyFolderFailsWithTheSystemMessageAndKeepsTheFile) {
    const fs::path file = dir_ / "locked.txt";
    writeFile(file, "keep me");
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        // The child must own the folder and the file, so that the mode set below is the only thing
        // in its way.
        ASSERT_EQ(::chown(dir_.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
    }
    // Files in the folder can still be read, but none can be created, renamed or removed.
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    // Returns "" for exactly the expected error and otherwise what was different. A string works
    // on both sides of the fork, whereas a failed expectation in the child would never reach the
    // parent's results.
    auto attempt = [&]() -> std::string {
        try {
            FileIO::write("lost", file);
            return "no error";
        } catch (const FileIOError& e) {
            if (e.code().value() != EACCES) return "error " + std::to_string(e.code().value());
            if (std::string(e.what()) != std::strerror(EACCES)) return std::string("message ") + e.what();
            // The error must name the file the caller asked for, not a temporary file beside it.
            if (e.path() != file) return "path " + e.path().string();
            return "";
        }
    };
    if (root) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, since after setuid the process no longer has the right to
            // change it. Exit code 3 means the rights could not be given up, 1 that the write went
            // otherwise than expected. _exit skips destructors and exit handlers, which belong to
            // the parent.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
            ::_exit(attempt().empty() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        EXPECT_EQ(attempt(), "");
    }
    ::chmod(dir_.c_str(), 0755);
    EXPECT_EQ(readFile(file), "keep me");
    EXPECT_TRUE(strays({"locked.txt"}).empty());
}

// A file of another owner that we may write: a new file would be ours, so it
// is rewritten in place and keeps its owner. Needs root to set the scene.
TEST_F(FileIOTest, FileOfAnotherOwnerIsRewrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
    const fs::path file = dir_ / "theirs.txt";
    writeFile(file, "their old text");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    // Anyone may create and rename files here, so the owner is kept because the write chose to
    // rewrite in place, not because it had no other way.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    const uid_t nobody = 65534;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
        try {
            FileIO::write("new", file);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Root made the file, so its owner is still 0 although the child wrote as another user.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(readFile(file), "new");
    EXPECT_TRUE(strays({"theirs.txt"}).empty());
}

TEST_F(FileIOTest, EveryInjectedFailureLeavesTheOldFileAndNoTemporaryFile) {
    // Static, so that the hook below can read it without capturing anything.
    static FileIO::Step failAt;
    const FileIO::Step steps[] = {FileIO::Step::open, FileIO::Step::write, FileIO::Step::metadata,
                                  FileIO::Step::sync, FileIO::Step::rename};
    const fs::path file = dir_ / "doc.txt";
    writeFile(file, "precious");
    // An unusual mode, which a file recreated with default permissions would not have.
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    for (FileIO::Step step : steps) {
        failAt = step;
        FileIO::setFaultHook([](FileIO::Step s, const fs::path&) { return s == failAt ? ENOSPC : 0; });
        try {
            FileIO::write("replacement", file);
            ADD_FAILURE() << "no error at step " << static_cast<int>(step);
        } catch (const FileIOError& e) {
            EXPECT_EQ(e.code().value(), ENOSPC);
            // The message is the system's own text, with nothing added before or after it.
            EXPECT_STREQ(e.what(), std::strerror(ENOSPC));
        }
        EXPECT_EQ(readFile(file), "precious");
        EXPECT_EQ(modeOf(file), 0604);
        EXPECT_TRUE(strays({"doc.txt"}).empty()) << static_cast<int>(step);
    }
    // The same write succeeds once the hook is gone, so the failures above came from the hook
    // alone.
    FileIO::setFaultHook(nullptr);
    FileIO::write("replacement", file);
    EXPECT_EQ(readFile(file), "replacement");
}

TEST_F(FileIOTest, RefusesFoldersAndMissingParents) {
    fs::create_directories(dir_ / "sub");
    EXPECT_THROW(FileIO::write("x", dir_ / "sub"), FileIOError);
    try {
        // The missing folder is not created on the way; the write fails with the system's own
        // error.
        FileIO::write("x", dir_ / "missing" / "f.txt");
        ADD_FAILURE();
    } catch (const FileIOError& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

TEST_F(FileIOTest, EmptyAndLargeContents) {
    const fs::path file = dir_ / "f.bin";
    writeFile(file, "something");
    FileIO::write("", file);
    EXPECT_EQ(readFile(file), "");
    std::string big(8u << 20, '\0');
    // As 131 is odd, the low byte runs through all 256 values before it repeats, zero and newline
    // among them.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
    FileIO::write(big, file);
    EXPECT_EQ(readFile(file), big);
}


// A save killed at any moment is put right by the next launch's repair: a
// hard-linked file (rewritten in place) holds its old or its new bytes whole
// in both links, and nothing the write made beside it stays.
TEST_F(FileIOTest, AWriteKilledAtAnyMomentIsRepairedFromItsRecord) {
    enum class Kill { asTheRewriteBegins, halfway, beforeTheSync, beforeTheRename };
    struct Case {
        const char* name;
        Kill kill;
        bool linked;
        bool newBytesStay;
        FileIO::Repair::Kind repair;
    };
    // The rewrite in place ends in three ways: not begun, so only the helper file goes; torn, so
    // the old bytes return; complete, so the new bytes stay. The last case has no second link and
    // takes the path with a temporary file and a rename.
    const std::vector<Case> cases{
        {"as the rewrite begins", Kill::asTheRewriteBegins, true, false, FileIO::Repair::Kind::temporaryRemoved},
        {"half-way through the rewrite", Kill::halfway, true, false, FileIO::Repair::Kind::oldBytesRestored},
        {"after the last byte, before the sync", Kill::beforeTheSync, true, true, FileIO::Repair::Kind::rewriteFinished},
        {"before the temporary file replaces it", Kill::beforeTheRename, false, false,
         FileIO::Repair::Kind::temporaryRemoved},
    };
    const fs::path records = dir_ / "records";
    const fs::path a = dir_ / "a.txt";
    const fs::path b = dir_ / "b.txt";
    // The sizes lie on either side of the 4 MiB limit set below: the 3 MiB of old bytes can be
    // copied in full, while the 5 MiB of new ones are cut off.
    const std::string oldBytes(3u << 20, 'o');
    std::string newBytes(5u << 20, 'n');
    for (size_t i = 0; i < newBytes.size(); i += 4096) newBytes[i] = '\n';
    static Kill kill;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names go, so that each round starts from fresh files and no link made by the round
        // before.
        fs::remove(a);
        fs::remove(b);
        writeFile(a, oldBytes);
        if (c.linked) fs::create_hard_link(a, b);
        kill = c.kill;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set in the child only; the parent's settings stay as they were.
            FileIO::setRecordFolder(records);
            // SIGKILL cannot be caught, so no destructor or handler gets to tidy up, just as in a
            // real kill.
            FileIO::setFaultHook([](FileIO::Step step, const fs::path&) {
                if ((step == FileIO::Step::write && kill == Kill::asTheRewriteBegins) ||
                    (step == FileIO::Step::sync && kill == Kill::beforeTheSync) ||
                    (step == FileIO::Step::rename && kill == Kill::beforeTheRename))
                    ::raise(SIGKILL);
                return 0;
            });
            if (kill == Kill::halfway) {
                // The system ends the process in the middle of the rewrite's
                // bytes, once the file reaches this size.
                ::signal(SIGXFSZ, SIG_DFL);
                // The default action of SIGXFSZ writes a core dump, which a limit of 0 prevents.
                struct rlimit core {0, 0};
                ::setrlimit(RLIMIT_CORE, &core);
                struct rlimit size {rlim_t(4u << 20), rlim_t(4u << 20)};
                ::setrlimit(RLIMIT_FSIZE, &size);
            }
            try {
                FileIO::write(newBytes, a);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        // Waiting also frees the child's process id. Until then it would still name a process, and
        // the repair leaves the record of a running process alone.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not cut short";
        if (c.kill == Kill::halfway) {
            // Makes sure the limit struck inside the rewrite; if the file were whole, the case
            // would not test a torn one.
            const std::string torn = readFile(a);
            ASSERT_TRUE(torn != oldBytes && torn != newBytes) << "the kill did not tear the file";
        }

        const auto repairs = FileIO::repairInterrupted(records);
        ASSERT_EQ(repairs.size(), 1u);
        EXPECT_EQ(repairs[0].kind, c.repair);
        EXPECT_EQ(repairs[0].target, a);
        const std::string expected = c.newBytesStay ? newBytes : oldBytes;
        // Compared inside EXPECT_TRUE, so a failure does not print megabytes of text.
        EXPECT_TRUE(readFile(a) == expected);
        if (c.linked) EXPECT_TRUE(readFile(b) == expected);
        EXPECT_EQ(strays({"a.txt", "b.txt", "records"}), std::vector<std::string>{});
        // The record has to go with the repair, or the next launch would act on it again.
        EXPECT_TRUE(fs::is_empty(records));
        EXPECT_TRUE(FileIO::repairInterrupted(records).empty()) << "a second launch finds nothing left";
    }
}

// A record of a write still under way, or one that does not match what is
// on disk, makes the repair touch nothing.
TEST_F(FileIOTest, TheRepairLeavesAloneWhatItCannotVouchFor) {
    const fs::path records = dir_ / "records";
    fs::create_directories(records);
    const fs::path a = dir_ / "a.txt";
    const fs::path backup = dir_ / ".a.txt.qwed-backup-ABCDEF";
    writeFile(a, "torn text");
    writeFile(backup, "not what the record says");
    // In hex, a path with spaces or line breaks cannot upset the line-based record; a slash
    // becomes 2f. The unsigned char keeps bytes from 80 up from being sign-extended by %02x.
    auto hex = [](const std::string& s) {
        std::string out;
        char buf[3];
        for (unsigned char ch : s) {
            std::snprintf(buf, sizeof buf, "%02x", ch);
            out += buf;
        }
        return out;
    };
    // The same for both rounds, so the process id decides which reason for holding back is tested.
    const std::string body = "kind rewrite\ntarget " + hex(a.string()) + "\nside " + hex(backup.string()) +
                             "\nnew 5 1\nold 8 2\n";
    struct Case {
        const char* name;
        std::string pid;
    };
    // The test's own id surely belongs to a running process, while 999999999 is above any id that
    // Linux gives out.
    for (const Case& c : {Case{"a running process's", std::to_string(::getpid())},
                          Case{"a finished process's, with a backup that does not match", "999999999"}}) {
        SCOPED_TRACE(c.name);
        writeFile(records / "write-000001", "pid " + c.pid + "\n" + body);
        FileIO::repairInterrupted(records);
        EXPECT_EQ(readFile(a), "torn text");
        EXPECT_EQ(readFile(backup), "not what the record says");
        // The record itself must stay too, not only the two files it names.
        EXPECT_TRUE(fs::exists(records / "write-000001"));
    }
}

}  // namespace
}  // namespace qwed
