#pragma once
// The "File Manager & Terminal" page: the file-manager action, the action on
// selected text, and the `qwed` terminal command.
#include "settingswindow/SettingsPage.h"

#include <QCoroTask>

class QCheckBox;
class QLabel;
class QPushButton;

namespace qwed {

class IntegrationSettingsPage : public SettingsPageController {
    Q_OBJECT
public:
    explicit IntegrationSettingsPage(QWidget* parent = nullptr);

    void build() override;
    void refresh() override;
    // The boxes switch their service to match them, then the page shows
    // what actually resulted.
    void toggleFinder();
    void toggleServices();
    // Removes the command when it is installed, else installs it. A
    // cancelled password prompt shows nothing; other failures an alert.
    QCoro::Task<void> toggleCommand();

    QCheckBox* finderItem = nullptr;
    QCheckBox* servicesItem = nullptr;
    QLabel* commandStatus = nullptr;
    QPushButton* commandButton = nullptr;
};

}  // namespace qwed
