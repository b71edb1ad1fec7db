/*
 * Has FileIO repair the writes earlier runs left unfinished, logs the outcomes that concern a
 * user's file, and then switches on record keeping for this run.
 */
#include "writing/InterruptedWrites.h"

#include "common/Log.h"
#include "session/Session.h"
#include "textfile/FileIO.h"

#include <QFile>
#include <QString>

namespace qwed::InterruptedWrites {

void repairAndRecord() {
    const std::string folder = QFile::encodeName(Session::folder() + QStringLiteral("/Writes")).toStdString();
    for (const FileIO::Repair& repair : FileIO::repairInterrupted(folder)) {
        const QString target = QFile::decodeName(repair.target.c_str());
        switch (repair.kind) {
        case FileIO::Repair::Kind::oldBytesRestored:
            logMessage(QStringLiteral("A save of “%1” was cut short; its earlier text was put back.").arg(target));
            break;
        case FileIO::Repair::Kind::leftAlone:
            logMessage(QStringLiteral("A save of “%1” was cut short and couldn't be checked; its backup stays beside it.")
                           .arg(target));
            break;
        // Neither outcome is logged.
        case FileIO::Repair::Kind::temporaryRemoved:
        case FileIO::Repair::Kind::rewriteFinished:
            break;
        }
    }
    // Set only after the repairs, so what they go through is the records of earlier runs and not
    // those of this run's writes.
    FileIO::setRecordFolder(folder);
}

void stopRecording() {
    FileIO::setRecordFolder({});
}

}  // namespace qwed::InterruptedWrites
