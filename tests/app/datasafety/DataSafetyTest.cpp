// Randomised data safety: seeded scenarios of what users do (open, type, new
// documents, save, Save As, close, outside changes, a dying page, kill -9 at
// any moment, SIGTERM, quitting, relaunching with and without files, both
// reopen settings, typing while a file is being written, a session folder
// that is full or read-only for a while, a damaged session file or unsaved
// file between runs, a hard-linked file, logout through the session manager,
// a page that dies more often than it is brought back) against a real
// editor in a child process. After every
// relaunch, every text the user typed must be in its file or back as unsaved
// text — unless it was typed after the last moment anything promised to keep
// it (a session save, a file save, or its edits reaching the journal, which
// they do within a journal interval) and the editor was killed — and no file
// may hold anything but a whole version of its document.
//
// QWED_DATASAFETY_SCENARIOS (default 3) and QWED_DATASAFETY_SEED (default 1)
// choose how many scenarios run, from which seed on.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

void writeFile(const QString& path, const QString& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
}

// One editor child process and its command channel.
class Editor {
public:
    bool start(const QProcessEnvironment& env, bool reopen, const QStringList& files) {
        process_.setProcessEnvironment(env);
        QStringList args{"--child", QStringLiteral(QWED_EDITOR_DIR), reopen ? "on" : "off"};
        args << files;
        process_.start(QCoreApplication::applicationFilePath(), args);
        return process_.waitForStarted(30000);
    }
    void send(const QJsonObject& command) {
        process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        process_.waitForBytesWritten(5000);
    }
    std::optional<QJsonObject> reply(int timeoutMs = 90000) {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            const qsizetype end = buffer_.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = buffer_.left(end);
                buffer_.remove(0, end + 1);
                return QJsonDocument::fromJson(line).object();
            }
            if (clock.elapsed() > timeoutMs || process_.state() != QProcess::Running) return std::nullopt;
            process_.waitForReadyRead(200);
            buffer_ += process_.readAllStandardOutput();
        }
    }
    std::optional<QJsonObject> call(const QJsonObject& command) {
        send(command);
        return reply();
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(30000);
    }
    bool terminate() {
        process_.terminate();
        return process_.waitForFinished(30000);
    }
    bool waitForExit() { return process_.waitForFinished(30000); }
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()).right(2000); }

private:
    QProcess process_;
    QByteArray buffer_;
};

// What the user did to one document, as far as the test knows.
struct Doc {
    QString path;          // empty: untitled
    QStringList history;   // every text it held, oldest first
    qsizetype durable = 0; // history[durable..] is what a crash may bring back
    QString saved;         // the text its file (or, untitled, emptiness) has as saved
    bool sessionHoldsText = false;  // the durable text lives in the session, not in the file
    int id = 0;            // in the running editor
    bool isDirty() const { return history.back() != saved; }
};

class Scenario {
public:
    Scenario(unsigned seed, const QString& root) : random_(seed), root_(root) {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_CONFIG_HOME", root + "/config");
        env_.insert("XDG_DATA_HOME", root + "/data");
        env_.insert("XDG_CACHE_HOME", root + "/cache");
        env_.remove("XDG_RUNTIME_DIR");  // its single-instance socket in its own cache folder
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        env_.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QDir().mkpath(root + "/files");
        for (int i = 0; i < 4; ++i) {
            const QString path = root + QStringLiteral("/files/f%1.txt").arg(i);
            // The last one has a second name, so saves rewrite it in place.
            const QString text = i == 3 ? QStringLiteral("file 3\n") + QString(64 * 1024, QLatin1Char('x')) + "\n"
                                        : QStringLiteral("file %1\n").arg(i);
            writeFile(path, text);
            allowed_[path] << text;
            written_.insert(path);
        }
        ::link(QFile::encodeName(filePath(3)).constData(), QFile::encodeName(linkPath()).constData());
    }

    // Runs the scenario; an empty answer means every check held.
    QString run(int launches) {
        for (int launch = 0; launch < launches; ++launch) {
            if (launch > 0) damageBetweenRuns();
            if (QString failure = startEditor(); !failure.isEmpty()) return failure;
            const int steps = pick(6, 16);
            for (int step = 0; step < steps && !pageGone_; ++step)
                if (QString failure = oneStep(); !failure.isEmpty()) return failure;
            if (QString failure = endLaunch(); !failure.isEmpty()) return failure;
        }
        damageBetweenRuns();
        if (QString failure = startEditor(); !failure.isEmpty()) return failure;
        editor_->kill();
        return {};
    }

    QStringList log;

private:
    QString linkPath() const { return root_ + QStringLiteral("/files/f3-link.txt"); }
    QString sessionFolder() const { return root_ + QStringLiteral("/data/Quillwen Text Editor/Session"); }

    // Between runs: the session file, or one unsaved file, gets damaged.
    void damageBetweenRuns() {
        const QString json = sessionFolder() + "/session.json";
        if (!QFileInfo::exists(json)) return;
        const int roll = pick(1, 100);
        if (roll <= 12) {
            QFile file(json);
            if (!file.open(QIODevice::ReadWrite)) return;
            const QByteArray bytes = file.readAll();
            file.resize(0);
            file.seek(0);
            if (chance(50)) {
                log << "session.json cut short";
                file.write(bytes.left(bytes.size() / 2));
            } else {
                log << "session.json replaced by garbage";
                for (int i = 0; i < 512; ++i) file.putChar(char(pick(0, 255)));
            }
            sessionDamaged_ = true;
        } else if (roll <= 22) {
            // A file's unsaved text becomes unreadable: its document may
            // come back as its file has it.
            QFile file(json);
            if (!file.open(QIODevice::ReadOnly)) return;
            const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value("documents").toArray();
            for (const QJsonValue& value : entries) {
                const QJsonObject entry = value.toObject();
                if (!entry.contains("path") || !entry.contains("unsaved")) continue;
                const QString unsaved = sessionFolder() + "/Unsaved/" + entry.value("unsaved").toString();
                for (Doc& doc : docs_) {
                    if (doc.path != entry.value("path").toString() || !QFileInfo::exists(unsaved)) continue;
                    log << "the unsaved text of " + doc.path + " becomes unreadable";
                    QFile::remove(unsaved);
                    QFile::link(root_ + "/nowhere", unsaved);
                    // Its edit journal would bring the text back whole; this step is
                    // about a text nothing else holds.
                    QFile::remove(unsaved + ".journal");
                    doc.sessionHoldsText = false;
                    unreadable_ = true;
                    return;
                }
            }
        }
    }

    // A quit with reopening off: every unsaved document was answered "Don't Save".
    void discardUnsaved() {
        for (Doc& doc : docs_) {
            if (!doc.path.isEmpty()) discarded_[doc.path] << doc.history;
            doc.history = QStringList{doc.saved};
            doc.durable = 0;
            doc.sessionHoldsText = false;
        }
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    QString fail(const QString& what) { return what + "\nsteps:\n  " + log.join("\n  "); }

    QString filePath(int i) const { return root_ + QStringLiteral("/files/f%1.txt").arg(i); }

    Doc* openDoc() {
        if (docs_.empty()) return nullptr;
        return &docs_[size_t(pick(0, int(docs_.size()) - 1))];
    }

    // The texts a crash may leave: whatever was promised to be kept, or
    // typed later; for a document whose file is its safe copy, also the file.
    QStringList acceptable(const Doc& doc) const {
        QStringList texts = doc.history.mid(doc.durable);
        if (!doc.sessionHoldsText) {
            if (!doc.path.isEmpty()) texts << readFile(doc.path);
            else texts << QString();
        }
        return texts;
    }

    void markDurable() {
        // Nothing the session folder was asked to keep is kept while it fails.
        if (!fault_.isEmpty()) return;
        journalUnsure_ = false;
        for (Doc& doc : docs_) {
            doc.durable = doc.history.size() - 1;
            doc.sessionHoldsText = doc.isDirty();
        }
    }

    QString startEditor() {
        reopen_ = chance(60);
        QStringList files;
        if (chance(40)) files << filePath(pick(0, 3));
        log << QStringLiteral("launch reopen=%1 files=%2").arg(reopen_).arg(files.join(","));
        editor_ = std::make_unique<Editor>();
        if (!editor_->start(env_, reopen_, files)) return fail("the editor did not start");
        fault_.clear();
        journalUnsure_ = false;
        pageGone_ = false;
        const auto state = editor_->reply();
        if (!state) return fail("no state after launch: " + editor_->errors());
        // Both names of the hard-linked file are still one file.
        if (readFile(filePath(3)) != readFile(linkPath()))
            return fail("the second name of f3.txt holds another text: " + readFile(linkPath()).left(200));
        // A save cut short by a kill leaves nothing beside its file after the next launch.
        const QStringList strays = QDir(root_ + "/files").entryList({".*qwed*"}, QDir::Files | QDir::Hidden);
        if (!strays.isEmpty()) return fail("left beside the files: " + strays.join(", "));
        if ((sessionDamaged_ || unreadable_) && state->value("notices").toInt() < 1)
            return fail("a damaged session was not told");
        // Files hold whole versions only.
        for (auto it = allowed_.begin(); it != allowed_.end(); ++it) {
            // A save killed before it wrote anything leaves no new file, which is fine.
            if (!QFileInfo::exists(it->first) && !written_.contains(it->first)) continue;
            const QString content = readFile(it->first);
            if (!it->second.contains(content))
                return fail(QStringLiteral("%1 holds a text it was never given: %2").arg(it->first, content));
        }
        const QString failure = reconcile(*state, true);
        sessionDamaged_ = false;
        unreadable_ = false;
        return failure;
    }

    // Matches the editor's documents with the test's. After a relaunch every
    // document must be back with an acceptable text, or be safe elsewhere.
    QString reconcile(const QJsonObject& state, bool relaunched) {
        const QJsonArray listed = state.value("docs").toArray();
        std::vector<Doc> next;
        QSet<int> used;
        for (const Doc& doc : docs_) {
            QStringList ok = relaunched ? acceptable(doc) : doc.history.mid(doc.history.size() - 1);
            // Text the user threw away may still be in a session written just
            // before; its coming back after a kill loses nothing.
            if (relaunched && !doc.path.isEmpty()) ok << discarded_[doc.path];
            int found = -1;
            // A damaged session brings its texts back as untitled documents.
            if (relaunched && sessionDamaged_ && !doc.path.isEmpty() && doc.sessionHoldsText) {
                for (int i = 0; i < listed.size() && found < 0; ++i) {
                    const QJsonObject entry = listed.at(i).toObject();
                    if (!used.contains(i) && !entry.contains("path") && ok.contains(entry.value("text").toString()))
                        found = i;
                }
            }
            for (int i = 0; i < listed.size() && found < 0; ++i) {
                const QJsonObject entry = listed.at(i).toObject();
                if (used.contains(i)) continue;
                if (!relaunched) {
                    if (entry.value("id").toInt() == doc.id) found = i;
                } else if (!doc.path.isEmpty() ? entry.value("path").toString() == doc.path
                                               : !entry.contains("path") && ok.contains(entry.value("text").toString())) {
                    found = i;
                }
                if (found >= 0) break;
            }
            if (found < 0) {
                // Not open now: then it must be safe on disk, or have held nothing.
                if (!doc.path.isEmpty() && !ok.contains(readFile(doc.path)))
                    return fail(QStringLiteral("%1 did not come back and its file has %2; expected one of %3")
                                    .arg(doc.path, readFile(doc.path), ok.join(" | ")));
                if (doc.path.isEmpty() && !ok.contains(QString()))
                    return fail(QStringLiteral("an untitled document with %1 is gone").arg(ok.join(" | ")));
                continue;
            }
            used.insert(found);
            const QJsonObject entry = listed.at(found).toObject();
            const QString text = entry.value("text").toString();
            if (!ok.contains(text))
                return fail(QStringLiteral("%1 came back with %2; expected one of %3")
                                .arg(doc.path.isEmpty() ? QStringLiteral("an untitled document") : doc.path, text,
                                     ok.join(" | ")));
            Doc kept = doc;
            kept.id = entry.value("id").toInt();
            if (!entry.contains("path")) kept.path.clear();
            if (relaunched) {
                kept.history = QStringList{text};
                kept.durable = 0;
                kept.saved = doc.path.isEmpty() ? QString() : readFile(doc.path);
                kept.sessionHoldsText = kept.isDirty();
            }
            next.push_back(kept);
        }
        for (int i = 0; i < listed.size(); ++i) {
            if (used.contains(i)) continue;
            const QJsonObject entry = listed.at(i).toObject();
            Doc doc;
            doc.id = entry.value("id").toInt();
            doc.path = entry.value("path").toString();
            doc.history = QStringList{entry.value("text").toString()};
            doc.saved = doc.path.isEmpty() ? QString() : readFile(doc.path);
            doc.sessionHoldsText = doc.isDirty();
            next.push_back(doc);
        }
        docs_ = next;
        return {};
    }

    QString sync() {
        const auto state = editor_->call({{"op", "state"}});
        if (!state) return fail("no answer to state: " + editor_->errors());
        return reconcile(*state, false);
    }

    QString oneStep() {
        const int roll = pick(1, 100);
        Doc* doc = openDoc();
        if (roll <= 35 && doc) {
            const QString word = QStringLiteral("w%1 ").arg(++words_);
            log << QStringLiteral("type %1 into %2").arg(word, doc->path.isEmpty() ? "untitled" : doc->path);
            if (!editor_->call({{"op", "type"}, {"id", doc->id}, {"text", word}})) return fail("type got no answer");
            doc->history << doc->history.back() + word;
            return {};
        }
        if (roll <= 43) {
            log << "new";
            if (!editor_->call({{"op", "new"}})) return fail("new got no answer");
            return sync();
        }
        if (roll <= 53) {
            const QString path = filePath(pick(0, 3));
            log << "open " + path;
            if (!editor_->call({{"op", "open"}, {"path", path}})) return fail("open got no answer");
            return sync();
        }
        if (roll <= 65 && doc) {
            const QString path = doc->path.isEmpty() ? filePath(pick(0, 3)) + QStringLiteral(".saved") : doc->path;
            const bool taken = std::any_of(docs_.begin(), docs_.end(), [&](const Doc& d) { return d.path == path && &d != doc; });
            if (taken) return {};
            // Sometimes the user types on while the file is being written:
            // the file gets the text as it was, the typing stays unsaved.
            const bool typeOn = chance(40);
            const QString word = QStringLiteral("w%1 ").arg(++words_);
            log << QStringLiteral("save %1%2").arg(path, typeOn ? QStringLiteral(" typing ") + word : QString());
            allowed_[path] << doc->history.back();
            QJsonObject command{{"op", typeOn ? "saveThenType" : "save"}, {"id", doc->id}, {"path", path}};
            if (typeOn) command.insert("text", word);
            const auto answer = editor_->call(command);
            if (!answer) return fail("save got no answer");
            if (!answer->value("ok").toBool()) return fail("save failed");
            written_.insert(path);
            doc->path = path;
            doc->saved = doc->history.back();
            doc->durable = doc->history.size() - 1;
            doc->sessionHoldsText = false;
            if (typeOn) doc->history << doc->history.back() + word;
            return {};
        }
        if (roll <= 75) {
            log << "session save";
            if (!editor_->call({{"op", "session"}})) return fail("session got no answer");
            // Reopening off records only unsaved work; clean files are safe on disk anyway.
            markDurable();
            return {};
        }
        if (roll <= 82 && doc) {
            const bool keep = doc->path.isEmpty() ? false : chance(50);
            log << QStringLiteral("close %1 %2").arg(doc->path.isEmpty() ? "untitled" : doc->path,
                                                     keep ? "saving" : "without saving");
            if (keep) allowed_[doc->path] << doc->history.back();
            else if (!doc->path.isEmpty()) discarded_[doc->path] << doc->history;
            if (!editor_->call({{"op", "close"}, {"id", doc->id}, {"answer", keep ? 0 : 2}}))
                return fail("close got no answer");
            const int id = doc->id;
            docs_.erase(std::remove_if(docs_.begin(), docs_.end(), [&](const Doc& d) { return d.id == id; }),
                        docs_.end());
            return sync();
        }
        if (roll <= 88 && doc && !doc->path.isEmpty()) {
            const QString text = QStringLiteral("outside %1\n").arg(++words_);
            log << QStringLiteral("outside change of %1").arg(doc->path);
            allowed_[doc->path] << text;
            QThread::msleep(15);
            writeFile(doc->path, text);
            const bool wasClean = !doc->isDirty();
            if (!editor_->call({{"op", "check"}})) return fail("check got no answer");
            const auto state = editor_->call({{"op", "state"}});
            if (!state) return fail("no state");
            for (const QJsonValue& value : state->value("docs").toArray()) {
                const QJsonObject entry = value.toObject();
                if (entry.value("id").toInt() != doc->id) continue;
                const QString now = entry.value("text").toString();
                if (now == text && wasClean) {
                    doc->history << text;
                    doc->saved = text;
                    doc->durable = doc->history.size() - 1;
                    doc->sessionHoldsText = false;
                } else if (now != doc->history.back()) {
                    return fail(QStringLiteral("after an outside change %1 shows %2").arg(doc->path, now));
                } else {
                    // Kept (or not noticed): no version of this text is on disk now.
                    doc->saved = QStringLiteral("\u0001changed on disk");
                }
            }
            return {};
        }
        if (roll <= 92) {
            log << "the page dies";
            const auto answer = editor_->call({{"op", "killpage"}});
            if (!answer || !answer->value("restarted").toBool()) return fail("the page did not come back: " + editor_->errors());
            const auto state = editor_->call({{"op", "state"}});
            if (!state) return fail("no state after the page came back");
            for (Doc& d : docs_) {
                for (const QJsonValue& value : state->value("docs").toArray()) {
                    const QJsonObject entry = value.toObject();
                    if (entry.value("id").toInt() != d.id) continue;
                    const QString now = entry.value("text").toString();
                    if (!acceptable(d).contains(now))
                        return fail(QStringLiteral("after the page came back %1 shows %2; expected one of %3")
                                        .arg(d.path.isEmpty() ? "an untitled document" : d.path, now,
                                             acceptable(d).join(" | ")));
                    if (now != d.history.back()) d.history << now;
                }
            }
            return {};
        }
        if (roll <= 95) {
            if (fault_.isEmpty()) fault_ = chance(50) ? "full" : "readonly";
            else fault_.clear();
            if (!fault_.isEmpty()) journalUnsure_ = true;
            log << "session folder " + (fault_.isEmpty() ? QStringLiteral("works again") : fault_);
            if (!editor_->call({{"op", "fault"}, {"what", fault_.isEmpty() ? "none" : fault_}}))
                return fail("fault got no answer");
            return {};
        }
        if (roll <= 96 && chance(40)) {
            log << "the page dies for good";
            const auto answer = editor_->call({{"op", "killpageforever"}});
            if (!answer || !answer->value("gaveUp").toBool()) return fail("the page never gave up: " + editor_->errors());
            pageGone_ = true;
            return {};
        }
        return {};
    }

    QString endLaunch() {
        const int roll = pick(1, 100);
        if (pageGone_) {
            // What still works: quitting keeps what the session stored.
            log << "quit without a page";
            editor_->send({{"op", "quit"}});
            if (!editor_->waitForExit()) return fail("quitting without a page hangs: " + editor_->errors());
            if (!reopen_) discardUnsaved();
            return {};
        }
        if (roll <= 17) {
            log << "kill -9";
            editor_->kill();
        } else if (roll <= 35) {
            // A journal interval after the last edit, everything typed is kept.
            log << "kill -9 once the journal has every edit";
            if (!editor_->call({{"op", "journal"}})) return fail("journal got no answer");
            editor_->kill();
            // A journal that could not be written while the session folder
            // failed holds everything again only from the next session write.
            if (!journalUnsure_) markDurable();
        } else if (roll <= 55 && !docs_.empty()) {
            Doc* doc = openDoc();
            const QString path = doc->path.isEmpty() ? filePath(pick(0, 3)) + QStringLiteral(".saved") : doc->path;
            log << QStringLiteral("kill -9 while saving %1").arg(path);
            allowed_[path] << doc->history.back();
            editor_->send({{"op", "save"}, {"id", doc->id}, {"path", path}});
            QThread::msleep(unsigned(pick(0, 40)));
            editor_->kill();
            if (doc->path.isEmpty() && readFile(path) == doc->history.back()) {
                doc->path = path;
                written_.insert(path);
            }
        } else if (roll <= 75) {
            log << "SIGTERM";
            if (!editor_->terminate()) return fail("the editor did not end on SIGTERM");
            markDurable();
        } else if (roll <= 85) {
            log << "logout";
            editor_->send({{"op", "logout"}});
            if (!editor_->waitForExit()) return fail("the editor did not end at logout: " + editor_->errors());
            markDurable();
        } else {
            log << "quit";
            editor_->send({{"op", "quit"}});
            if (!editor_->waitForExit()) return fail("quitting hangs: " + editor_->errors());
            if (reopen_) {
                markDurable();
            } else {
                discardUnsaved();
            }
        }
        return {};
    }

    std::mt19937 random_;
    QString root_;
    QProcessEnvironment env_;
    std::unique_ptr<Editor> editor_;
    std::vector<Doc> docs_;
    std::map<QString, QStringList> allowed_;  // every whole text a file may hold
    QSet<QString> written_;                   // files that exist for sure
    std::map<QString, QStringList> discarded_;  // texts closed without saving, by file
    bool reopen_ = true;
    int words_ = 0;
    QString fault_;                // the session folder fails so ("full", "readonly"), for this run
    bool pageGone_ = false;        // the page gave up: the run ends next
    bool journalUnsure_ = false;   // the session folder failed since the last session write
    bool sessionDamaged_ = false;  // session.json was damaged before this launch
    bool unreadable_ = false;      // an unsaved file was made unreadable before this launch
};

TEST(DataSafety, RandomScenariosLoseNoTypedText) {
    const int count = qEnvironmentVariableIsSet("QWED_DATASAFETY_SCENARIOS")
                          ? qEnvironmentVariableIntValue("QWED_DATASAFETY_SCENARIOS")
                          : 3;
    const unsigned first = qEnvironmentVariableIsSet("QWED_DATASAFETY_SEED")
                               ? unsigned(qEnvironmentVariableIntValue("QWED_DATASAFETY_SEED"))
                               : 1u;
    for (unsigned seed = first; seed < first + unsigned(count); ++seed) {
        QTemporaryDir root;
        Scenario scenario(seed, root.path());
        const QString failure = scenario.run(3);
        if (qEnvironmentVariableIsSet("QWED_DATASAFETY_VERBOSE"))
            std::printf("seed %u:\n  %s\n", seed, qPrintable(scenario.log.join("\n  ")));
        EXPECT_TRUE(failure.isEmpty()) << "seed " << seed << ": " << failure.toStdString();
        if (!failure.isEmpty()) break;
    }
}

}  // namespace
