// Release notes from the update server, made safe before they are shown:
// whatever the HTML, nothing that runs, loads or styles survives, and every
// link left is an https one.
#include "QtInput.h"
#include "updates/ReleaseNotes.h"

#include <QRegularExpression>
#include <cstdlib>

using namespace qwed;

namespace {
// Text is escaped, so every "<" opens one of the tags kept: plain formatting,
// and anchors to https addresses only.
void expectSafe(const QString& html) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>?"));
    static const QRegularExpression kept(QStringLiteral(
        "^</?(p|div|span|ul|ol|li|dl|dt|dd|b|strong|i|em|u|code|tt|pre|kbd|blockquote|sub|sup|small|h[1-6]|table|tr|"
        "td|th|thead|tbody|br|hr|a)>$|^<a href=\"https://[^\"<>]*\">$|^<p style=\"white-space: pre-wrap\">$"));
    for (auto it = tag.globalMatch(html); it.hasNext();)
        if (!kept.match(it.next().captured(0)).hasMatch()) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytesFrom(data, size);
    const QString text = QString::fromUtf8(bytes);
    expectSafe(ReleaseNotes::sanitize(text));
    expectSafe(ReleaseNotes::fromPlainText(text));
    expectSafe(ReleaseNotes::fromBody(bytes, QStringLiteral("text/html; charset=utf-8")));
    expectSafe(ReleaseNotes::fromBody(bytes, QStringLiteral("text/plain")));
    return 0;
}
