#pragma once
// Keeps a window's frame in the settings under a name, so the window opens
// where it was last: saved whenever it moves or is resized while shown, and
// when it closes or hides. Owned by the window it watches.
#include <QObject>
#include <QString>

class QWidget;

namespace qwed {

class SavedFrame : public QObject {
public:
    SavedFrame(QWidget* window, QString name);

    // Puts the stored frame back; false when none was stored or it was no good.
    bool restore();
    void save() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QString name_;
};

}  // namespace qwed
