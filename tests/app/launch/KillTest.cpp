/*
 * Ends a running editor by SIGKILL or SIGTERM and checks that its unsaved text is there on the
 * next start. The test starts its own executable twice, first as a writer and then as a reader,
 * and both get the same environment, so the session left by the first is what the second finds.
 * Control passes by lines on standard output: the writer's marker says when the signal may be
 * sent, and the reader's one line of JSON carries the documents back to be compared.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class KilledEditor : public ::testing::TestWithParam<const char*> {};

// Reads the child's output until a full line containing `marker` arrives.
QByteArray waitForLine(QProcess& process, const QByteArray& marker, int timeoutMs) {
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // A false answer is also given when 500 ms pass in silence, so the loop ends early only if
        // the child is no longer running.
        if (!process.waitForReadyRead(500) && process.state() != QProcess::Running) break;
        seen += process.readAllStandardOutput();
        // The whole output is split again on each pass, so a marker that arrives in two pieces is
        // still found.
        for (const QByteArray& line : seen.split('\n'))
            if (line.contains(marker)) return line;
    }
    return {};
}

TEST_P(KilledEditor, UnsavedTextComesBackAfterTheEditorIsKilled) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Writer and reader share these folders, which also keeps the user's own settings out of the
    // test.
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.remove("XDG_RUNTIME_DIR");  // its single-instance socket in its own cache folder
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QString file = home.filePath("notes.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("on disk\n");
    }
    const QString self = QCoreApplication::applicationFilePath();

    QProcess writer;
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::SeparateChannels);
    // The parameter becomes the writer's mode. Only "off" turns reopening off, and the unsaved
    // documents are expected back even then.
    writer.start(self, {"--writer", QStringLiteral(QWED_EDITOR_DIR), file, GetParam()});
    ASSERT_TRUE(writer.waitForStarted());
    if (QByteArray(GetParam()) == "term") {
        // Fresh edits, never saved: SIGTERM (logout, shutdown, kill) saves them on the way out.
        const QByteArray typed = waitForLine(writer, "TYPED", 90000);
        ASSERT_FALSE(typed.isEmpty()) << writer.readAllStandardError().toStdString();
        // With no session file yet, whatever the reader finds must have been saved in answer to
        // SIGTERM.
        EXPECT_FALSE(QFile::exists(home.filePath("data/Quillwen Text Editor/Session/session.json")));
        writer.terminate();  // SIGTERM
        ASSERT_TRUE(writer.waitForFinished(30000)) << "the editor did not end on SIGTERM";
        // A process that dies of an unhandled signal is reported as CrashExit.
        EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
    } else {
        const QByteArray saved = waitForLine(writer, "SAVED", 90000);
        writer.kill();  // SIGKILL: no quit sequence runs
        writer.waitForFinished();
        ASSERT_FALSE(saved.isEmpty()) << writer.readAllStandardError().toStdString();
    }

    QProcess reader;
    reader.setProcessEnvironment(env);
    reader.start(self, {"--reader", QStringLiteral(QWED_EDITOR_DIR)});
    ASSERT_TRUE(reader.waitForStarted());
    // The compact JSON of a non-empty array of objects starts with these two characters.
    const QByteArray line = waitForLine(reader, "[{", 90000);
    reader.waitForFinished(10000);
    ASSERT_FALSE(line.isEmpty()) << reader.readAllStandardError().toStdString();
    const QJsonArray documents = QJsonDocument::fromJson(line).array();
    ASSERT_EQ(documents.size(), 2) << line.toStdString();
    const QJsonObject first = documents.at(0).toObject();
    const QJsonObject second = documents.at(1).toObject();
    EXPECT_EQ(first.value("name").toString(), "notes.txt");
    EXPECT_EQ(first.value("text").toString(), "typed into the file on disk\n");
    EXPECT_TRUE(first.value("dirty").toBool());
    EXPECT_EQ(first.value("ranges").toArray().at(0).toArray(), (QJsonArray{2, 7}));
    EXPECT_EQ(second.value("name").toString(), "untitled text");
    EXPECT_EQ(second.value("text").toString(), "typed into untitled");
    EXPECT_TRUE(second.value("dirty").toBool());
}

INSTANTIATE_TEST_SUITE_P(BothReopenSettingsAndSigterm, KilledEditor, ::testing::Values("on", "off", "term"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
