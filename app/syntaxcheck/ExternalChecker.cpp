#include "syntaxcheck/ExternalChecker.h"

#include "search/Background.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QTimer>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qwed::ExternalChecker {

namespace {

std::optional<QStringList> folderOverride;
std::optional<std::chrono::milliseconds> limitOverride;

// The variable every tool runs with, marking it and all it starts as this run's.
constexpr char markName[] = "QWED_CHECK_RUN";

// Kills every process left in the group the tool leads (the group's number
// stays taken while any member lives, so this cannot reach anyone else's),
// and every process of this user still carrying the run's mark in its
// environment: one that left the group with setsid, or whose parent died,
// is reached so too.
void killGroup(qint64 pid, const QByteArray& mark) {
    if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
    if (mark.isEmpty()) return;
    const QByteArray entry = QByteArray(markName) + '=' + mark;
    const uid_t self = ::getuid();
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t other = pid_t(name.toInt(&number));
        if (!number || other <= 1 || other == ::getpid()) continue;
        struct stat info {};
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &info) != 0 || info.st_uid != self)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(name));
        if (!environ.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& variable : environ.readAll().split('\0'))
            if (variable == entry) {
                ::kill(other, SIGKILL);
                break;
            }
    }
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    const bool closed = ::close(fd) == 0;
    return done == bytes.size() && closed;
}

// The run's folder: whoever holds it last removes it with everything inside.
struct TemporaryFolder {
    QString path;
    TemporaryFolder() = default;
    explicit TemporaryFolder(QString where) : path(std::move(where)) {}
    TemporaryFolder(TemporaryFolder&& other) noexcept : path(std::exchange(other.path, {})) {}
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder() {
        if (!path.isEmpty()) QDir(path).removeRecursively();
    }
};

struct Prepared {
    TemporaryFolder folder;
    QString file;
};

// A user-only folder holding the text as UTF-8; none when either cannot be made.
std::optional<Prepared> prepare(const QString& parent, const QString& text, const QString& ext) {
    const QString path = parent + QStringLiteral("/QWED-check-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0) return std::nullopt;
    Prepared prepared{TemporaryFolder(path), path + QStringLiteral("/check.") + ext};
    if (!writeAll(prepared.file, text.toUtf8())) return std::nullopt;
    return prepared;
}

// What the process left when it ended.
struct Outcome {
    QByteArray output;
    bool normal = false;  // exited by itself, within the limits
};

// Kills the group if the process is still running when the run is dropped.
struct ProcessGuard {
    QProcess* process;
    QByteArray mark;
    ~ProcessGuard() {
        if (process->state() != QProcess::NotRunning) killGroup(process->processId(), mark);
    }
};

}  // namespace

QStringList toolFolders() {
    if (folderOverride) return *folderOverride;
    return {QStringLiteral("/home/linuxbrew/.linuxbrew/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
}

void setToolFolders(std::optional<QStringList> folders) {
    folderOverride = std::move(folders);
}

std::chrono::milliseconds timeLimit() {
    return limitOverride.value_or(std::chrono::seconds(15));
}

void setTimeLimit(std::optional<std::chrono::milliseconds> limit) {
    limitOverride = limit;
}

std::optional<QString> find(const QString& name) {
    for (const QString& folder : toolFolders()) {
        const QFileInfo info(folder + u'/' + name);
        if (info.isFile() && info.isExecutable()) return info.filePath();
    }
    return std::nullopt;
}

QString temporaryParent() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir::cleanPath(runtime);
    return QDir::tempPath();
}

QCoro::Task<std::optional<QString>> run(QString tool, QStringList arguments, QString text, QString ext, QString name) {
    const std::optional<QString> program = find(tool);
    if (!program) co_return std::nullopt;

    // Named, not a temporary inside co_await (see Background.h).
    auto make = [parent = temporaryParent(), text = std::move(text), ext]() { return prepare(parent, text, ext); };
    std::optional<Prepared> prepared = co_await offThread(std::move(make));
    if (!prepared) co_return std::nullopt;
    const TemporaryFolder folder(std::move(prepared->folder));
    const QString file = prepared->file;

    QProcess process;
    process.setProgram(*program);
    process.setArguments(arguments << file);
    process.setWorkingDirectory(folder.path);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so the limit reaches whatever the tool starts, and
    // a mark in the environment for what leaves the group.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    const QByteArray mark = QUuid::createUuid().toByteArray(QUuid::Id128);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(markName), QString::fromLatin1(mark));
    process.setProcessEnvironment(environment);
    const ProcessGuard guard{&process, mark};

    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> ended = promise->future();
    promise->start();
    auto outcome = std::make_shared<Outcome>();
    auto finished = std::make_shared<bool>(false);
    auto finish = [promise, outcome, finished](bool normal) {
        if (*finished) return;
        *finished = true;
        outcome->normal = normal;
        promise->addResult(*outcome);
        promise->finish();
    };
    auto overflowed = std::make_shared<bool>(false);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&process, outcome, overflowed, mark] {
        outcome->output += process.readAllStandardOutput();
        if (outcome->output.size() > outputLimit && !*overflowed) {
            *overflowed = true;
            killGroup(process.processId(), mark);
        }
    });
    QObject::connect(&process, &QProcess::finished, &process,
                     [&process, outcome, overflowed, finish](int, QProcess::ExitStatus status) {
                         outcome->output += process.readAllStandardOutput();
                         finish(status == QProcess::NormalExit && !*overflowed);
                     });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(false);
    });
    // Quitting while a tool runs: the event loop that would end this run is
    // gone, so the group and the folder go now.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &process, [&process, path = folder.path, mark] {
        if (process.state() != QProcess::NotRunning) killGroup(process.processId(), mark);
        QDir(path).removeRecursively();
    });

    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &process, [&process, mark] { killGroup(process.processId(), mark); });

    process.start();
    const qint64 pid = process.processId();
    if (process.state() == QProcess::NotRunning) finish(false);
    else limit.start(timeLimit());

    const Outcome result = co_await ended;
    limit.stop();
    // The tool is gone; children it left, in its group or not, go with it.
    killGroup(pid, mark);
    if (!result.normal) co_return std::nullopt;

    auto decode = [output = result.output, file, name]() {
        return QString::fromUtf8(output).replace(file, name);
    };
    co_return co_await offThread(std::move(decode));
}

}  // namespace qwed::ExternalChecker
