// The settings window on a real main window and editor page: every control of
// the Editor page changes the live settings, what is stored and what the open
// documents show, at once.
#include "WindowTestSupport.h"
#include "session/Session.h"
#include "settingswindow/EditorSettingsPage.h"
#include "settingswindow/IntegrationSettingsPage.h"
#include "settingswindow/SettingsWindowController.h"
#include "settingswindow/UpdatesSettingsPage.h"
#include "updates/Updates.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QImage>
#include <array>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace qwed::test {
namespace {

// Builds a settings window on top of the main window that WindowTest provides. The settings window
// gets plain pointers to the controller and the updater, so both have to outlive it; TearDown
// therefore takes things down in the reverse order of SetUp.
class SettingsWindow : public WindowTest {
protected:
    void SetUp() override {
        // The default store is shared by the tests in this process, so it is emptied before the
        // base class sets up; otherwise values written by an earlier test would be found here.
        QSettings().clear();
        WindowTest::SetUp();
        // A feed no server answers: checks fail at once.
        updates = std::make_unique<Updates>(Updates::Config{QUrl("http://127.0.0.1:1/appcast.xml")});
        settingsWindow = std::make_unique<SettingsWindowController>(controller.get(), updates.get());
        // The cast is unchecked and keeps a null as null, so the assertion below still catches a
        // missing page, but not a page of another type under this title.
        editorPage = static_cast<EditorSettingsPage*>(settingsWindow->page(QStringLiteral("Editor")));
        ASSERT_NE(editorPage, nullptr);
        editorPage->load();
    }
    void TearDown() override {
        settingsWindow.reset();
        updates.reset();
        WindowTest::TearDown();
    }

    // Runs a script in the editor page and waits for its value. It asks the controller for the
    // current document, so one must be open before the call. If no answer comes within 20 seconds
    // the expectation fails and an invalid QVariant is returned.
    QVariant evaluate(const QString& script) {
        // A round trip first: calls reach the page in order.
        page(QStringLiteral("text"), {controller->current()->id});
        bool done = false;
        QVariant result;
        controller->bridge()->webView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        // runJavaScript returns before the script has run; qWaitFor keeps the event loop turning
        // so that the callback can arrive and set done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        return result;
    }

    // Acts as a user picking an entry. setCurrentIndex does not emit activated, which Qt keeps for
    // choices made by the user, so the signal is sent by hand after the index is in place.
    void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    std::unique_ptr<Updates> updates;
    std::unique_ptr<SettingsWindowController> settingsWindow;
    EditorSettingsPage* editorPage = nullptr;
};

TEST_F(SettingsWindow, FourPagesInOrderWithTheirTitles) {
    QStringList titles;
    for (auto* page : settingsWindow->pages()) titles << page->title();
    EXPECT_EQ(titles, (QStringList{"Editor", "File Types", "File Manager & Terminal", "Updates"}));
    settingsWindow->showWindow();
    EXPECT_EQ(settingsWindow->windowTitle(), "Editor");
    EXPECT_EQ(settingsWindow->currentPage(), editorPage);
}

TEST_F(SettingsWindow, EveryEditorControlChangesTheLiveSettingsAndTheOpenDocuments) {
    TextDocument* doc = controller->newUntitled(QStringLiteral("a\tb\n"));
    ASSERT_NE(doc, nullptr);
    settingsWindow->showWindow();

    const QStringList& families = EditorSettingsPage::monospacedFamilies();
    if (!families.isEmpty()) {
        // The families start at index 2, so this picks the first one. Index 0 is the system font,
        // which is stored as an empty name.
        choose(editorPage->font, 2);
        EXPECT_EQ(controller->settings().fontName, families.first());
        EXPECT_TRUE(evaluate("getComputedStyle(qwedView().scrollDOM).fontFamily").toString().contains(families.first()));
        choose(editorPage->font, 0);
        EXPECT_EQ(controller->settings().fontName, QString());
    }

    // Entries are found by the value they carry, not by their label. At the default zoom of 100
    // the size reaches the page unscaled, 18.0 as 18px.
    choose(editorPage->size, editorPage->size->findData(18.0));
    EXPECT_EQ(controller->settings().baseFontSize, 18.0);
    EXPECT_EQ(evaluate("getComputedStyle(qwedView().dom).fontSize").toString(), "18px");

    choose(editorPage->tabWidth, editorPage->tabWidth->findData(8));
    EXPECT_EQ(controller->settings().tabWidth, 8);
    EXPECT_EQ(evaluate("qwedView().state.tabSize").toInt(), 8);

    editorPage->spaces->click();
    // Indenting with spaces is on by default and the store was cleared, so one click turns it off.
    EXPECT_FALSE(controller->settings().indentWithSpaces);

    // The button ids are 0 for system, 1 for light and 2 for dark.
    editorPage->appearance->button(2)->click();
    EXPECT_EQ(controller->settings().appearance, Appearance::dark);
    editorPage->appearance->button(0)->click();
    EXPECT_EQ(controller->settings().appearance, Appearance::system);

    // This choice is kept by Session and not in the settings record, so it is compared with its
    // own earlier value.
    const bool reopen = Session::reopenDocuments();
    editorPage->reopen->click();
    EXPECT_EQ(Session::reopenDocuments(), !reopen);

    // Stored at once, and the fields the page does not show kept.
    EXPECT_EQ(EditorSettings::load(), controller->settings());
    EXPECT_EQ(controller->settings().zoom, 100);
    EXPECT_TRUE(controller->settings().lineNumbers);
}

// The page can only show values its lists offer. For others it shows a fallback, while the live
// record keeps the real value until a control is used.
TEST_F(SettingsWindow, RefreshShowsTheLiveRecordWithItsFallbacks) {
    struct Case {
        const char* name;
        qint64 tabWidth;
        double size;
        QString font;
        QString shownTab, shownSize, shownFont;
    };
    // Tab width 6, size 17.5 and the unknown font are not in the lists, so they appear as 4, 13
    // and the system font. The remaining values are listed and show as they are.
    const Case cases[] = {
        {"listed values", 8, 20, {}, "8 spaces", "20 pt", EditorSettingsPage::systemFontTitle},
        {"tab width 6 shows 4", 6, 13, {}, "4 spaces", "13 pt", EditorSettingsPage::systemFontTitle},
        {"odd size shows 13", 3, 17.5, {}, "3 spaces", "13 pt", EditorSettingsPage::systemFontTitle},
        {"unknown font shows the system font", 2, 9, "No Such Font", "2 spaces", "9 pt",
         EditorSettingsPage::systemFontTitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->changeSettings([&](EditorSettings& s) {
            s.tabWidth = c.tabWidth;
            s.baseFontSize = c.size;
            s.fontName = c.font;
        });
        // The record was changed behind the page's back, so the page has to be told to read it
        // again before its controls are compared.
        editorPage->refresh();
        EXPECT_EQ(editorPage->tabWidth->currentText(), c.shownTab);
        EXPECT_EQ(editorPage->size->currentText(), c.shownSize);
        EXPECT_EQ(editorPage->font->currentText(), c.shownFont);
        // Showing alone changes nothing.
        EXPECT_EQ(controller->settings().tabWidth, c.tabWidth);
    }
    // A stored 6 becomes the 4 shown once a control on the page changes.
    controller->changeSettings([](EditorSettings& s) { s.tabWidth = 6; });
    editorPage->refresh();
    // The click is on a control other than the tab width, which shows that one change writes the
    // page's other shown values too.
    editorPage->spaces->click();
    EXPECT_EQ(controller->settings().tabWidth, 4);
}

TEST_F(SettingsWindow, ChangesMadeElsewhereShowWhenTheWindowIsShown) {
    settingsWindow->showWindow();
    settingsWindow->hide();
    // The window is hidden during the change and refresh is not called here, so showWindow itself
    // has to bring the page up to date.
    controller->changeSettings([](EditorSettings& s) { s.appearance = Appearance::light; });
    settingsWindow->showWindow();
    EXPECT_EQ(editorPage->appearance->checkedId(), 1);
    controller->changeSettings([](EditorSettings& s) { s.appearance = Appearance::system; });
}

TEST_F(SettingsWindow, PositionIsKeptAndTheWindowFollowsThePage) {
    settingsWindow->showWindow();
    const QSize editorSize = settingsWindow->size();
    settingsWindow->selectPage(settingsWindow->page(QStringLiteral("Updates")));
    EXPECT_EQ(settingsWindow->windowTitle(), "Updates");
    EXPECT_NE(settingsWindow->size(), editorSize);
    settingsWindow->move(40, 50);
    const QPoint where = settingsWindow->pos();
    settingsWindow->hide();
    // The first window is destroyed, so the second has to find the position in what was stored.
    // The later reset in TearDown does nothing on the empty pointer.
    settingsWindow.reset();
    SettingsWindowController again(controller.get(), updates.get());
    again.showWindow();
    EXPECT_EQ(again.pos(), where);
    EXPECT_FALSE(QSettings().value(SettingsWindowController::autosaveName).toByteArray().isEmpty());
}

// An interval counts as weekly or monthly when it lies less than an hour from that length, and
// anything unmatched falls back to Daily. 604800 - 3599 is still Weekly, while 604800 + 3600 is
// already Daily. Thirty days are 2592000 seconds, 37800 short of the monthly 2629800, so they show
// Daily as well.
TEST(UpdatesPage, IntervalChoiceTable) {
    struct Case {
        qint64 seconds;
        const char* shown;
    };
    const Case cases[] = {
        {86400, "Daily"},           {86400 + 1800, "Daily"},    {604800, "Weekly"},
        {2629800 - 1800, "Monthly"}, {604800 + 3600, "Daily"},   {604800 - 3599, "Weekly"},
        {30 * 86400, "Daily"},      {14 * 86400, "Daily"},      {0, "Daily"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(UpdatesSettingsPage::intervalChoices()[size_t(UpdatesSettingsPage::intervalIndex(c.seconds))].title,
                     c.shown)
            << c.seconds;
}

// Version and build number are replaced by a question mark independently of each other when empty.
TEST(UpdatesPage, VersionText) {
    EXPECT_EQ(UpdatesSettingsPage::versionText("1.2", "345"), "You have version 1.2 (345).");
    EXPECT_EQ(UpdatesSettingsPage::versionText("1.2", ""), "You have version 1.2 (?).");
    EXPECT_EQ(UpdatesSettingsPage::versionText("", ""), "You have version ? (?).");
}

TEST_F(SettingsWindow, UpdatesPageWritesTheUpdaterAndDisablesWhatDependsOnAutomaticChecks) {
    auto* page = static_cast<UpdatesSettingsPage*>(settingsWindow->page(QStringLiteral("Updates")));
    settingsWindow->selectPage(page);
    settingsWindow->showWindow();
    EXPECT_EQ(page->lastChecked->text(), "Not checked yet");
    EXPECT_TRUE(page->checkNowButton->isEnabled());

    // Index 1 is Weekly, 604800 seconds. As in choose, activated has to be sent by hand because
    // setting the index does not emit it.
    page->interval->setCurrentIndex(1);
    Q_EMIT page->interval->activated(1);
    EXPECT_EQ(updates->checkInterval(), 604800);

    // A click toggles the box, so it is clicked only when checked; that way the automatic checks
    // end up off whatever state they started in.
    if (page->automatic->isChecked()) page->automatic->click();
    EXPECT_FALSE(updates->automaticallyChecks());
    EXPECT_FALSE(page->interval->isEnabled());
    EXPECT_FALSE(page->autoInstall->isEnabled());
    page->automatic->click();
    EXPECT_TRUE(page->interval->isEnabled());
    page->autoInstall->click();
    EXPECT_TRUE(updates->automaticallyDownloads());

    // A finished check refreshes the open page.
    QSettings().setValue("Updates.LastCheckDate", QDateTime::currentDateTimeUtc());
    Q_EMIT updates->didCheck();
    EXPECT_TRUE(page->lastChecked->text().startsWith("Last checked: Today, ")) << page->lastChecked->text().toStdString();
    EXPECT_TRUE(page->notSetUp->isHidden());
}

// Check Now's answer comes up on the settings window it was asked from, not
// on the main window behind it.
TEST_F(SettingsWindow, CheckNowAnswersOnTheSettingsWindow) {
    // dialogParent names the main window as the place for answers, so the alert can only land on
    // the settings window if the page's button overrides it.
    updates->dialogParent = [this] { return controller->window(); };
    controller->window()->show();
    auto* page = static_cast<UpdatesSettingsPage*>(settingsWindow->page(QStringLiteral("Updates")));
    settingsWindow->selectPage(page);
    settingsWindow->showWindow();
    page->checkNowButton->click();
    // Waits for the alert and also for the updater to be ready again, since a second check is
    // started below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates->canCheckForUpdates() && !prompter.alerts.empty(); }, 20000));
    ASSERT_EQ(prompter.alertWindows.size(), 1u);
    EXPECT_EQ(prompter.alertWindows[0], settingsWindow.get());
    // The menu command still answers on the main window.
    QCoro::waitFor(updates->checkForUpdates());
    ASSERT_EQ(prompter.alertWindows.size(), 2u);
    EXPECT_EQ(prompter.alertWindows[1], controller->window());
}

TEST_F(SettingsWindow, WithoutAnUpdateAddressThePageSaysSoAndItsControlsAreOff) {
    // An empty Config has no feed address. The updater is declared before the window that points
    // to it, so it is destroyed after that window.
    Updates unset{Updates::Config{}};
    // Automatic checks are switched on in the updater, so the unchecked box expected below must
    // come from the missing address and not from the setting.
    unset.setAutomaticallyChecks(true);
    SettingsWindowController window(controller.get(), &unset);
    auto* page = static_cast<UpdatesSettingsPage*>(window.page(QStringLiteral("Updates")));
    window.selectPage(page);
    window.showWindow();
    // isHidden tells whether the label itself was hidden, regardless of whether its parents are on
    // screen, which isVisible would mix in.
    EXPECT_FALSE(page->notSetUp->isHidden());
    EXPECT_TRUE(page->notSetUp->text().startsWith("Updates are not set up in this build"));
    for (QWidget* control : std::initializer_list<QWidget*>{page->automatic, page->interval, page->autoInstall,
                                                            page->checkNowButton})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_FALSE(page->automatic->isChecked()) << "no automatic checks are shown that never happen";
    // A feed set for this copy brings the controls back.
    QSettings().setValue("UpdateFeedOverride", "http://127.0.0.1:1/appcast.xml");
    window.showWindow();
    EXPECT_TRUE(page->notSetUp->isHidden());
    EXPECT_TRUE(page->automatic->isEnabled() && page->automatic->isChecked());
    EXPECT_TRUE(page->checkNowButton->isEnabled());
}

// Each family once, under its own name, and shown whole in the list.
TEST_F(SettingsWindow, TheFontListShowsEachFamilyOnceAndWhole) {
    // Only a bracketed part at the end of the name is dropped; one in the middle belongs to the
    // name and stays.
    EXPECT_EQ(EditorSettingsPage::familyName("DejaVu Sans Mono [PfEd]"), "DejaVu Sans Mono");
    EXPECT_EQ(EditorSettingsPage::familyName("Mono [x] Serif"), "Mono [x] Serif");
    QComboBox* font = editorPage->font;
    QStringList names;
    // Skips the first two entries, which are not families from the list.
    for (int i = 2; i < font->count(); ++i) names << font->itemText(i);
    ASSERT_FALSE(names.isEmpty()) << "no monospaced fonts on this machine";
    for (const QString& name : names) EXPECT_FALSE(name.contains(" [")) << name.toStdString();
    // removeDuplicates keeps the order of what remains, so the lists are equal exactly when no
    // name occurs twice.
    QStringList once = names;
    once.removeDuplicates();
    EXPECT_EQ(once, names);
    EXPECT_EQ(font->view()->textElideMode(), Qt::ElideNone);
    // The popup must be at least as wide as its widest row, because without eliding a longer name
    // would be cut off at the edge.
    EXPECT_GE(font->view()->minimumWidth(), font->view()->sizeHintForColumn(0));
}

// The chosen appearance segment stands out from the others in both
// appearances, by its colours, not only a slightly sunken bevel.
TEST_F(SettingsWindow, TheChosenAppearanceSegmentStandsOut) {
    // Draws the widget into an image and averages red, green and blue over its pixels, so a
    // segment can be compared by its overall colour.
    const auto average = [](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        double r = 0, g = 0, b = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                r += c.red(), g += c.green(), b += c.blue();
            }
        // At least 1, so that an empty image gives zeros and not a division by zero.
        const double n = std::max(1, image.width() * image.height());
        return std::array<double, 3>{r / n, g / n, b / n};
    };
    settingsWindow->showWindow();
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        controller->changeSettings([&](EditorSettings& s) { s.appearance = appearance; });
        editorPage->refresh();
        QAbstractButton* chosen = editorPage->appearance->button(appearance == Appearance::dark ? 2 : 1);
        // The system segment is not chosen in either round, so it serves as the unchecked one to
        // compare with.
        QAbstractButton* other = editorPage->appearance->button(0);
        ASSERT_TRUE(chosen->isChecked());
        const auto a = average(chosen), b = average(other);
        // Adds up the differences of the three channels, each from 0 to 255. Averages 20 apart in
        // every channel give 60, which is just not enough.
        const double distance = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        EXPECT_GT(distance, 60) << "checked and unchecked segments look alike";
    }
}

TEST_F(SettingsWindow, EscapeClosesIt) {
    settingsWindow->showWindow();
    ASSERT_TRUE(settingsWindow->isVisible());
    // The key goes to a control inside the page and not to the window, so Escape has to work while
    // a control has the focus.
    QWidget* focused = editorPage->font;
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(settingsWindow->isVisible());
    settingsWindow->showWindow();
    EXPECT_TRUE(settingsWindow->isVisible()) << "closing only hid it";
}

}  // namespace
}  // namespace qwed::test

#include "integration/AppService.h"
#include "integration/CommandLineTool.h"

#include <QFileInfo>

namespace qwed::test {
namespace {

// Tests the page against a temporary folder tree in place of the real install locations. The
// overrides are static and outlive a test, so TearDown has to clear them. The page is a member and
// exists before SetUp runs, so it is loaded only after the overrides are in place.
class IntegrationPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(root.filePath("bin"));
        QDir().mkpath(root.filePath("usr/local/bin"));
        shipped = root.filePath("bin/qwed");
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement. The link made by the tests needs an existing target.
        QFile(shipped).open(QIODevice::WriteOnly);
        link = root.filePath("usr/local/bin/qwed");
        // The check captures the fixture and reads writable at each call, so a test can still
        // change it after SetUp. For the same reason it must not stay installed once the fixture
        // is gone.
        CommandLineTool::setLocationsForTesting({{link}, shipped, [this](const QString&) { return writable; }});
        AppService::setExecutableFolderForTesting(root.filePath("bin"));
        page.load();
    }
    void TearDown() override {
        CommandLineTool::setLocationsForTesting({});
        CommandLineTool::setAdminRunnerForTesting({});
        AppService::setExecutableFolderForTesting({});
    }
    // Replaces the step that needs administrator rights with one that gives the passed result at
    // once, without running the command.
    void runAdmin(CommandLineTool::AdminResult result) {
        CommandLineTool::setAdminRunnerForTesting([result](QString) -> QCoro::Task<CommandLineTool::AdminResult> {
            co_return result;
        });
    }

    QTemporaryDir root;
    QString shipped, link;
    bool writable = true;
    ScriptedPrompter prompter;
    IntegrationSettingsPage page;
};

TEST_F(IntegrationPage, TheBoxesSwitchTheServicesAndShowTheirState) {
    for (auto [box, service] : {std::pair{page.finderItem, AppService::openFiles},
                                std::pair{page.servicesItem, AppService::newFromSelection}}) {
        // Each look uses a new AppService, so the state must be kept outside the object. The
        // starting state is not assumed; two clicks have to lead back to it.
        const bool before = AppService(service).isOn();
        box->click();
        EXPECT_EQ(AppService(service).isOn(), !before);
        EXPECT_EQ(box->isChecked(), !before);
        box->click();
        EXPECT_EQ(AppService(service).isOn(), before);
    }
}

TEST_F(IntegrationPage, InstallingAndRemovingTheCommand) {
    EXPECT_EQ(page.commandButton->text(), "Install qwed\u2026");
    EXPECT_EQ(page.commandStatus->text(), "Not installed. Installing puts it in " + link + ".");
    // toggleCommand installs when the command is absent and removes it when present. Waiting for
    // the coroutine makes sure that the link and the labels are settled before they are checked.
    QCoro::waitFor(page.toggleCommand());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), shipped);
    EXPECT_EQ(page.commandButton->text(), "Remove");
    EXPECT_EQ(page.commandStatus->text(), "Installed: type qwed in a terminal (" + link + ").");
    QCoro::waitFor(page.toggleCommand());
    // QFileInfo::exists follows links and is also false for one whose target is gone.
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_EQ(page.commandButton->text(), "Install qwed\u2026");
    EXPECT_TRUE(prompter.alerts.empty());
}

TEST_F(IntegrationPage, ACancelledPasswordPromptShowsNothingAndOtherFailuresAnAlert) {
    // With the folder not writable, the install goes through the administrator step, whose result
    // runAdmin sets.
    writable = false;
    runAdmin({true, 126, {}});
    QCoro::waitFor(page.toggleCommand());
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(page.commandButton->text(), "Install qwed\u2026");
    // A result of 126 counts as a cancelled prompt and passed in silence above; 1 is a real
    // failure and must bring exactly one alert. In both cases no link was made, so the button
    // still offers to install.
    runAdmin({true, 1, QStringLiteral("ln: failed")});
    QCoro::waitFor(page.toggleCommand());
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, "The command couldn't be installed.");
    EXPECT_EQ(page.commandButton->text(), "Install qwed\u2026");
}

}  // namespace
}  // namespace qwed::test
