/*
 * Works out which variables this process must add to its environment, then sets them. additions()
 * only reads the environment handed to it and returns pairs; apply() runs it on the real
 * environment.
 */
#include "shell/EngineEnvironment.h"

namespace qwed::EngineEnvironment {

QList<std::pair<QByteArray, QByteArray>> additions(const QProcessEnvironment& environment) {
    QList<std::pair<QByteArray, QByteArray>> set;
    const QString quickName = QStringLiteral("QT_QUICK_BACKEND");
    const QString flagsName = QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS");
    const QString glName = QStringLiteral("QT_XCB_GL_INTEGRATION");

    // A variable that is present but empty counts as the user's choice, so softwareView turns
    // false for it.
    bool softwareView = true;
    if (!environment.contains(quickName))
        set.append({quickName.toLatin1(), "software"});
    else
        softwareView = environment.value(quickName) == u"software";

    // Flags of the user's that mention the GPU in any way decide about it.
    const QByteArray flags = environment.value(flagsName).toLocal8Bit();
    const bool userDecidesGpu = flags.contains("gpu");
    // trimmed() drops the leading space when there were no flags: "" gives "--disable-gpu",
    // "--foo" gives "--foo --disable-gpu".
    if (!userDecidesGpu) set.append({flagsName.toLatin1(), (flags + " --disable-gpu").trimmed()});

    if (softwareView && !userDecidesGpu && !environment.contains(glName)) set.append({glName.toLatin1(), "none"});
    return set;
}

void apply() {
    for (const auto& [name, value] : additions(QProcessEnvironment::systemEnvironment()))
        qputenv(name.constData(), value);
}

}  // namespace qwed::EngineEnvironment
