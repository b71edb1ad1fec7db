#pragma once
// The desktop's session manager ending the editor at logout or shutdown.
//
// "Save yourself" arrives as QGuiApplication::commitDataRequest, and the
// manager is answered as soon as the handler returns: saveNow() returns only
// once the session is on disk (or a page that does not answer has had its
// time), so the manager never ends the editor before its texts are stored.
// "Die" arrives as a Quit event to the application, which would close every
// window and ask about each unsaved document; it is taken instead and ends
// the editor as Quit with reopening on does: nothing asked, nothing deleted.
#include <QCoroTask>
#include <QObject>
#include <functional>

namespace qwed {

class DesktopSessionEnd : public QObject {
    Q_OBJECT
public:
    explicit DesktopSessionEnd(QObject* parent = nullptr);

    // Writes the session in full; set by the owner.
    std::function<QCoro::Task<void>()> saveSession;
    // Ends the editor without asking; set by the owner.
    std::function<void()> end;

    // Runs saveSession to its end before returning, events going on
    // meanwhile; a write that hangs is given up after `limitMs`.
    void saveNow(int limitMs = 10 * 1000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qwed
