// `qwed` against an editor of the test's own, listening where `qwed` looks
// for it (the user's runtime folder, here one of the test's own).
#include "ScriptedPrompter.h"
#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "integration/WaitingRequest.h"
#include "session/Session.h"
#include "shell/AppDelegate.h"
#include "shell/SingleInstance.h"
#include "window/MainWindowController.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qwed {
namespace {

// Runs the editor inside the test process and qwed as a child process; the two meet through the
// runtime folder. Since the editor needs this thread's event loop, waiting for qwed must never
// block it.
class QwedCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the editor is built, so that it can't pick up or change the session of
        // whoever runs the tests.
        Session::setFolderForTesting(dir.filePath("Session"));
        tmp = dir.filePath("tmp");
        QDir().mkpath(tmp);
        // The editor takes piped text from the temporary folder it knows.
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.toUtf8());
        app = std::make_unique<AppDelegate>(QStringLiteral(QWED_EDITOR_DIR));
        runtime = dir.filePath("runtime");
        QDir().mkpath(runtime);
        // Access for the owner alone, as a real runtime folder has; mkpath() by itself leaves the
        // mode to the umask.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        instance = std::make_unique<SingleInstance>(runtime);
        // Both handlers are in place before listen(), so a request can't arrive with nobody to
        // take it.
        instance->onRequest = [this](const QList<QUrl>& urls) {
            app->openUrls(urls);
            app->reopen();
        };
        // A waiting qwed is let go through release, so the callback is handed on and not called
        // here.
        instance->onWait = [this](const QList<QUrl>& urls, std::function<void()> release) {
            WaitingRequest::start(app.get(), urls, std::move(release));
        };
        ASSERT_TRUE(instance->listen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->mainWindow()->bridge()->isReady(); }, 20000));
        QCoro::waitFor(app->finishLaunching());
        // The untitled document a launch makes when nothing is open.
        startCount = app->mainWindow()->documents().size();
    }
    void TearDown() override {
        // Goes before the editor because its handlers use app, which would be null if a request
        // came in between.
        instance.reset();
        app.reset();
        Session::setFolderForTesting(QString());
        qputenv("TMPDIR", previousTmp);
        // An unset variable reads as empty, and it is removed again here since setting it to an
        // empty value isn't the same.
        if (previousRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previousRuntime);
    }
    // Starts qwed; the test waits for it with finish().
    void start(QProcess& qwed, const QStringList& arguments, const QByteArray& input = {}, bool pipe = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp);
        env.insert("XDG_RUNTIME_DIR", runtime);
        qwed.setProcessEnvironment(env);
        // Lets tests name files relative to dir, the folder write() puts them in.
        qwed.setWorkingDirectory(dir.path());
        qwed.start(QStringLiteral(QWED_COMMAND), arguments);
        // A failed ASSERT leaves this helper alone, not the test that called it.
        ASSERT_TRUE(qwed.waitForStarted());
        if (pipe) {
            qwed.write(input);
        }
        // Closing gives qwed the end of its input; without it a qwed reading piped text would wait
        // forever.
        qwed.closeWriteChannel();
    }
    int finish(QProcess& qwed) {
        // The editor runs on this thread: keep its events going while qwed waits.
        EXPECT_TRUE(QTest::qWaitFor([&] { return qwed.state() == QProcess::NotRunning; }, 20000));
        return qwed.exitCode();
    }
    // For commands that end by themselves. The error output is kept in errors, replaced on each
    // run, so a failed check can print it.
    int run(const QStringList& arguments, const QByteArray& input = {}, bool pipe = false) {
        QProcess qwed;
        start(qwed, arguments, input, pipe);
        const int status = finish(qwed);
        errors = QString::fromLocal8Bit(qwed.readAllStandardError());
        return status;
    }
    // The file is closed on return, so a qwed started next sees the full content. The result is
    // the path inside dir.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // The document of a file of that name, once it is open.
    TextDocument* waitForFile(const QString& name) {
        // Only the last part of the path is compared, so names must differ between the files of
        // one test.
        TextDocument* found = nullptr;
        // The caller checks what was found; nothing found is the failure it reports.
        (void)QTest::qWaitFor([&] {
            for (TextDocument* doc : app->mainWindow()->documents())
                if (doc->hasFile() && QFileInfo(doc->filePath()).fileName() == name) found = doc;
            return found != nullptr;
        }, 10000);
        return found;
    }
    // An untitled document holding that text, once there is one.
    TextDocument* waitForUntitled(const QString& wanted) {
        // Each round asks the editor for the text of the untitled documents, as the text may
        // arrive later than the document itself.
        TextDocument* found = nullptr;
        // The caller checks what was found; nothing found is the failure it reports.
        (void)QTest::qWaitFor([&] {
            for (TextDocument* doc : app->mainWindow()->documents())
                if (!doc->hasFile() && text(doc) == wanted) found = doc;
            return found != nullptr;
        }, 10000);
        return found;
    }
    QString text(TextDocument* doc) {
        const auto value = QCoro::waitFor(app->mainWindow()->bridge()->requestWith("text", {doc->id}));
        return value ? value->toString() : QString();
    }
    // An offset from the start of the text, or -1 when the editor gives no usable answer.
    int caret(TextDocument* doc) {
        const auto state = QCoro::waitFor(app->mainWindow()->bridge()->requestWith("sessionState", {doc->id}));
        return state ? state->toObject().value("ranges").toArray().at(0).toArray().at(0).toInt(-1) : -1;
    }

    QTemporaryDir dir;
    QString tmp, runtime, errors;
    QByteArray previousTmp, previousRuntime;
    test::ScriptedPrompter prompter;
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<SingleInstance> instance;
    // Refused arguments are checked against this count, as launching may already have made a
    // document.
    qsizetype startCount = 0;
};

TEST_F(QwedCommand, OpensAFileAndAFileAtALine) {
    write("notes.txt", "notes\n");
    write("script.py", "a\nb\nc\nd\n");
    // qwed may exit before the editor has opened the files, so status 0 is checked first and the
    // documents are waited for.
    ASSERT_EQ(run({"notes.txt", "script.py:3"}), 0) << errors.toStdString();
    EXPECT_NE(waitForFile("notes.txt"), nullptr);
    TextDocument* script = waitForFile("script.py");
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return caret(script) == 4; }, 5000)) << caret(script);
}

TEST_F(QwedCommand, ANameEndingInColonNumberThatExistsIsTheFile) {
    write("odd:7", "x\n");
    ASSERT_EQ(run({"odd:7"}), 0) << errors.toStdString();
    EXPECT_NE(waitForFile("odd:7"), nullptr);
}

TEST_F(QwedCommand, PipedTextBecomesANewDocumentAndItsFileIsGone) {
    // In the second case the bytes EF BF BE are U+FFFE written in UTF-8, which must not be read as
    // a swapped byte order mark. In the third the first EF BB BF names the encoding and the second
    // stays in the text as U+FEFF.
    struct Case {
        QByteArray piped;
        QString text;
    };
    // Marks at the start are text like any other (the first UTF-8 one says
    // the encoding): none is dropped, none swaps the others' bytes.
    const std::vector<Case> cases{
        {"total 0\nfile one\n", QStringLiteral("total 0\nfile one\n")},
        {"\xEF\xBF\xBEHello\n", QStringLiteral("\uFFFEHello\n")},
        {"\xEF\xBB\xBF\xEF\xBB\xBFtwo marks\n", QStringLiteral("\uFEFFtwo marks\n")},
    };
    for (const Case& c : cases) {
        // No arguments at all: the text comes in through standard input.
        ASSERT_EQ(run({}, c.piped, /*pipe=*/true), 0) << errors.toStdString();
        EXPECT_NE(waitForUntitled(c.text), nullptr) << c.piped.toHex().toStdString();
    }
    // Deleting may follow the opening of the document, so the folder is polled until no qwed file
    // is left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(runtime).entryList({"qwed*"}, QDir::Files).isEmpty(); }, 5000));
}

TEST_F(QwedCommand, BadArgumentsAreRefusedWithAMessage) {
    QDir(dir.path()).mkdir("folder");
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", {"missing.txt"}, 1, "missing.txt: No such file or directory"},
        {"a folder", {"folder"}, 1, "folder: is a folder"},
        {"unknown option", {"--frobnicate"}, 1, "unknown option --frobnicate"},
        {"wait without a file", {"-w"}, 1, "--wait needs a file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), c.status) << c.name;
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.message))) << c.name << ": " << errors.toStdString();
    }
    // A refused call must stop in qwed itself, without a new document in the editor.
    EXPECT_EQ(app->mainWindow()->documents().size(), startCount);
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(run({"--help"}), 0);
}

TEST_F(QwedCommand, WaitReturnsOnlyWhenTheDocumentIsClosed) {
    write("COMMIT_EDITMSG", "message\n");
    QProcess qwed;
    // Uses start() and not run(), which would wait for an exit that can't come while the document
    // is open.
    start(qwed, {"--wait", "COMMIT_EDITMSG"});
    TextDocument* doc = waitForFile("COMMIT_EDITMSG");
    ASSERT_NE(doc, nullptr);
    // Three check periods leave a wrong early release enough time to show, and events keep running
    // meanwhile.
    QTest::qWait(3 * WaitingRequest::checkMs);
    EXPECT_EQ(qwed.state(), QProcess::Running) << "returned while the document is open";
    app->mainWindow()->remove(doc, false);
    // finish() keeps the event loop going, which the editor needs to notice the closed document
    // and release qwed.
    EXPECT_EQ(finish(qwed), 0);
}

}  // namespace
}  // namespace qwed
