#pragma once
// The recent-documents list, newest first, kept in the settings and shown in
// File > Open Recent above "Clear Menu".
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QMenu;

namespace qwed {

class RecentDocuments : public QObject {
    Q_OBJECT
public:
    static constexpr int limit = 10;
    static constexpr const char* settingsKey = "RecentDocuments";

    explicit RecentDocuments(QObject* parent = nullptr);

    void note(const QString& path);
    void clear();
    QStringList paths() const;

    // Keeps the menu's entries in step; choosing one calls onOpen.
    void attachMenu(QMenu* menu);
    std::function<void(const QString& path)> onOpen;

private:
    void refreshMenu();
    QPointer<QMenu> menu_;
};

}  // namespace qwed
