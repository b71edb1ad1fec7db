#pragma once
// Session writes that fail. The session holds the only copy of unsaved text,
// so a failure is told to the user at once (without asking anything), once
// for each reason until a write succeeds again, and quitting with reopening
// on asks first while the texts are not stored.
#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

namespace qwed {

class SessionTrouble {
public:
    explicit SessionTrouble(QWidget* window) : window_(window) {}

    // A write (of one text, or of the list) failed for `reason`; what the
    // session holds is older than the documents until one succeeds.
    void failed(const QString& reason);
    void succeeded();
    bool textsAreStored() const { return stored_; }
    const QString& reason() const { return reason_; }

    enum class QuitAnswer { saveAll, quitAnyway, cancel };
    // Asked when quitting would leave unsaved changes that the session could
    // not store.
    QCoro::Task<QuitAnswer> askBeforeQuitting();

private:
    QPointer<QWidget> window_;
    bool stored_ = true;
    QString reason_;
    QSet<QString> told_;
};

}  // namespace qwed
