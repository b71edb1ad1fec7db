// How a relaunched editor finds the one it waits for, and how it tells that
// one has ended.
#include "updates/Relaunch.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qwed::test {
namespace {

TEST(Relaunch, TheWaitArgumentRoundTripsAndNothingElseIsTakenForIt) {
    // Writer and reader of the argument must agree on its spelling, or the new process would not
    // know whom to wait for.
    EXPECT_EQ(Relaunch::waitedFor(Relaunch::waitArguments(4242)), 4242);
    struct Case {
        const char* name;
        QStringList arguments;
        std::optional<qint64> expected;
    };
    // The option may stand anywhere before a double dash, and its value must be a positive number.
    const Case cases[] = {
        {"among files", {"a.txt", "--relaunch-after=17", "b.txt"}, 17},
        {"no such option", {"a.txt", "--relaunch"}, std::nullopt},
        {"not a number", {"--relaunch-after=x17"}, std::nullopt},
        {"not a process", {"--relaunch-after=0"}, std::nullopt},
        {"negative", {"--relaunch-after=-5"}, std::nullopt},
        {"after the double dash it is a file", {"--", "--relaunch-after=17"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Relaunch::waitedFor(c.arguments), c.expected);
    }
}

TEST(Relaunch, RunningEndedAndUncollectedProcesses) {
    EXPECT_FALSE(Relaunch::hasEnded(QCoreApplication::applicationPid()));
    // With a zero timeout this is a single look at a process sure to be running.
    EXPECT_FALSE(Relaunch::waitForEnd(QCoreApplication::applicationPid(), std::chrono::milliseconds(0)));

    QProcess finished;
    finished.start(QStringLiteral("true"));
    ASSERT_TRUE(finished.waitForStarted(10000));
    // Read before the process finishes, since QProcess reports 0 afterwards.
    const qint64 pid = finished.processId();
    ASSERT_TRUE(finished.waitForFinished(10000));
    EXPECT_TRUE(Relaunch::hasEnded(pid));

    // Ended, but its parent (this test) has not collected it yet.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Not exit(): the child must not run the test program's exit handlers or flush its copied
    // output buffers.
    if (child == 0) ::_exit(0);
    // Until waitpid the child is a zombie that still holds its process id, so merely asking
    // whether the id exists would use up the ten seconds and fail.
    EXPECT_TRUE(Relaunch::waitForEnd(child, std::chrono::seconds(10)));
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(Relaunch::hasEnded(child));
}

}  // namespace
}  // namespace qwed::test
