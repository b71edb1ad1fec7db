#include "settingswindow/IntegrationSettingsPage.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qwed {

IntegrationSettingsPage::IntegrationSettingsPage(QWidget* parent)
    : SettingsPageController(QStringLiteral("File Manager & Terminal"), parent) {}

void IntegrationSettingsPage::build() {
    stack()->addWidget(boldLabel(QStringLiteral("File manager and other apps")));
    finderItem = checkbox(QStringLiteral("Show \u201COpen in Quillwen Text Editor\u201D when you right-click a file"), {});
    stack()->addWidget(finderItem);
    stack()->addWidget(indented(note(QStringLiteral(
        "In the file manager it's under Scripts or Actions, or in Open With. Works with several files at once."), 460)));
    servicesItem = checkbox(QStringLiteral("Show \u201CNew Quillwen Document with Selection\u201D for selected text"), {});
    stack()->addWidget(servicesItem);
    stack()->addWidget(indented(note(QStringLiteral(
        "Select text in any app, then choose it from the editor's icon menu, or bind a keyboard shortcut to \u201Cqwed --selection\u201D."), 460)));
    stack()->addSpacing(6);
    stack()->addWidget(boldLabel(QStringLiteral("Terminal command")));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    commandButton = new QPushButton(QStringLiteral("Install qwed\u2026"));
    commandStatus = new QLabel;
    commandStatus->setTextFormat(Qt::PlainText);
    rowLayout->addWidget(commandButton);
    rowLayout->addWidget(commandStatus);
    rowLayout->addStretch(1);
    stack()->addWidget(row);

    auto* usage = new QLabel(QStringLiteral("qwed notes.txt            open a file\n"
                                            "qwed script.py:42         open at line 42\n"
                                            "ls -l | qwed              new document from what's piped in"));
    usage->setTextFormat(Qt::PlainText);
    usage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(usage->font().pointSizeF() * 0.85);
    usage->setFont(mono);
    usage->setForegroundRole(QPalette::PlaceholderText);
    stack()->addWidget(indented(usage));

    // The desktop connections these controls drive are not part of this build yet.
    for (QWidget* control : {static_cast<QWidget*>(finderItem), static_cast<QWidget*>(servicesItem),
                             static_cast<QWidget*>(commandButton)})
        control->setEnabled(false);
}

void IntegrationSettingsPage::refresh() {
    if (!commandStatus) return;
    commandStatus->setText(QStringLiteral("Not available in this build yet."));
}

}  // namespace qwed
