// qwed's own reading of its words (split at NUL bytes), checked against what
// the editor reads: a link qwed makes for a path is one the editor parses
// back to the same path and line, and the request frame qwed writes is one the
// editor reads as the same number of texts.
#include "QtInput.h"
#include "Request.h"
#include "integration/LinkRequest.h"
#include "shell/SingleInstance.h"

#include <QUrl>
#include <cstdlib>

using namespace qwed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytesFrom(data, size);
    std::vector<std::string> links;
    for (const QByteArray& word : bytes.split('\0')) {
        const std::string argument(word.constData(), size_t(word.size()));
        const command::FileArgument file = command::readFileArgument(argument);
        if (file.line && *file.line < 0) std::abort();
        // An absolute, clean path of valid UTF-8 goes through the link as it is.
        const QString path = QStringLiteral("/") + QString::fromUtf8(word).remove(u'/').remove(QChar(0xFFFD));
        if (path.size() > 1 && path != QLatin1String("/.") && path != QLatin1String("/..")) {
            const std::string link = command::openLink(path.toStdString(), file.line);
            const LinkRequest request = parseLink(QUrl(QString::fromStdString(link), QUrl::StrictMode));
            if (request.kind != LinkRequest::Kind::open || request.path != path) std::abort();
            if (file.line && *file.line >= 1 && (!request.line || *request.line != *file.line)) std::abort();
            links.push_back(link);
        }
        links.push_back(argument);
    }
    const std::string frame = command::requestFrame(links);
    if (frame.size() < 4) std::abort();
    const std::optional<QStringList> texts =
        SingleInstance::readPayload(QByteArray(frame.data() + 4, qsizetype(frame.size() - 4)));
    if (!texts || texts->size() != qsizetype(links.size())) std::abort();
    return 0;
}
