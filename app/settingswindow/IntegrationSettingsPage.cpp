/*
 * Switches the editor's entries in other applications on and off and installs or removes the
 * terminal command. build lays out the controls, and refresh sets them from what AppService and
 * CommandLineTool report. The toggle methods make a change and then call refresh, so the page
 * shows the state reached and not the one asked for. Only the terminal command is handled in a
 * coroutine, because installing and removing are awaited and may end in an alert.
 */
#include "settingswindow/IntegrationSettingsPage.h"

#include "integration/AppService.h"
#include "integration/CommandLineTool.h"
#include "prompts/Prompter.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qwed {

IntegrationSettingsPage::IntegrationSettingsPage(QWidget* parent)
    : SettingsPageController(QStringLiteral("File Manager & Terminal"), parent) {}

void IntegrationSettingsPage::build() {
    stack()->addWidget(boldLabel(QStringLiteral("File manager and other apps")));
    finderItem = checkbox(QStringLiteral("Show \u201COpen in Quillwen Text Editor\u201D when you right-click a file"),
                          [this] { toggleFinder(); });
    stack()->addWidget(finderItem);
    stack()->addWidget(indented(note(QStringLiteral(
        "In the file manager it's under Scripts or Actions, or in Open With. Works with several files at once."), 460)));
    servicesItem = checkbox(QStringLiteral("Show \u201CNew Quillwen Document with Selection\u201D for selected text"),
                            [this] { toggleServices(); });
    stack()->addWidget(servicesItem);
    stack()->addWidget(indented(note(QStringLiteral(
        "Select text in any app, then start \u201CNew Quillwen Document with Selection\u201D from the applications "
        "menu, or give it a keyboard shortcut in the desktop's settings."), 460)));
    stack()->addSpacing(6);
    stack()->addWidget(boldLabel(QStringLiteral("Terminal command")));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    commandButton = new QPushButton(QStringLiteral("Install qwed\u2026"));
    // The handler does not wait for the returned task; toggleCommand reports failures and updates
    // the page by itself.
    connect(commandButton, &QPushButton::clicked, this, [this] { toggleCommand(); });
    commandStatus = new QLabel;
    commandStatus->setTextFormat(Qt::PlainText);
    // Paths can be long: the line wraps within the page instead of running
    // past the window's edge.
    commandStatus->setWordWrap(true);
    commandStatus->setFixedWidth(360);
    rowLayout->addWidget(commandButton);
    rowLayout->addWidget(commandStatus);
    rowLayout->addStretch(1);
    stack()->addWidget(row);

    auto* usage = new QLabel(QStringLiteral("qwed notes.txt            open a file\n"
                                            "qwed script.py:42         open at line 42\n"
                                            "ls -l | qwed              new document from what's piped in"));
    usage->setTextFormat(Qt::PlainText);
    usage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The usage lines are padded with spaces into two columns, which line up only in a fixed-pitch
    // font.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(usage->font().pointSizeF() * 0.85);
    usage->setFont(mono);
    usage->setForegroundRole(QPalette::PlaceholderText);
    stack()->addWidget(indented(usage));

}

void IntegrationSettingsPage::refresh() {
    // The label is the last of the four controls used here that build creates, so once it is set
    // the two boxes and the button exist as well.
    if (!commandStatus) return;
    finderItem->setChecked(AppService(AppService::openFiles).isOn());
    servicesItem->setChecked(AppService(AppService::newFromSelection).isOn());
    // Asked first, so a packaged command wins even when an installed one is found too. The button
    // is then disabled, and toggleCommand cannot be started from it.
    if (const auto packaged = CommandLineTool::packagedPath()) {
        // A package put qwed on the search path: nothing to install or remove.
        commandButton->setText(QStringLiteral("Install qwed\u2026"));
        commandButton->setEnabled(false);
        commandStatus->setText(QStringLiteral("Installed with the package: type qwed in a terminal (") + *packaged +
                               QStringLiteral(")."));
    } else if (const auto installed = CommandLineTool::installedPath()) {
        // Matches toggleCommand, which uninstalls whenever installedPath() has a value; the label
        // and that test have to stay in step.
        commandButton->setText(QStringLiteral("Remove"));
        commandButton->setEnabled(true);
        commandStatus->setText(QStringLiteral("Installed: type qwed in a terminal (") + *installed + QStringLiteral(")."));
    } else {
        commandButton->setText(QStringLiteral("Install qwed\u2026"));
        commandButton->setEnabled(true);
        // Which folder, and whether that takes a password.
        commandStatus->setText(QStringLiteral("Not installed. Installing puts it in ") + CommandLineTool::linkPath() +
                               (CommandLineTool::linkNeedsPassword() ? QStringLiteral(" and asks for your password.")
                                                                     : QStringLiteral(".")));
    }
}

void IntegrationSettingsPage::toggleFinder() {
    // Passes on the box's state as the wish. refresh then sets the box from isOn(), so it springs
    // back if the switch did not take effect.
    AppService(AppService::openFiles).set(finderItem->isChecked());
    refresh();
}

void IntegrationSettingsPage::toggleServices() {
    // Works as in toggleFinder, for the other of the two services; refresh also brings the
    // command's row up to date.
    AppService(AppService::newFromSelection).set(servicesItem->isChecked());
    refresh();
}

QCoro::Task<void> IntegrationSettingsPage::toggleCommand() {
    QPointer<IntegrationSettingsPage> self = this;
    // Carries the error out of the handler, since C++ does not allow co_await inside a catch block
    // and the alert has to be awaited.
    std::optional<CommandLineToolError> failure;
    try {
        // The state is asked for again at the click and not taken from the button's text, which
        // may be out of date if the command was added or removed elsewhere. Errors of other types
        // than the one caught below are not turned into an alert.
        if (CommandLineTool::installedPath())
            co_await CommandLineTool::uninstall();
        else
            co_await CommandLineTool::install();
    } catch (const CommandLineToolError& error) {
        failure = error;
    }
    // The page may have been closed during the install. Nothing is shown then, not even a failure,
    // as window() and refresh() need the page.
    if (!self) co_return;
    // Giving up is not treated as an error. Besides the error's own flag, a description containing
    // "-128" or "cancel" in upper or lower case counts, so "User Canceled" raises no alert.
    const bool cancelled = failure && (failure->cancelled() || failure->description().contains(u"-128") ||
                                       failure->description().contains(u"cancel", Qt::CaseInsensitive));
    if (failure && !cancelled) {
        AlertRequest request;
        request.message = failure->description();
        co_await Prompter::current().alert(window(), request);
        if (!self) co_return;
    }
    // Also runs after a cancelled or failed attempt, so the button and the status line match what
    // is installed now.
    refresh();
}

}  // namespace qwed
