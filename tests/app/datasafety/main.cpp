// The randomised data-safety test runs the editor in child processes of this
// executable ("--child"); without that argument it is the test itself.
#include "EditorChild.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--child") {
        QStringList files;
        for (int i = 4; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
        return qwed::datasafety::runChild(argc, argv, QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]) == "on",
                                          files);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
