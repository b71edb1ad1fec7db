/*
 * Shows the settings of an Updates object and writes the user's changes back to it. refresh()
 * copies the object's state into the controls; a click or a chosen interval runs changed(), which
 * stores the three settings together and refreshes again, so the page ends up showing what the
 * object reports. Signals from the object also lead to refresh(), which keeps the last check and
 * the Check Now button current while the page is open. The object is held by a QPointer and tested
 * before use, because it is not owned here.
 */
#include "settingswindow/UpdatesSettingsPage.h"

#include "updates/Updates.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace qwed {

namespace {

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, int indent) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignBaseline);
    layout->addStretch(1);
    return holder;
}

// "Today, 09:41", "Yesterday, 18:02", else the medium date and short time.
QString relativeDate(const QDateTime& when) {
    const QLocale locale;
    // The day must be compared in local time, as currentDate() is local: a check at 23:30 UTC
    // falls on the next day in a zone two hours ahead.
    const QDateTime local = when.toLocalTime();
    const QDate today = QDate::currentDate();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today) return QStringLiteral("Today, ") + time;
    if (local.date() == today.addDays(-1)) return QStringLiteral("Yesterday, ") + time;
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") + time;
}

}  // namespace

UpdatesSettingsPage::UpdatesSettingsPage(Updates* updates, QWidget* parent)
    : SettingsPageController(QStringLiteral("Updates"), parent), updates_(updates) {}

const std::vector<UpdatesSettingsPage::IntervalChoice>& UpdatesSettingsPage::intervalChoices() {
    // The order matters: a position here is also the row in the combo box, and the first entry is
    // what intervalIndex() falls back to.
    static const std::vector<IntervalChoice> choices{{"Daily", 86400}, {"Weekly", 604800}, {"Monthly", 2629800}};
    return choices;
}

int UpdatesSettingsPage::intervalIndex(qint64 seconds) {
    const auto& choices = intervalChoices();
    for (size_t i = 0; i < choices.size(); ++i)
        if (std::abs(choices[i].seconds - seconds) < 3600) return int(i);
    return 0;
}

QString UpdatesSettingsPage::versionText(const QString& version, const QString& build) {
    // Each part is replaced on its own: version "1.2" with an empty build gives "You have version
    // 1.2 (?)."
    const auto shown = [](const QString& part) { return part.isEmpty() ? QStringLiteral("?") : part; };
    return QStringLiteral("You have version ") + shown(version) + QStringLiteral(" (") + shown(build) +
           QStringLiteral(").");
}

void UpdatesSettingsPage::build() {
    notSetUp = note(QStringLiteral("Updates are not set up in this build: it has no update address. New versions "
                                   "come from where you got this one."));
    stack()->addWidget(notSetUp);
    automatic = checkbox(QStringLiteral("Automatically check for updates"), [this] { changed(); });
    stack()->addWidget(automatic);

    interval = new QComboBox;
    for (const IntervalChoice& choice : intervalChoices()) interval->addItem(QLatin1String(choice.title), choice.seconds);
    // activated is emitted for the user's choice only, so setCurrentIndex() in refresh() does not
    // lead back into changed().
    connect(interval, &QComboBox::activated, this, [this] { changed(); });
    auto* checkLabel = new QLabel(QStringLiteral("Check:"));
    // The indent of 20 sets this row, and the download box after it, under the check box that
    // enables them.
    stack()->addWidget(row({checkLabel, interval}, 6, 20));

    autoInstall = checkbox(QStringLiteral("Download and install updates automatically"), [this] { changed(); });
    stack()->addWidget(row({autoInstall}, 0, 20));
    stack()->addSpacing(16);

    checkNowButton = new QPushButton(QStringLiteral("Check Now"));
    connect(checkNowButton, &QPushButton::clicked, this, [this] { checkNow(); });
    lastChecked = new QLabel;
    lastChecked->setTextFormat(Qt::PlainText);
    makeSecondary(lastChecked);
    stack()->addWidget(row({checkNowButton, lastChecked}, 10, 0));

    version = new QLabel;
    version->setTextFormat(Qt::PlainText);
    makeSecondary(version);
    stack()->addWidget(version);

    // load() runs build() once, so each signal is connected once. With this page as the context
    // object, the connections end when it is destroyed.
    if (updates_) {
        connect(updates_, &Updates::didCheck, this, [this] { refresh(); });
        connect(updates_, &Updates::canCheckChanged, this, [this] { refresh(); });
    }
}

void UpdatesSettingsPage::refresh() {
    // The controls are null until build() has run; automatic stands for all of them here.
    if (!automatic || !updates_) return;
    // Without a feed nothing is ever checked: the page says so, and shows no
    // automatic checks that would never happen.
    const bool setUp = !updates_->feedUrl().isEmpty();
    notSetUp->setVisible(!setUp);
    // Without a feed the box shows unchecked whatever is stored. The controls that call changed()
    // are disabled then too, so clicking cannot write that display back over the stored settings.
    const bool checks = setUp && updates_->automaticallyChecks();
    automatic->setChecked(checks);
    automatic->setEnabled(setUp);
    // Follows the stored value even while automatic checks are off. changed() writes this box back
    // along with the others, so clearing it here would lose the download setting as soon as checks
    // were turned on again.
    autoInstall->setChecked(setUp && updates_->automaticallyDownloads());
    interval->setCurrentIndex(intervalIndex(updates_->checkInterval()));
    interval->setEnabled(checks);
    autoInstall->setEnabled(checks);
    const auto last = updates_->lastCheckDate();
    lastChecked->setText(last ? QStringLiteral("Last checked: ") + relativeDate(*last)
                              : QStringLiteral("Not checked yet"));
    version->setText(versionText(updates_->config().version, updates_->config().build));
    checkNowButton->setEnabled(setUp && updates_->canCheckForUpdates());
}

void UpdatesSettingsPage::changed() {
    if (!updates_) return;
    updates_->setAutomaticallyChecks(automatic->isChecked());
    updates_->setAutomaticallyDownloads(autoInstall->isChecked());
    // currentIndex() is -1 when no row is selected, which as a size_t would index far past the end
    // of the choices.
    const int index = interval->currentIndex() >= 0 ? interval->currentIndex() : 0;
    updates_->setCheckInterval(intervalChoices()[size_t(index)].seconds);
    // Enables or disables the interval and download controls to match the new state of automatic
    // checks.
    refresh();
}

void UpdatesSettingsPage::checkNow() {
    // Its answer belongs to the settings window it was asked from.
    if (updates_) updates_->checkForUpdates(window());
}

}  // namespace qwed
