// "qwtexteditor" links from anywhere: parsing never crashes, an "open" always
// names an absolute, clean path and a line only when the text was a plain
// decimal number, and a "new" link takes over nothing but a file inside the
// fixture folder whose name starts with "qwed". Files outside the fixture
// folder are never touched: a decoy beside it must survive every input.
#include "integration/LinkRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

using namespace qwed;

namespace {
struct Fixture {
    QTemporaryDir root;
    QString pipes, decoy;
    Fixture() {
        pipes = root.filePath("pipes");
        QDir().mkpath(pipes);
        decoy = root.filePath("qwed-decoy");
    }
    void reset() const {
        for (const QString& path : {pipes + "/qwed-1", decoy}) {
            QFile file(path);
            if (!file.exists() && file.open(QIODevice::WriteOnly)) file.write("x");
        }
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Fixture fixture;
    fixture.reset();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Half the inputs become the parameters of a well-formed link.
    QUrl url(text);
    if (size > 0 && data[0] % 2 == 0) url = QUrl(QStringLiteral("qwtexteditor://") + text.mid(1));
    const LinkRequest request = parseLink(url);
    switch (request.kind) {
    case LinkRequest::Kind::open:
        if (!QDir::isAbsolutePath(request.path) || QDir::cleanPath(request.path) != request.path) std::abort();
        break;
    case LinkRequest::Kind::newFromFile: {
        const QString relative = request.file.startsWith(u'/') ? request.file : fixture.pipes + u'/' + request.file;
        const std::optional<QByteArray> bytes = takePipedFile(relative, {fixture.pipes});
        // Named as the editor reads it: "qwed-1/" is the file qwed-1.
        if (bytes && !QFileInfo(QDir::cleanPath(relative)).fileName().startsWith(QStringLiteral("qwed"))) std::abort();
        break;
    }
    case LinkRequest::Kind::none:
    case LinkRequest::Kind::newFromSelection:
        if (!request.path.isEmpty() || request.line) std::abort();
        break;
    }
    if (!QFileInfo::exists(fixture.decoy)) std::abort();
    // Lines: only an optional sign and digits read as a number.
    const std::optional<int> line = parseLineNumber(text);
    if (line) {
        const QString digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.mid(1) : text;
        for (QChar c : digits)
            if (c < u'0' || c > u'9') std::abort();
        if (QString::number(*line) != QString::number(text.toLongLong())) std::abort();
    }
    return 0;
}
