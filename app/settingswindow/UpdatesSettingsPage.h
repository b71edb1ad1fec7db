#pragma once
// The "Updates" page: automatic checks and their interval, automatic
// downloads, when the last check happened, the running version and Check Now.
#include "settingswindow/SettingsPage.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace qwed {

class Updates;

class UpdatesSettingsPage : public SettingsPageController {
    Q_OBJECT
public:
    explicit UpdatesSettingsPage(Updates* updates, QWidget* parent = nullptr);

    void build() override;
    void refresh() override;
    void changed();
    void checkNow();

    struct IntervalChoice {
        const char* title;
        qint64 seconds;
    };
    static const std::vector<IntervalChoice>& intervalChoices();
    // The first choice within an hour of `seconds` (strictly), else Daily.
    static int intervalIndex(qint64 seconds);
    // "You have version 1.2 (345)."; a missing part shows as "?".
    static QString versionText(const QString& version, const QString& build);

    QCheckBox* automatic = nullptr;
    QComboBox* interval = nullptr;
    QCheckBox* autoInstall = nullptr;
    QLabel* lastChecked = nullptr;
    QLabel* version = nullptr;
    QPushButton* checkNowButton = nullptr;
    // Shown only when this build has no update feed (the controls are off then).
    QLabel* notSetUp = nullptr;

private:
    QPointer<Updates> updates_;
};

}  // namespace qwed
