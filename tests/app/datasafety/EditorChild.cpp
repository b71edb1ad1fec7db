// The editor as the randomised data-safety test drives it: a real editor
// (application, window, page, session) in a child process, taking one command
// per line on standard input and answering one JSON line per command.
#include "EditorChild.h"

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "prompts/OptionsSheet.h"
#include "prompts/Prompter.h"
#include "session/Session.h"
#include "shell/AppDelegate.h"
#include "textfile/FileIO.h"
#include "window/MainWindowController.h"
#include "writing/WriteQueue.h"

#include <QApplication>
#include <QFile>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cerrno>
#include <csignal>
#include <limits>
#include <cstdio>
#include <deque>
#include <unistd.h>

namespace qwed::datasafety {

namespace {

// Answers as the scenario says: the close question by the command's choice,
// the outside-change question with "Keep My Changes", everything else with
// its first button; Save As goes to the command's path.
class ChildPrompter : public Prompter {
public:
    // Handed back as the answer to a close question. It keeps its value until another "close" or
    // "quit" command replaces it.
    int closeAnswer = 0;
    // Empty stands for a cancelled Save As. The saving and closing commands overwrite it even when
    // they carry no path, so an earlier command's path is not used again.
    QString savePath;

    // Questions are recognised by the start of their message, so the prefixes must follow the
    // editor's wording. A reworded question would quietly fall through to answer 0.
    QCoro::Task<int> alert(QWidget*, AlertRequest request) override {
        if (request.message.startsWith(QLatin1String("Do you want to save"))) co_return closeAnswer;
        // Quitting while the session cannot be written: the scenario quits.
        if (request.message.startsWith(QLatin1String("Your unsaved changes could not be stored"))) co_return 2;
        co_return 0;
    }
    int notices = 0;
    void notice(QWidget*, AlertRequest) override { ++notices; }
    QCoro::Task<OpenFilesAnswer> openFiles(QWidget*, OpenFilesRequest) override { co_return OpenFilesAnswer{}; }
    QCoro::Task<std::optional<SaveFileAnswer>> saveFile(QWidget*, SaveFileRequest request) override {
        if (savePath.isEmpty()) co_return std::nullopt;
        co_return SaveFileAnswer{savePath, request.format.encoding, request.format.lineEnding};
    }
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, ChooseFolderRequest) override { co_return std::nullopt; }
    QCoro::Task<bool> options(QWidget*, OptionsSheet*) override { co_return false; }
    QCoro::Task<bool> printPanel(QWidget*, QPrinter*) override { co_return false; }
    QCoro::Task<std::optional<QPageLayout>> pageSetup(QWidget*, QPageLayout) override { co_return std::nullopt; }
};

// While set, every write into the session folder fails as on a full or a
// read-only disk.
int& sessionFault() {
    static int fault = 0;
    return fault;
}

// Returns the errno the step is to fail with, or 0 to let it go ahead.
int faultHook(FileIO::Step step, const std::filesystem::path& target) {
    const int fault = sessionFault();
    if (!fault) return 0;
    // The trailing slash keeps a sibling whose name merely starts like the session folder from
    // matching.
    static const std::string folder = QFile::encodeName(Session::folder()).toStdString() + "/";
    // Searching backwards from position 0 tests the prefix alone. Targets elsewhere, such as a
    // document being saved, are left alone.
    if (target.string().rfind(folder, 0) != 0) return 0;
    // A full disk still lets the file be opened and fails at the write. The other fault already
    // fails at the open.
    if (fault == ENOSPC) return step == FileIO::Step::write ? ENOSPC : 0;
    return step == FileIO::Step::open ? fault : 0;
}

// Compact JSON escapes line breaks inside strings, so each reply stays on one line. The flush
// matters because standard output to a pipe is buffered, and the test would wait for an answer
// still held here.
void answer(const QJsonObject& reply) {
    const QByteArray line = QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// An empty range is an insertion: at 3 with "x" gives from 3, to 3, text "x", which replaces
// nothing.
QJsonArray typedAt(int at, const QString& text) {
    QJsonObject piece;
    piece.insert(QStringLiteral("from"), at);
    piece.insert(QStringLiteral("to"), at);
    piece.insert(QStringLiteral("text"), text);
    return QJsonArray{piece};
}

QCoro::Task<void> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(timer).waitForTimeout();
}

class Child : public QObject {
public:
    Child(const QString& editorDir, const QList<QUrl>& files) : delegate_(editorDir) {
        // Installed before the window exists or a file is opened, so that questions asked during
        // launch are answered here too.
        Prompter::install(&prompter_);
        delegate_.handleQuitSignals();
        delegate_.mainWindow();
        delegate_.openUrls(files);
        notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readInput(); });
        // The task starts at once and runs to its first suspension. Dropping the returned object
        // does not stop it, and the event loop carries it on from there.
        run();
    }
    // Members go in reverse order, so prompter_ is destroyed before delegate_. Uninstalling it
    // first keeps the editor from reaching a dead prompter while it is torn down.
    ~Child() override { Prompter::install(nullptr); }

private:
    MainWindowController* window() { return delegate_.mainWindow(); }

    void readInput() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At end of input the descriptor stays readable, so an enabled notifier would fire without
        // end.
        if (n <= 0) {
            notifier_->setEnabled(false);
            return;
        }
        pending_.append(buffer, n);
        qsizetype end;
        // One read may bring several commands or part of one. Whole lines are queued and an
        // unfinished tail stays in pending_ for the next read. A line that is not a JSON object
        // becomes an empty command, which does nothing but is still answered.
        while ((end = pending_.indexOf('\n')) >= 0) {
            commands_.push_back(QJsonDocument::fromJson(pending_.left(end)).object());
            pending_.remove(0, end + 1);
        }
        if (waiting_) waiting_();
    }

    QCoro::Task<QJsonObject> nextCommand() {
        while (commands_.empty()) {
            QTimer wake;
            // Refers to a timer local to this loop pass, so waiting_ must be cleared before the
            // timer goes out of scope. Restarting the timer, rather than resuming directly, lets
            // readInput() return first.
            waiting_ = [&wake] { wake.start(0); };
            wake.setSingleShot(true);
            // Running, so that awaiting it waits; a command restarts it to fire at once.
            wake.start(std::numeric_limits<int>::max());
            co_await qCoro(wake).waitForTimeout();
            waiting_ = nullptr;
        }
        QJsonObject command = commands_.front();
        commands_.pop_front();
        co_return command;
    }

    // Also returns once the page has been given up. Otherwise every command that waits here would
    // hang after "killpageforever".
    QCoro::Task<void> untilReady() {
        while (!window()->bridge()->isReady() && !window()->bridge()->hasGivenUp()) co_await pause(20);
    }

    TextDocument* document(const QJsonObject& command) {
        return window()->documentWithId(command.value("id").toInt());
    }

    QCoro::Task<QJsonObject> state() {
        co_await untilReady();
        QJsonArray docs;
        for (TextDocument* doc : window()->documents()) {
            // The text is asked of the page, not taken from the document object, so the answer
            // shows what the editor really holds.
            const auto text = co_await window()->bridge()->request(QStringLiteral("text"), doc->id);
            QJsonObject entry;
            entry.insert(QStringLiteral("id"), doc->id);
            entry.insert(QStringLiteral("name"), doc->displayName());
            entry.insert(QStringLiteral("dirty"), doc->isDirty());
            if (doc->hasFile()) entry.insert("path", doc->filePath());
            // Without an answer from the page the key is left out, so a missing text can be told
            // from an empty one.
            if (text && text->isString()) entry.insert("text", text->toString());
            docs.append(entry);
        }
        QJsonObject result;
        result.insert(QStringLiteral("docs"), docs);
        result.insert(QStringLiteral("notices"), prompter_.notices);
        co_return result;
    }

    // The document may be closed during any wait, hence the QPointer. The final wait lasts at most
    // 100 times 10 ms and ends at once if the document was already dirty.
    QCoro::Task<void> type(QPointer<TextDocument> doc, QString typed) {
        const auto text = co_await window()->bridge()->request(QStringLiteral("text"), doc->id);
        if (!doc) co_return;
        const int at = text && text->isString() ? int(text->toString().size()) : 0;
        const QJsonArray pieces = typedAt(at, typed);
        co_await window()->bridge()->request(QStringLiteral("replaceRanges"), doc->id, pieces, false);
        // Typing reaches the window as a report; wait for it as a person would see it.
        for (int i = 0; i < 100 && doc && !doc->textDirty; ++i) co_await pause(10);
    }

    QCoro::Task<void> run() {
        co_await delegate_.finishLaunching();
        co_await untilReady();
        // Sent without a command, this first line tells the test that the editor is up.
        answer(co_await state());
        while (true) {
            const QJsonObject command = co_await nextCommand();
            const QString op = command.value("op").toString();
            QJsonObject reply;
            reply.insert(QStringLiteral("op"), op);
            if (op == "state") {
                // Replaces the whole reply, so this answer carries no "op".
                reply = co_await state();
            } else if (op == "new") {
                reply.insert("id", window()->newUntitled()->id);
            } else if (op == "open") {
                TextDocument* doc = co_await window()->open(QUrl::fromLocalFile(command.value("path").toString()));
                reply.insert("id", doc ? doc->id : 0);
            } else if (op == "type") {
                co_await untilReady();
                if (TextDocument* doc = document(command)) co_await type(doc, command.value("text").toString());
            } else if (op == "saveThenType") {
                // Typing goes on while the file is being written.
                if (TextDocument* doc = document(command)) {
                    prompter_.savePath = command.value("path").toString();
                    // Empty while the save is running, then its result, so that a failed save
                    // differs from an unfinished one.
                    auto saving = std::make_shared<std::optional<bool>>();
                    // Document and result are passed as parameters because a coroutine copies
                    // those into its frame. Captures would die with the temporary lambda while the
                    // save is still suspended.
                    [](MainWindowController* w, TextDocument* d, std::shared_ptr<std::optional<bool>> r)
                        -> QCoro::Task<void> { *r = co_await w->save(d); }(window(), doc, saving);
                    co_await type(doc, command.value("text").toString());
                    while (!saving->has_value()) co_await pause(10);
                    reply.insert("ok", **saving);
                }
            } else if (op == "save") {
                if (TextDocument* doc = document(command)) {
                    prompter_.savePath = command.value("path").toString();
                    reply.insert("ok", co_await window()->save(doc));
                }
            } else if (op == "close") {
                if (TextDocument* doc = document(command)) {
                    prompter_.closeAnswer = command.value("answer").toInt();
                    prompter_.savePath = command.value("path").toString();
                    co_await window()->closeDocument(doc);
                }
            } else if (op == "check") {
                window()->checkForExternalChanges();
                co_await untilReady();
                co_await pause(50);
            } else if (op == "journal") {
                // Every edit made so far has gone to its journal, as it would by
                // itself within a journal interval, and every write is done.
                co_await untilReady();
                // The order matters: the page first hands over its edits, then the writes they
                // caused are waited for. Reversed, the last edits could still be unwritten when
                // the answer goes out.
                co_await window()->bridge()->request(QStringLiteral("whenJournalled"));
                co_await window()->finishWrites();
            } else if (op == "session") {
                co_await window()->saveSession(Session::reopenDocuments());
            } else if (op == "killpage") {
                bool restarted = false;
                auto connection = connect(window()->bridge(), &EditorBridge::pageRestarted, this,
                                          [&restarted] { restarted = true; });
                const qint64 pid = window()->bridge()->webView()->page()->renderProcessPid();
                // The pid is 0 when there is no render process, and kill() with 0 would signal
                // this whole process group.
                if (pid > 0) ::kill(pid_t(pid), SIGKILL);
                // isReady() alone may still be true from before the kill, so the restart signal is
                // required too. After about 30 seconds the answer says false.
                for (int i = 0; i < 3000 && !(restarted && window()->bridge()->isReady()); ++i) co_await pause(10);
                // The lambda writes to a local of this block, so it must not outlive it.
                disconnect(connection);
                reply.insert("restarted", restarted);
            } else if (op == "killpageforever") {
                // More often than the page is brought back.
                while (!window()->bridge()->hasGivenUp()) {
                    co_await untilReady();
                    const qint64 pid = window()->bridge()->webView()->page()->renderProcessPid();
                    if (pid > 0) ::kill(pid_t(pid), SIGKILL);
                    // Waits for the death to be noticed, so that the next round does not take the
                    // killed page for a new one.
                    for (int i = 0; i < 1000 && window()->bridge()->isReady(); ++i) co_await pause(10);
                }
                reply.insert("gaveUp", true);
            } else if (op == "fault") {
                const QString what = command.value("what").toString();
                // Any other word, or none, clears the fault.
                sessionFault() = what == "full" ? ENOSPC : what == "readonly" ? EROFS : 0;
                FileIO::setFaultHook(sessionFault() ? &faultHook : nullptr);
            } else if (op == "logout") {
                // The session manager: "save yourself", then "die".
                answer(reply);
                delegate_.commitData();
                QEvent die(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &die);
                continue;
            } else if (op == "quit") {
                prompter_.closeAnswer = 2;  // Don't Save
                // Answered first, because terminating may end the process before the common answer
                // below is reached.
                answer(reply);
                co_await delegate_.terminate();
                continue;
            }
            answer(reply);
        }
    }

    AppDelegate delegate_;
    ChildPrompter prompter_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray pending_;
    std::deque<QJsonObject> commands_;
    std::function<void()> waiting_;
};

}  // namespace

int runChild(int argc, char** argv, const QString& editorDir, bool reopen, const QStringList& files) {
    QApplication::setOrganizationName(QStringLiteral("Quillwen"));
    QApplication::setApplicationName(QStringLiteral("Quillwen Text Editor"));
    // Qt WebEngine requires custom schemes to be registered before the application object is
    // created.
    EditorBridge::registerUrlScheme();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Set before Child is constructed, since its constructor already begins the launch.
    Session::setReopenDocuments(reopen);
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    Child child(editorDir, urls);
    const int status = QApplication::exec();
    // Writes still queued when the event loop ends are finished before the process exits.
    WriteQueue::shared().waitForDone();
    return status;
}

}  // namespace qwed::datasafety
