#pragma once
// The "File Manager & Terminal" page: the file-manager action, the action on
// selected text, and the `qwed` terminal command.
#include "settingswindow/SettingsPage.h"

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

    QCheckBox* finderItem = nullptr;
    QCheckBox* servicesItem = nullptr;
    QLabel* commandStatus = nullptr;
    QPushButton* commandButton = nullptr;
};

}  // namespace qwed
