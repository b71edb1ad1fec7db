#pragma once
// What the window knows of its writes under way: whose turn it is to save a
// document or write the session, how many document writes are on their way to
// disk, and which requests for a session write a finished write has covered.
#include "writing/Turns.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace qwed {

class WritesInFlight : public QObject {
    Q_OBJECT
public:
    Turns turns;

    static QString documentKey(int id) { return QStringLiteral("document %1").arg(id); }
    static QString sessionKey() { return QStringLiteral("session"); }

    // A document's text was handed to the writer; end() once it is booked
    // (written and marked saved, or failed and reported).
    void begin() { ++fileWrites_; }
    void end() {
        if (--fileWrites_ == 0) Q_EMIT settled();
    }
    int fileWrites() const { return fileWrites_; }
    QCoro::Task<void> untilSettled() {
        while (fileWrites_ > 0) co_await qCoro(this, &WritesInFlight::settled);
    }

    // Session writes are numbered as asked; one that starts after a request
    // was made covers it, so requests queued behind a running write share the
    // next one. `sessionEverything` gathers what the covered requests asked.
    quint64 sessionAsked = 0;
    quint64 sessionCovered = 0;
    bool sessionEverything = false;

Q_SIGNALS:
    void settled();

private:
    int fileWrites_ = 0;
};

}  // namespace qwed
