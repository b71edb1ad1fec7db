/*
 * Checks how the `qwed` command is linked into a folder, found again and removed, with and without
 * a privileged command. The fixture builds a small file tree in a temporary folder and replaces
 * the tool's locations, its writability test and its privileged runner with its own. Install and
 * uninstall are coroutines, so tests pass them through run(), which waits for the end and returns
 * the error, if one was thrown. The replacements are static state of CommandLineTool, so TearDown
 * takes them out again.
 */
#include "integration/CommandLineTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoroTask>
#include <gtest/gtest.h>

namespace qwed {
namespace {

// The privileged run, played by a plain shell: the command line is executed
// for real, so its quoting is what is tested.
QCoro::Task<CommandLineTool::AdminResult> runInShell(QStringList* seen, QString commandLine) {
    // The line is recorded before it runs, so a command that fails is counted too.
    seen->append(commandLine);
    QProcess shell;
    // The whole line goes in as a single -c argument, which leaves splitting and unquoting to sh.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
    shell.waitForFinished();
    co_return CommandLineTool::AdminResult{true, shell.exitCode(), QString::fromLocal8Bit(shell.readAllStandardError())};
}

// Gives an empty string for a missing path or a regular file, so comparing with shipped_ also
// proves that a link is there. A link whose target is gone still counts as a link.
QString destination(const QString& link) { return QFileInfo(link).isSymLink() ? QFile::symLinkTarget(link) : QString(); }

class CommandLineToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // A bundle folder whose name holds both kinds of quote and a dollar sign.
        bundle_ = root_.filePath(QStringLiteral("Apps/Quill 'wen' \"x\" $HOME"));
        QDir().mkpath(bundle_);
        shipped_ = bundle_ + QStringLiteral("/qwed");
        QFile tool(shipped_);
        // Opening for writing is enough to create the file; it stays empty because no test runs
        // it.
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // Neither of these folders is created here. Tests that need one make it themselves, the
        // others check that installing does.
        system_ = root_.filePath(QStringLiteral("usr/local/bin/qwed"));
        user_ = root_.filePath(QStringLiteral("home/.local/bin/qwed"));
        use(/*systemWritable=*/true);
        // The runner holds a pointer into this fixture, so it must not outlive the test. The line
        // is passed by value because a coroutine keeps its own copy of such a parameter.
        CommandLineTool::setAdminRunnerForTesting(
            [this](QString line) { return runInShell(&adminLines_, std::move(line)); });
    }
    void TearDown() override {
        CommandLineTool::setLocationsForTesting({});
        CommandLineTool::setAdminRunnerForTesting({});
    }
    // By default the search path is an empty list, so the user's folder isn't on it and the
    // system's folder is chosen. Writability is answered by a lambda and not by real permissions,
    // so the result doesn't depend on who runs the tests.
    void use(bool systemWritable, std::optional<QStringList> searchPath = QStringList{}) {
        const QString systemFolder = QFileInfo(system_).absolutePath();
        // The system link comes before the user's, and installedPath() is expected to prefer that
        // order. The lambda copies what it captures since it is called after use() has returned.
        CommandLineTool::setLocationsForTesting(
            {{system_, user_}, shipped_,
             [systemWritable, systemFolder](const QString& folder) { return folder != systemFolder || systemWritable; },
             searchPath});
    }
    // QCoro::waitFor never returns from a task that throws, so the error is
    // caught inside a coroutine and handed back.
    static QCoro::Task<std::optional<CommandLineToolError>> attempt(QCoro::Task<void> task) {
        try {
            co_await std::move(task);
        } catch (const CommandLineToolError& error) {
            co_return error;
        }
        // An empty result means the task ended normally. An exception of another type isn't caught
        // here.
        co_return std::nullopt;
    }
    std::optional<CommandLineToolError> run(QCoro::Task<void> task) { return QCoro::waitFor(attempt(std::move(task))); }

    QTemporaryDir root_;
    QString bundle_, shipped_, system_, user_;
    QStringList adminLines_;
};

TEST_F(CommandLineToolTest, InstalledPathIsOnlyALinkToTheShippedCommand) {
    EXPECT_EQ(CommandLineTool::installedPath(), std::nullopt);
    QDir().mkpath(QFileInfo(system_).absolutePath());
    QDir().mkpath(QFileInfo(user_).absolutePath());
    {
        QFile regular(system_);
        ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(CommandLineTool::installedPath(), std::nullopt) << "a regular file";
    QFile::remove(system_);
    // The target doesn't exist, so this is a dangling link; being a link is not enough, it must
    // lead to shipped_.
    ASSERT_TRUE(QFile::link(root_.filePath(QStringLiteral("other/qwed")), system_));
    EXPECT_EQ(CommandLineTool::installedPath(), std::nullopt) << "a link to another copy";
    // The foreign link still occupies the first candidate, so the search has to go on past it to
    // find this one.
    ASSERT_TRUE(QFile::link(shipped_, user_));
    EXPECT_EQ(CommandLineTool::installedPath(), user_) << "the second candidate";
    QFile::remove(system_);
    ASSERT_TRUE(QFile::link(shipped_, system_));
    EXPECT_EQ(CommandLineTool::installedPath(), system_) << "the first wins";
}

TEST_F(CommandLineToolTest, WritableFolderIsLinkedDirectlyReplacingWhatIsThere) {
    QDir().mkpath(QFileInfo(system_).absolutePath());
    {
        QFile old(system_);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(run(CommandLineTool::install()), std::nullopt);
    // A writable folder must not lead to a password prompt, so no privileged line may have been
    // recorded.
    EXPECT_TRUE(adminLines_.isEmpty());
    EXPECT_EQ(destination(system_), shipped_);
    EXPECT_EQ(CommandLineTool::installedPath(), system_);
    run(CommandLineTool::uninstall());
    EXPECT_FALSE(QFileInfo(system_).isSymLink());
    EXPECT_EQ(CommandLineTool::installedPath(), std::nullopt);
}

TEST_F(CommandLineToolTest, UnwritableMissingFolderTakesOnePrivilegedCommandBothWays) {
    use(/*systemWritable=*/false);
    run(CommandLineTool::install());
    // Making the folder and linking share one line, as each privileged run could ask for the
    // password again.
    ASSERT_EQ(adminLines_.size(), 1);
    EXPECT_TRUE(adminLines_.first().startsWith(QStringLiteral("mkdir -p -- '"))) << adminLines_.first().toStdString();
    // The link is really there because runInShell executed the line, which also proves that the
    // quoted paths survived the shell.
    EXPECT_EQ(destination(system_), shipped_);
    EXPECT_EQ(CommandLineTool::installedPath(), system_);

    run(CommandLineTool::uninstall());
    ASSERT_EQ(adminLines_.size(), 2);
    EXPECT_TRUE(adminLines_.last().startsWith(QStringLiteral("rm -f -- '")));
    EXPECT_FALSE(QFileInfo(system_).isSymLink());
    run(CommandLineTool::uninstall());  // nothing installed: nothing to run
    EXPECT_EQ(adminLines_.size(), 2);
}

TEST_F(CommandLineToolTest, PrivilegedFailuresAndACancelledPrompt) {
    use(/*systemWritable=*/false);
    struct Case {
        const char* name;
        CommandLineTool::AdminResult result;
        bool cancelled;
    };
    const Case cases[] = {
        {"prompt dismissed", {true, 126, {}}, true},
        {"not authorised", {true, 127, QStringLiteral("Not authorized")}, false},
        {"command failed", {true, 1, QStringLiteral("ln: failed")}, false},
        {"pkexec missing", {false, -1, {}}, false},
    };
    for (const Case& c : cases) {
        // Capturing c by reference holds because run() finishes the task before the loop moves on
        // to the next case.
        CommandLineTool::setAdminRunnerForTesting([&c](QString) -> QCoro::Task<CommandLineTool::AdminResult> {
            co_return c.result;
        });
        const std::optional<CommandLineToolError> error = run(CommandLineTool::install());
        ASSERT_TRUE(error) << c.name << ": nothing thrown";
        EXPECT_EQ(error->cancelled(), c.cancelled) << c.name;
        // Domain and code are the same in every case, so cancelled() is what tells a dismissed
        // prompt from a real failure.
        EXPECT_EQ(error->domain(), QStringLiteral("QWED"));
        EXPECT_EQ(error->code(), 1);
        if (c.cancelled)
            EXPECT_TRUE(error->description().contains(QStringLiteral("cancel"), Qt::CaseInsensitive));
        else
            EXPECT_EQ(error->description(), QStringLiteral("The command couldn't be installed.")) << c.name;
        EXPECT_FALSE(QFileInfo(system_).isSymLink()) << c.name;
    }
}

// The user's own folder when it is on the search path (made if missing, no
// password); the system's otherwise, through the password prompt when it is
// not writable.
TEST_F(CommandLineToolTest, TheUsersFolderComesFirstWhenItIsOnTheSearchPath) {
    const QString userFolder = QFileInfo(user_).absolutePath(), systemFolder = QFileInfo(system_).absolutePath();
    struct Case {
        const char* name;
        QStringList searchPath;
        QString expectedLink;
        bool password;
    };
    // The user's folder is listed with a trailing slash, so a plain text comparison with the
    // folder name would miss it.
    const std::vector<Case> cases = {
        {"user folder on the path", {systemFolder, userFolder + "/"}, user_, false},
        {"user folder not on the path", {systemFolder, QStringLiteral("/usr/bin")}, system_, true},
        {"empty path", {}, system_, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The system folder is unwritable in each case, so the search path alone decides between a
        // direct link and the password.
        use(/*systemWritable=*/false, c.searchPath);
        // The uninstall at the end of the previous round may have recorded a line of its own.
        adminLines_.clear();
        EXPECT_EQ(CommandLineTool::linkPath(), c.expectedLink);
        EXPECT_EQ(CommandLineTool::linkNeedsPassword(), c.password);
        EXPECT_EQ(run(CommandLineTool::install()), std::nullopt);
        EXPECT_EQ(destination(c.expectedLink), shipped_);
        // What linkNeedsPassword() announced has to agree with what install() did: one privileged
        // line or none.
        EXPECT_EQ(adminLines_.size(), c.password ? 1 : 0);
        EXPECT_EQ(CommandLineTool::installedPath(), c.expectedLink);
        run(CommandLineTool::uninstall());
        EXPECT_EQ(CommandLineTool::installedPath(), std::nullopt);
    }
}

// A build folder on the search path holds the shipped command, but no
// package installed it: it is not reported as packaged.
TEST_F(CommandLineToolTest, ABuildFolderOnTheSearchPathIsNoPackage) {
    const QByteArray saved = qgetenv("PATH");
    // A lookup along PATH skips files that aren't executable, and without this bit the test would
    // pass for the wrong reason.
    QFile::setPermissions(shipped_, QFile::permissions(shipped_) | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(bundle_) + ":" + saved);
    const auto packaged = CommandLineTool::packagedPath();
    // PATH is put back before the check, so a failure can't leave the changed value to later
    // tests.
    qputenv("PATH", saved);
    EXPECT_EQ(packaged, std::nullopt);
}

TEST_F(CommandLineToolTest, APrivilegedCommandThatFailsHalfwayLinksNothing) {
    // A regular file stands where the folder should be made.
    QDir().mkpath(root_.filePath(QStringLiteral("usr/local")));
    // With a regular file named bin in the way, `mkdir -p` for usr/local/bin fails, and the link
    // step must not be reported as done.
    QFile blocker(root_.filePath(QStringLiteral("usr/local/bin")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    use(/*systemWritable=*/false);
    const std::optional<CommandLineToolError> error = run(CommandLineTool::install());
    ASSERT_TRUE(error);
    // The failure comes from the command itself, so it must not be taken for a dismissed prompt.
    EXPECT_FALSE(error->cancelled());
    EXPECT_FALSE(QFileInfo(system_).isSymLink());
}

}  // namespace
}  // namespace qwed
