// The updater against a loopback server of the test's own, with a key pair
// made for this run (no private key is kept anywhere).
#include "LoopbackServer.h"
#include "ScriptedPrompter.h"
#include "updates/Updates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace qwed::test {
namespace {

// An Ed25519 pair that lives as long as the object. The updater is given the raw public half, and
// the private half signs packages here, so a second pair yields signatures that are well formed
// but must be refused.
class KeyPair {
public:
    KeyPair() { key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~KeyPair() { EVP_PKEY_free(key_); }
    QByteArray publicKey() const {
        QByteArray raw(32, '\0');
        // Holds the buffer's room on the way in and the number of bytes written on the way out; a
        // raw Ed25519 public key fills all 32.
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &size);
        return raw;
    }
    QByteArray sign(const QByteArray& data) const {
        QByteArray signature(64, '\0');
        // An Ed25519 signature has 64 bytes whatever the length of the data.
        size_t size = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing and OpenSSL rejects a separate
        // one. For the same reason the data is signed in one call, with no update steps.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    EVP_PKEY* key_ = nullptr;
};

// One item of the served feed. With the defaults it points at the fixture's package and announces
// its real size, so a test spells out only what should differ.
struct Entry {
    QString version;
    QByteArray packagePath = "/q.deb";
    // Sent as the enclosure's length; -1 sends the size of the fixture's package, even if
    // packagePath leads elsewhere.
    qint64 length = -1;
    QByteArray signature;  // raw; empty: none given
    QByteArray notesPath;  // set: the notes are a link to this path, not inline
};

// Runs a real updater whose package check, installer and link opener are replaced by hooks that
// record what they get. A test serves a feed, sets the answers to the prompts, calls check() and
// then looks at the alerts, the installed bytes and the paths requested. The records start empty
// for each test but grow within one, so tests that loop over cases clear those they count. The
// updater is declared after the server and the prompter and is therefore destroyed before them.
class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        package = QByteArray("!<arch>\n") + QByteArray(200000, 'p');
        // The path that entries lead to by default; a test for a bad download adds a route of its
        // own.
        server.routes["/q.deb"] = {200, package};
        Updates::Config config;
        config.feed = server.url("/appcast.xml");
        config.publicKey = keys.publicKey();
        config.version = "1.0";
        config.build = "7";
        // Short, because the cases with a server that never answers have to sit through it.
        config.timeout = std::chrono::milliseconds(1500);
        updates = std::make_unique<Updates>(config);
        // Says yes so that updates go on to download and install; a no leads to the download page.
        updates->installedFromPackage = []() -> QCoro::Task<bool> { co_return true; };
        // Reads the file while the updater waits for the answer. The package is removed by the end
        // of the check, so a kept path alone would leave nothing to compare.
        updates->installPackage = [this](QString path, QByteArray sha256) -> QCoro::Task<std::optional<QString>> {
            QFile file(path);
            installed.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
            installedPaths.push_back(path);
            installedHashes.push_back(sha256);
            co_return installAnswer;
        };
        updates->openUrl = [this](const QUrl& url) { opened.push_back(url); };
    }

    // Replaces the feed being served, so a second call changes what the next check finds. Versions
    // and paths go into the XML unescaped and must hold no markup.
    void serveFeed(const std::vector<Entry>& entries) {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:sparkle=\"urn:test\"><channel>"
                         "<title>Quillwen</title><link>https://example.org/download</link>";
        for (const Entry& e : entries) {
            xml += "<item><title>Version " + e.version.toUtf8() + "</title><link>https://example.org/v" +
                   e.version.toUtf8() + "</link><sparkle:version>" + e.version.toUtf8() +
                   "</sparkle:version>" +
                   (e.notesPath.isEmpty()
                        ? "<description>Notes for " + e.version.toUtf8() + "</description>"
                        : "<sparkle:releaseNotesLink>" + server.url(QString::fromUtf8(e.notesPath)).toEncoded() +
                              "</sparkle:releaseNotesLink>") +
                   "<enclosure url=\"" + server.url(QString::fromUtf8(e.packagePath)).toEncoded() +
                   "\" length=\"" + QByteArray::number(e.length >= 0 ? e.length : package.size()) +
                   "\" type=\"application/vnd.debian.binary-package\"";
            // Entries carry raw signature bytes and the feed carries base64. With no bytes the
            // attribute is left out altogether, which makes the update unsigned.
            if (!e.signature.isEmpty()) xml += " sparkle:edSignature=\"" + e.signature.toBase64() + "\"";
            xml += "/></item>";
        }
        xml += "</channel></rss>";
        server.routes["/appcast.xml"] = {200, xml};
    }

    // Returns only when the whole check is over, including prompts, download and install.
    void check() { QCoro::waitFor(updates->checkForUpdates()); }
    // Looks for the default package path alone, among all requests since the list was last
    // cleared.
    bool downloaded() const {
        return std::find(server.requested.begin(), server.requested.end(), "/q.deb") != server.requested.end();
    }
    QString lastMessage() const { return prompter.alerts.empty() ? QString() : prompter.alerts.back().message; }

    LoopbackServer server;
    KeyPair keys;
    QByteArray package;
    ScriptedPrompter prompter;
    std::unique_ptr<Updates> updates;
    std::vector<QByteArray> installed;
    std::vector<QString> installedPaths;
    std::vector<QByteArray> installedHashes;
    std::vector<QUrl> opened;
    // What the install hook answers: nothing for success, an empty string for a cancelled password
    // prompt, other text for a failure to show.
    std::optional<QString> installAnswer;
    // Positions in the offer's row of buttons, which is how a scripted answer picks one.
    static constexpr int remindLater = 0, skip = 1, install = 2;
};

TEST_F(Updater, NoNewerVersionIsUpToDate) {
    // One version older than the running 1.0 and one equal to it: neither may be offered.
    serveFeed({{"0.9", "/q.deb", -1, keys.sign(package)}, {"1.0", "/q.deb", -1, keys.sign(package)}});
    // Created before the check, since a spy misses signals sent earlier.
    QSignalSpy didCheck(updates.get(), &Updates::didCheck);
    check();
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(lastMessage(), "You're up to date!");
    EXPECT_EQ(prompter.alerts[0].informativeText, "Quillwen Text Editor 1.0 is currently the newest version available.");
    EXPECT_EQ(didCheck.size(), 1);
    EXPECT_TRUE(updates->lastCheckDate().has_value());
    EXPECT_TRUE(updates->canCheckForUpdates());
}

TEST_F(Updater, ASignedUpdateIsOfferedDownloadedVerifiedAndInstalled) {
    // Both are newer than 1.0, but there must be one offer, for 1.2, and one install.
    serveFeed({{"1.1", "/q.deb", -1, keys.sign(package)}, {"1.2", "/q.deb", -1, keys.sign(package)}});
    prompter.alertAnswers = {install};
    check();
    ASSERT_GE(prompter.alerts.size(), 1u);
    const AlertRequest& offer = prompter.alerts[0];
    EXPECT_EQ(offer.message, "A new version of Quillwen Text Editor is available!");
    EXPECT_TRUE(offer.informativeText.startsWith("Quillwen Text Editor 1.2 is now available; you have 1.0."));
    EXPECT_EQ(offer.notes, "Notes for 1.2");
    EXPECT_EQ(offer.buttons, (QStringList{"Remind Me Later", "Skip This Version", "Install Update"}));
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0], package);
    EXPECT_FALSE(QFile::exists(installedPaths[0]));  // the package is not left behind
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].message, "Quillwen Text Editor 1.2 is installed.");
}

TEST_F(Updater, AfterAnInstallTheNewVersionIsRelaunchedOrAnnouncedForNextTime) {
    struct Case {
        const char* name;
        Relaunch::Outcome outcome;
        bool notice;  // "starts the next time"
    };
    // The notice is needed only when the user declined to quit, as the old version then goes on
    // running. A relaunch that failed has already told the user, so a notice would say it twice.
    const Case cases[] = {
        {"relaunched", Relaunch::Outcome::ended, false},
        {"could not start, told by the relaunch", Relaunch::Outcome::failed, false},
        {"quit cancelled", Relaunch::Outcome::declined, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are counted afresh for each case; the hook below relies on exactly one install
        // having come before it.
        prompter.notices.clear();
        installed.clear();
        std::vector<QString> relaunched;
        // Refers to variables of this pass, so it must be replaced before another check runs after
        // the pass has ended.
        updates->relaunch = [&](QString version) -> QCoro::Task<Relaunch::Outcome> {
            EXPECT_EQ(installed.size(), 1u) << "relaunched before the package was installed";
            relaunched.push_back(version);
            co_return c.outcome;
        };
        serveFeed({{"1.2", "/q.deb", -1, keys.sign(package)}});
        prompter.alertAnswers = {install};
        check();
        EXPECT_EQ(relaunched, std::vector<QString>{"1.2"});
        EXPECT_EQ(prompter.notices.size(), c.notice ? 1u : 0u);
    }
    // A failed install relaunches nothing.
    bool relaunchedAfterFailure = false;
    updates->relaunch = [&](QString) -> QCoro::Task<Relaunch::Outcome> {
        relaunchedAfterFailure = true;
        co_return Relaunch::Outcome::ended;
    };
    // Turns the install into a failure; the offer is accepted as before, so the missing relaunch
    // can only come from the failed install.
    installAnswer = QStringLiteral("The package installer reported: broken");
    prompter.alertAnswers = {install};
    check();
    EXPECT_FALSE(relaunchedAfterFailure);
}

TEST_F(Updater, ReleaseNotesAreFetchedAndMadeSafeAndTheirFailureStillOffersTheUpdate) {
    struct Case {
        const char* name;
        LoopbackServer::Response response;
        QString expected;  // the notes shown
    };
    // The server's address is plain HTTP, so the fallback text shows it without a link.
    const QString unavailable = "<p>The release notes could not be loaded. They are at " +
                                server.url("/notes.html").toString() + ".</p>";
    // The server sends no content type, so the first body is read as HTML and filtered. An empty
    // body counts as a failure too, since it would leave the dialog with nothing to show, and 600
    // KiB is over the size accepted for notes.
    const Case cases[] = {
        {"HTML", {200, "<h1>1.2</h1><p>Faster.<img src=\"https://t.example/p.png\"><script>x()</script></p>"},
         "<h1>1.2</h1><p>Faster.</p>"},
        {"missing", {404, "gone"}, unavailable},
        {"no answer", {200, {}, -1, {}, true}, unavailable},
        {"far too large", {200, QByteArray(600 * 1024, 'n')}, unavailable},
        {"empty", {200, ""}, unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.alerts.clear();
        installed.clear();
        server.routes["/notes.html"] = c.response;
        serveFeed({{"1.2", "/q.deb", -1, keys.sign(package), "/notes.html"}});
        prompter.alertAnswers = {install};
        check();
        ASSERT_GE(prompter.alerts.size(), 1u);
        EXPECT_EQ(prompter.alerts[0].message, "A new version of Quillwen Text Editor is available!");
        EXPECT_EQ(prompter.alerts[0].notes, c.expected);
        EXPECT_EQ(installed.size(), 1u);  // the notes never stand in the way
    }
}

// The privileged step itself (run here without pkexec, with a stand-in for
// apt-get): it installs a copy of exactly the bytes whose signature was
// checked, and a package replaced while the password was asked for installs
// nothing.
TEST_F(Updater, WhatIsInstalledIsWhatWasVerified) {
    QTemporaryDir place;
    const QString installer = place.filePath("apt-get"), record = place.filePath("installed");
    QFile fake(installer);
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // Stands in for the installer: called with install -y, it copies the file named next to the
    // record. With other arguments it copies nothing and exits with an error, so the form of the
    // command is checked as well.
    fake.write("#!/bin/sh\n[ \"$1 $2\" = \"install -y\" ] && cat \"$3\" > '" + record.toUtf8() + "'\n");
    // Linux refuses to run a file that is still open for writing, and closing also flushes the
    // script to disk.
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // Runs the real privileged command without the password step and turns its exit code into an
    // install answer. The code for a changed package gets a text of its own; other failures pass
    // on what was written to standard error.
    auto privileged = [&](QString path, QByteArray sha256) -> QCoro::Task<std::optional<QString>> {
        installedHashes.push_back(sha256);
        // The list holds the program first and its arguments after it.
        const QStringList command = Updates::privilegedInstall(path, sha256, installer);
        QProcess process;
        process.start(command.first(), command.mid(1));
        process.waitForFinished(20000);
        if (process.exitCode() == Updates::packageChanged) co_return QStringLiteral("changed");
        co_return process.exitCode() == 0 ? std::nullopt : std::optional<QString>(process.readAllStandardError());
    };
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "as verified");
        // Without this the record of the first pass would still be there in the second and look
        // like an install of the swapped file.
        QFile::remove(record);
        installedHashes.clear();
        installAnswer.reset();
        updates->installPackage = [&](QString path, QByteArray sha256) -> QCoro::Task<std::optional<QString>> {
            // At this point the updater has checked the signature and passed on the hash, but
            // nothing privileged has run yet.
            if (swapped) {
                // Another process of the user, while the password is asked for.
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("malicious package");
            }
            co_return co_await privileged(path, sha256);
        };
        serveFeed({{"1.2", "/q.deb", -1, keys.sign(package)}});
        prompter.alertAnswers = {install};
        check();
        ASSERT_EQ(installedHashes.size(), 1u);
        // The same in both passes: the hash is taken from the verified bytes before the swap, so
        // the replaced file no longer matches it and the install stops.
        EXPECT_EQ(installedHashes[0], QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        QFile got(record);
        if (swapped) {
            EXPECT_FALSE(got.exists());
            EXPECT_EQ(lastMessage(), "The update could not be installed.");
        } else {
            ASSERT_TRUE(got.open(QIODevice::ReadOnly));
            EXPECT_EQ(got.readAll(), package);
        }
    }
}

TEST_F(Updater, ACancelledPasswordPromptIsSilentAndAFailedInstallIsShown) {
    serveFeed({{"1.2", "/q.deb", -1, keys.sign(package)}});
    // Present but empty, which means cancelled; leaving the optional unset would mean installed.
    installAnswer = QString();
    prompter.alertAnswers = {install};
    check();
    // The one alert is the offer itself.
    EXPECT_EQ(prompter.alerts.size(), 1u);
    EXPECT_TRUE(prompter.notices.empty());
    installAnswer = QStringLiteral("The package installer reported: broken");
    prompter.alertAnswers = {install};
    check();
    EXPECT_EQ(lastMessage(), "The update could not be installed.");
    EXPECT_EQ(prompter.alerts.back().informativeText, "The package installer reported: broken");
}

TEST_F(Updater, NothingBadlySignedOrUnsignedIsInstalled) {
    struct Case {
        const char* name;
        QByteArray signature;
        const char* message;
        bool downloads;
    };
    // The first two signatures have the right size, so the fault shows only once there is a
    // package to check them against. A missing signature is known from the feed, and the package
    // is never requested.
    const Case cases[] = {
        {"signature of other bytes", keys.sign("something else"), "The update is improperly signed and was not installed.", true},
        {"signature by another key", KeyPair().sign(package), "The update is improperly signed and was not installed.", true},
        {"no signature", {}, "The update is not signed, so it was not downloaded.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // downloaded() would otherwise still see the request made for the previous case.
        server.requested.clear();
        prompter.alerts.clear();
        serveFeed({{"1.2", "/q.deb", -1, c.signature}});
        prompter.alertAnswers = {install};
        check();
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(downloaded(), c.downloads);
        EXPECT_TRUE(installed.empty());
    }
}

TEST_F(Updater, ADownloadOfTheWrongSizeIsNotUsed) {
    struct Case {
        const char* name;
        LoopbackServer::Response response;
        qint64 announced;  // the feed's length
        QString message;   // empty: any failure
    };
    const QByteArray shortBody = package.left(1000);
    // The feed's length and the server's own Content-Length are varied separately. In the second
    // case the server promises the full size and closes after 1000 bytes. In the third the package
    // has 8 + 200000 = 200008 bytes where the feed says 5000, so the transfer is stopped early.
    const Case cases[] = {
        {"shorter than the feed says", {200, shortBody}, package.size(), "The download was incomplete."},
        {"dropped mid-way", {200, shortBody, package.size()}, package.size(), {}},
        {"longer than the feed says", {200, package}, 5000, "The download is larger than announced and was stopped."},
        {"not found", {404, "gone"}, package.size(), "The update could not be downloaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.alerts.clear();
        server.routes["/bad.deb"] = c.response;
        // Signed as the real package: the size checks come first and nothing reaches the installer.
        serveFeed({{"1.2", "/bad.deb", c.announced, keys.sign(c.response.body)}});
        prompter.alertAnswers = {install};
        check();
        // The offer and then the failure; the offer is made before any package is fetched.
        ASSERT_EQ(prompter.alerts.size(), 2u);
        if (!c.message.isEmpty())
            EXPECT_EQ(lastMessage(), c.message);
        else
            EXPECT_NE(lastMessage(), prompter.alerts[0].message);
        EXPECT_TRUE(installed.empty());
    }
}

TEST_F(Updater, FeedFailuresAreToldInPlainWords) {
    struct Case {
        const char* name;
        LoopbackServer::Response response;
        const char* message;
    };
    // Well-formed HTML is refused like text that isn't XML. The redirect leads to plain HTTP away
    // from loopback and must be refused before it is followed: the .invalid name never resolves,
    // so following it would end in a different message. The large body is 3 << 20, or 3145728,
    // spaces.
    const Case cases[] = {
        {"not XML", {200, "{\"version\": \"9.9\"}"}, "The update information could not be read."},
        {"HTML page", {200, "<html><body>Sorry</body></html>"}, "The update information could not be read."},
        {"server error", {500, "oops"}, "Couldn't reach the update server."},
        {"no answer", {200, {}, -1, {}, true}, "The update server did not answer in time."},
        {"redirect to plain HTTP elsewhere", {302, {}, -1, "http://updates.invalid/appcast.xml"},
         "The update address is not secure."},
        {"far too large", {200, QByteArray(3 << 20, ' ')}, "The update information could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.alerts.clear();
        server.routes["/appcast.xml"] = c.response;
        check();
        ASSERT_EQ(prompter.alerts.size(), 1u);
        EXPECT_EQ(lastMessage(), c.message);
        // Each failure must release the updater, or the next case could not start its check.
        EXPECT_TRUE(updates->canCheckForUpdates());
    }
}

TEST_F(Updater, SkippedVersionsAreLeftOutOfAutomaticChecksOnly) {
    serveFeed({{"1.2", "/q.deb", -1, keys.sign(package)}});
    prompter.alertAnswers = {skip};
    check();
    EXPECT_EQ(updates->skippedVersion(), "1.2");
    // Finds 1.2 again, but the stored skip applies to a check nobody asked for.
    QCoro::waitFor(updates->checkInBackground());
    EXPECT_EQ(prompter.alerts.size(), 1u);  // nothing offered
    check();
    EXPECT_EQ(prompter.alerts.size(), 2u);  // asked for: offered again
    EXPECT_FALSE(downloaded());             // the default answer only postpones
    // The skip names one version and is not a lower bound for later ones.
    serveFeed({{"1.3", "/q.deb", -1, keys.sign(package)}});
    QCoro::waitFor(updates->checkInBackground());
    EXPECT_EQ(prompter.alerts.size(), 3u);  // a newer one is offered
}

TEST_F(Updater, AutomaticChecksOnlyLogFailures) {
    server.routes["/appcast.xml"] = {200, "not xml"};
    QSignalSpy didCheck(updates.get(), &Updates::didCheck);
    QCoro::waitFor(updates->checkInBackground());
    EXPECT_TRUE(prompter.alerts.empty());
    // A failed background check still reports that it took place.
    EXPECT_EQ(didCheck.size(), 1);
    serveFeed({{"1.0", "/q.deb", -1, keys.sign(package)}});
    QCoro::waitFor(updates->checkInBackground());
    EXPECT_TRUE(prompter.alerts.empty());  // no "up to date" nobody asked for
}

TEST_F(Updater, ACopyNotFromAPackageGetsTheDownloadPage) {
    // Replaces the fixture's answer, so accepting the offer must lead to a page and not to the
    // installer.
    updates->installedFromPackage = []() -> QCoro::Task<bool> { co_return false; };
    serveFeed({{"1.2", "/q.deb", -1, keys.sign(package)}});
    prompter.alertAnswers = {install};
    check();
    ASSERT_EQ(opened.size(), 1u);
    // The item's own link is used, not the channel's download link that the feed also carries.
    EXPECT_EQ(opened[0], QUrl("https://example.org/v1.2"));
    EXPECT_FALSE(downloaded());
    EXPECT_TRUE(installed.empty());
}

TEST_F(Updater, OneCheckAtATime) {
    // Never answered, so the first check stays under way until its timeout.
    server.routes["/appcast.xml"] = {200, {}, -1, {}, true};
    QSignalSpy canCheck(updates.get(), &Updates::canCheckChanged);
    // The task runs up to its first wait as soon as it is called, so the updater is already busy
    // on the next line.
    auto first = updates->checkForUpdates();
    EXPECT_FALSE(updates->canCheckForUpdates());
    QCoro::waitFor(updates->checkForUpdates());  // refused at once
    EXPECT_TRUE(prompter.alerts.empty());
    QCoro::waitFor(first);
    EXPECT_TRUE(updates->canCheckForUpdates());
    // Once on becoming busy and once on becoming free; the refused call changes nothing and sends
    // no signal.
    EXPECT_EQ(canCheck.size(), 2);
    // The timeout of the first check, the only one that reached the server.
    EXPECT_EQ(prompter.alerts.size(), 1u);
}

TEST_F(Updater, TheFeedOverrideAndAnUnsetFeed) {
    // Keeps the fixture's key, version and timeout and removes only the feed address.
    Updates::Config config = updates->config();
    config.feed = QUrl();
    Updates unset(config);
    QCoro::waitFor(unset.checkForUpdates());
    EXPECT_EQ(lastMessage(), "Updates are not set up for this copy of Quillwen Text Editor.");
    // With no feed to ask, no automatic check is scheduled either.
    EXPECT_FALSE(unset.nextAutomaticCheck().has_value());

    serveFeed({{"1.0", "/q.deb", -1, keys.sign(package)}});
    // The same feed under a second path, so the path requested last shows which address was used.
    server.routes["/other.xml"] = server.routes["/appcast.xml"];
    // Set after the updater was made and still obeyed, so the override is looked up at the check
    // and not at construction.
    QSettings().setValue("UpdateFeedOverride", server.url("/other.xml").toString());
    QCoro::waitFor(unset.checkForUpdates());
    EXPECT_EQ(lastMessage(), "You're up to date!");
    EXPECT_EQ(server.requested.back(), "/other.xml");
}

TEST_F(Updater, CancellingTheDownloadStopsIt) {
    // The server takes the request and stays silent, which holds the download open until it is
    // cancelled.
    server.routes["/slow.deb"] = {200, {}, -1, {}, true};
    serveFeed({{"1.2", "/slow.deb", -1, keys.sign(package)}});
    prompter.alertAnswers = {install};
    auto running = updates->checkForUpdates();
    // The dialog shows that the offer was accepted and the download begun; cancelling earlier
    // would have nothing to stop. The wait keeps the event loop running, which both the updater
    // and the server need to get that far.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates->progressDialog() != nullptr; }, 10000));
    EXPECT_FALSE(updates->canCheckForUpdates());
    updates->cancelDownload();
    // The cancelled check must still run to its end, or this would block.
    QCoro::waitFor(running);
    EXPECT_EQ(prompter.alerts.size(), 1u);  // a cancel is not a failure
    EXPECT_TRUE(installed.empty());
}

}  // namespace
}  // namespace qwed::test
