/*
 * Checks how requestedUrls turns the words of a command line into URLs. The test makes a temporary
 * folder the current one, creates files whose names look like options, and compares each row's
 * result, order included.
 */
#include "shell/LaunchArguments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qwed {
namespace {

TEST(LaunchArguments, FilesLinksOptionsAndDashes) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // "-notes.txt" must exist for its row to be told from an option, while missing.txt is not
    // created, so its row shows that a plain name is kept without a file behind it.
    for (const char* name : {"-notes.txt", "--", "plain.txt"}) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto local = [&](const char* name) { return QUrl::fromLocalFile(dir.filePath(QString::fromUtf8(name))); };
    struct Case {
        const char* name;
        QStringList arguments;
        QList<QUrl> expected;
    };
    const std::vector<Case> cases = {
        {"plain names count from here", {"plain.txt", "missing.txt"}, {local("plain.txt"), local("missing.txt")}},
        {"options are skipped", {"-x", "--verbose", "plain.txt"}, {local("plain.txt")}},
        {"an existing file named like an option is a file", {"-notes.txt"}, {local("-notes.txt")}},
        {"after the double dash every word is a file", {"--", "-x", "-notes.txt"}, {local("-x"), local("-notes.txt")}},
        {"a second double dash is a file", {"--", "--"}, {local("--")}},
        {"links and file URLs as given",
         {"qwtexteditor://open?path=/tmp/a", "file:///tmp/b.txt"},
         {QUrl("qwtexteditor://open?path=/tmp/a"), QUrl("file:///tmp/b.txt")}},
        {"an empty word names nothing", {"", "--", ""}, {}},
        {"a relative file URL counts from here", {"file:plain.txt"}, {local("plain.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requestedUrls(c.arguments), c.expected);
    }
    // The current folder belongs to the whole process, so it is put back before the temporary one
    // is deleted.
    QDir::setCurrent(previous);
}

}  // namespace
}  // namespace qwed
