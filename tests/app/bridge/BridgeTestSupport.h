#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

#include "bridge/EditorBridge.h"

namespace bridgetest {

// The page shared by the tests that can reuse it; loaded and ready.
qwed::EditorBridge& sharedBridge();
void releaseSharedBridge();

// A fresh bridge on the test page, not yet ready.
std::unique_ptr<qwed::EditorBridge> newBridge();
bool waitReady(qwed::EditorBridge& bridge);

// Runs one page call to completion; no value when it failed or gave none.
std::optional<QJsonValue> call(qwed::EditorBridge& bridge, const QString& name,
                               const QJsonArray& args = {});
// Runs script in the page (test-only peeking), returning its result.
// The same, with the result's large strings kept aside.
std::optional<qwed::EditorBridge::Reply> callForReply(qwed::EditorBridge& bridge, const QString& name,
                                                      const QJsonArray& args = {});
QVariant evaluate(qwed::EditorBridge& bridge, const QString& script);

// Messages logged while one of these lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
};

}  // namespace bridgetest

// Readable failures for Qt values.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
void PrintTo(const QJsonValue& value, std::ostream* out);
