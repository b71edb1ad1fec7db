// The outside checkers: finding the tools, running the real python3, php and
// node, and what every run leaves behind (nothing), with small tools of the
// tests' own for the failures.
#include "documents/TextDocument.h"
#include "syntax/SyntaxCheck.h"
#include "syntaxcheck/ExternalChecker.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

namespace qwed {
namespace {

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace std::chrono_literals;

// Passed to python3 after -c, in the QString form that run takes its arguments in. The path of the
// file to check follows it as the last argument.
const QString pythonScript = fromU16(SyntaxCheck::pythonScript);

// Gives each test two private folders: one for scripts that stand in for checkers, one that takes
// the place of XDG_RUNTIME_DIR. Tool folders and time limit are static settings of
// ExternalChecker, so whatever a test sets would carry over to the next one in this process if
// TearDown did not undo it.
class ExternalCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tools.isValid() && runtime.isValid());
        // Every run's folder lands where the test can see that it is gone.
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    void TearDown() override {
        // No value means the built-in setting again; the first test below reads that default list
        // of folders.
        ExternalChecker::setToolFolders(std::nullopt);
        ExternalChecker::setTimeLimit(std::nullopt);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }

    // A shell script named `name` in the test's tool folder.
    QString tool(const QString& name, const QByteArray& body, QFile::Permissions permissions = QFile::ExeOwner | QFile::ReadOwner) {
        const QString path = tools.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        // Closing comes before any run: it flushes the script to disk, and Linux refuses to
        // execute a file that is still open for writing.
        file.close();
        file.setPermissions(permissions);
        return path;
    }
    // Replaces the standard folders instead of adding to them, so an installed python3 or php is
    // out of reach and only scripts made by tool() can be found.
    void useTestTools() { ExternalChecker::setToolFolders(QStringList{tools.path()}); }

    // Keeps the event loop turning until the coroutine ends, so test bodies read as plain
    // sequential code. No value means that the run failed or the tool was not found; an empty
    // string would be a run without output.
    std::optional<QString> run(const QString& name, const QStringList& arguments, const QString& text, const QString& ext,
                               const QString& shownName = QStringLiteral("doc")) {
        return QCoro::waitFor(ExternalChecker::run(name, arguments, text, ext, shownName));
    }

    // Hidden is included so that a folder whose name starts with a dot would be noticed too.
    QStringList leftovers() const { return QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    QTemporaryDir tools, runtime;
    QByteArray savedRuntime;
};

TEST_F(ExternalCheckerTest, ToolFoldersPutTheUsersOwnInstallationFirst) {
    // The order matters because find takes the first match: a python3 from Homebrew wins over the
    // one in /usr/bin.
    EXPECT_EQ(ExternalChecker::toolFolders(),
              (QStringList{"/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", "/usr/bin"}));
    // The standard folders hold the real checkers on a machine set up by the README.
    for (const char* name : {"python3", "php", "node"})
        EXPECT_TRUE(ExternalChecker::find(QLatin1String(name))) << name << " is not installed";
}

TEST_F(ExternalCheckerTest, FindTakesTheFirstExecutableFileInFolderOrder) {
    QTemporaryDir first, second, third;
    // The execute bit is the one difference between a file that counts as a tool and one that is
    // passed over; the content is the same for both.
    auto make = [](const QTemporaryDir& dir, const char* name, bool executable) {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    };
    make(first, "plain", false);   // not executable: passed over
    make(second, "plain", true);
    make(third, "plain", true);
    make(second, "late", false);
    make(third, "late", true);
    QDir(first.path()).mkdir(QStringLiteral("folder"));  // a folder is no tool
    make(third, "folder", true);
    make(first, "early", true);
    make(third, "early", true);
    ExternalChecker::setToolFolders(QStringList{first.path(), second.path(), third.path()});

    struct Case {
        const char* name;
        std::optional<QString> expected;
    };
    // Traced for "late": the first folder has no such file, the second has one without the execute
    // bit, so the third folder's file is the answer. "early" is executable in the first and third
    // folders, and the first wins.
    const Case cases[] = {
        {"plain", second.filePath("plain")},
        {"late", third.filePath("late")},
        {"folder", third.filePath("folder")},
        {"early", first.filePath("early")},
        {"missing", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ExternalChecker::find(QLatin1String(c.name)), c.expected) << c.name;
}

TEST_F(ExternalCheckerTest, MissingToolGivesNoValueAndMakesNoFolder) {
    // The tool folder is still empty here, so the lookup fails even on a machine with python3
    // installed.
    useTestTools();
    EXPECT_EQ(run("python3", {"-I", "-c", pythonScript}, "x = 1\n", "py"), std::nullopt);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

// The real tools, each on a file with one known error and on a clean one.
TEST_F(ExternalCheckerTest, RealCheckersFindTheirErrorAndPassCleanFiles) {
    struct Case {
        const char* name;
        QString tool;
        QStringList arguments;
        QString ext, text;
        std::vector<CheckIssue> (*reader)(std::u16string_view);
        std::int64_t line, column;  // 0: the file is clean
    };
    const Case cases[] = {
        {"python error", "python3", {"-I", "-c", pythonScript}, "py", "x = 1\nif x\n    pass\n", &SyntaxCheck::parsePython, 2, 5},
        {"python clean", "python3", {"-I", "-c", pythonScript}, "py", "x = 1\nif x:\n    pass\n", &SyntaxCheck::parsePython, 0, 0},
        {"php error", "php", {"-l"}, "php", "<?php\n$a = 1;\necho $a\n$b = 2;\n", &SyntaxCheck::parsePHP, 4, 1},
        {"php clean", "php", {"-l"}, "php", "<?php\necho 1;\n", &SyntaxCheck::parsePHP, 0, 0},
        {"node error", "node", {"--check"}, "js", "let a = 1;\nlet b = ;\n", &SyntaxCheck::parseNode, 2, 9},
        {"node clean", "node", {"--check"}, "js", "let a = 1;\n", &SyntaxCheck::parseNode, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<QString> output = run(c.tool, c.arguments, c.text, c.ext, "index." + c.ext);
        // Has to be an ASSERT, since the output is dereferenced from here on.
        ASSERT_TRUE(output) << c.name;
        // The private folder's path must not reach the user; run puts the shown name, such as
        // "index.py", in its place.
        EXPECT_FALSE(output->contains(runtime.path())) << c.name << ": " << output->toStdString();
        const std::vector<CheckIssue> issues = c.reader(output->toStdU16String());
        if (c.line == 0) {
            EXPECT_TRUE(issues.empty()) << c.name << ": " << output->toStdString();
            continue;
        }
        ASSERT_FALSE(issues.empty()) << c.name << ": " << output->toStdString();
        // Just the first issue is compared, because a tool may report one mistake more than once.
        EXPECT_EQ(issues.front().line, c.line) << c.name;
        EXPECT_EQ(issues.front().column, c.column) << c.name;
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

TEST_F(ExternalCheckerTest, OutputNamesTheDocumentInsteadOfTheTemporaryFile) {
    const std::optional<QString> clean = run("php", {"-l"}, "<?php\necho 1;\n", "php", "index.php");
    ASSERT_TRUE(clean);
    // Trimmed because only the sentence matters here, not the line breaks that php prints around
    // it.
    EXPECT_EQ(clean->trimmed(), "No syntax errors detected in index.php");

    const std::optional<QString> broken = run("php", {"-l"}, "<?php\necho 1\necho 2;\n", "php", "index.php");
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->contains(" in index.php on line 3")) << broken->toStdString();
    EXPECT_FALSE(broken->contains("check.php")) << broken->toStdString();
}

// What the tool sees: the text's exact UTF-8 bytes, in a user-only folder
// that is also its working folder, with nothing on standard input.
TEST_F(ExternalCheckerTest, TheToolGetsTheTextAsUtf8InAUserOnlyFolder) {
    // Each line the script prints answers one question about its surroundings. It saves $1 before
    // "set --" replaces the arguments with the file alone. The cat returns only at the end of its
    // input, so a standard input left open would keep the script waiting there instead of printing
    // "empty input".
    tool("show", "#!/bin/sh\n"
                 "for f; do :; done\n"  // the last argument
                 "first=$1\n"
                 "set -- \"$f\"\n"
                 "dir=$(dirname \"$1\")\n"
                 "echo \"mode $(stat -c %a \"$dir\") $(stat -c %a \"$1\")\"\n"
                 "[ \"$(pwd)\" = \"$dir\" ] && echo 'runs inside'\n"
                 "basename \"$dir\" | grep -Eq '^QWED-check-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$' && echo 'named'\n"
                 "echo \"file $(basename \"$1\")\"\n"
                 "echo \"first $first, file $1\"\n"
                 "cat > /dev/null && echo 'empty input'\n"
                 "od -An -tx1 -v \"$1\" | tr -d ' \\n'\n");
    useTestTools();
    // Mixes characters of two, three and four UTF-8 bytes with a CRLF, a tab and a no-break space,
    // so that any conversion of line ends or spaces on the way to the file would change the bytes.
    const QString text = QStringLiteral("caf\u00E9 \u6F22\u5B57 \U0001F600\r\n\t\u00A0end");
    const std::optional<QString> output = run("show", {"-x"}, text, "py", "doc.py");
    ASSERT_TRUE(output);
    const QStringList lines = output->split(u'\n');
    // Six echoed lines and the hex dump. tr removes the line breaks of the dump, so split yields
    // no empty eighth piece. A condition that fails in the script prints nothing and makes the
    // count too small.
    ASSERT_EQ(lines.size(), 7) << output->toStdString();
    EXPECT_EQ(lines[0], "mode 700 600");
    EXPECT_EQ(lines[1], "runs inside");
    EXPECT_EQ(lines[2], "named");
    // The bare name survives while the full path two lines further on turns into "doc.py": the
    // replacement works on the whole path, not on the file name.
    EXPECT_EQ(lines[3], "file check.py");
    EXPECT_EQ(lines[4], "first -x, file doc.py");  // the tool's own arguments first, the file last
    EXPECT_EQ(lines[5], "empty input");
    EXPECT_EQ(lines[6], QString::fromLatin1(text.toUtf8().toHex()));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

// Checkers report a syntax error through a non-zero exit status, so status 3 must still give a
// value, with the text of both streams in it.
TEST_F(ExternalCheckerTest, ErrorStatusAndStandardErrorAreANormalRun) {
    tool("fails", "#!/bin/sh\necho out\necho err >&2\nexit 3\n");
    useTestTools();
    const std::optional<QString> output = run("fails", {}, "x", "js");
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, "out\nerr\n");
}

// The failures all give no value and leave no folder and no process behind.
TEST_F(ExternalCheckerTest, FailedRunsGiveNoValueAndLeaveNothingBehind) {
    // The scripts write down their process numbers here because their output is lost when a run
    // gives no value. "chatters" can record its own number before exec, as yes then takes over the
    // same process. "hangs" ignores TERM, so it takes a stronger signal to end it.
    const QString pidFile = tools.filePath("pids");
    qputenv("QWED_TEST_PIDS", pidFile.toUtf8());
    // Forks a child that would outlive it, then hangs.
    tool("hangs", "#!/bin/sh\nsleep 300 &\necho $! >> \"$QWED_TEST_PIDS\"\necho $$ >> \"$QWED_TEST_PIDS\"\n"
                  "trap '' TERM\nwhile :; do sleep 1; done\n");
    // Never stops printing.
    tool("chatters", "#!/bin/sh\necho $$ >> \"$QWED_TEST_PIDS\"\nexec yes 'a long line of output that never ends'\n");
    // Executable, but no program.
    static const char garbage[] = "\x7F" "ELF\x02\x01\x01 not really a program";
    // The literal is split after \x7F because the hex escape would otherwise swallow the E of ELF.
    // One is taken off sizeof for the closing null character.
    tool("garbage", QByteArray(garbage, sizeof garbage - 1));
    // Dies from a signal after printing, and the partial text must not pass for a result.
    tool("killed", "#!/bin/sh\necho partial\nkill -9 $$\n");
    // Starts a child in a session (and group) of its own, then hangs.
    tool("escapes", "#!/bin/sh\nsetsid sleep 300 &\necho $! >> \"$QWED_TEST_PIDS\"\n"
                    "while :; do sleep 1; done\n");
    // Ends at once, leaving such a child behind.
    tool("abandons", "#!/bin/sh\nsetsid sleep 300 &\necho $! >> \"$QWED_TEST_PIDS\"\necho done\n");
    useTestTools();
    // "hangs" and "escapes" loop forever, so this limit is what ends them. It is far below the 300
    // seconds their children would sleep, so those cannot be gone merely by having finished.
    ExternalChecker::setTimeLimit(1500ms);

    for (const char* name : {"hangs", "chatters", "garbage", "killed", "escapes", "abandons"}) {
        // Without this the numbers of the previous tool would be read again. "garbage" and
        // "killed" record none, so opening the file fails for them and the loop moves on.
        QFile::remove(pidFile);
        const auto output = run(QLatin1String(name), {}, "text", "py");
        // The one tool here that ends normally, so its output counts; its child in a session of
        // its own must be gone all the same.
        if (std::string_view(name) == "abandons")
            EXPECT_EQ(output, QStringLiteral("done\n"));
        else
            EXPECT_EQ(output, std::nullopt) << name;
        EXPECT_TRUE(leftovers().isEmpty()) << name << ": " << leftovers().join(", ").toStdString();
        QFile pids(pidFile);
        if (!pids.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : pids.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const pid_t pid = line.toInt();
            // Reaped by now, or at most a zombie waiting for init.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                // In /proc/<pid>/stat the state letter follows the command name in parentheses, so
                // ") Z " marks a zombie. Polling allows for the moment between the kill and the
                // reaping.
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
            }, 5000)) << name << ": process " << pid << " is still running";
        }
    }
}

TEST_F(ExternalCheckerTest, LargeOutputBelowTheLimitComesBackWhole) {
    // Three million bytes are far more than a Linux pipe holds, so the output has to be read while
    // the tool is still writing, or the tool would block. Each x is one byte and one UTF-16 unit,
    // so the size can be compared directly.
    tool("prints", "#!/bin/sh\nhead -c 3000000 /dev/zero | tr '\\0' 'x'\n");
    useTestTools();
    const std::optional<QString> output = run("prints", {}, "", "js");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->size(), 3000000);
}

}  // namespace
}  // namespace qwed
