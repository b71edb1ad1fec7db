#pragma once
// A read-only rich-text view for text that came from elsewhere (an update's
// release notes). It fetches nothing the text names: no images, no style
// sheets, no local files. A click on an https link opens the web browser;
// every other link does nothing.
#include <QTextBrowser>
#include <functional>

namespace qwed {

class NotesBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit NotesBrowser(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

    // How a link is opened (the desktop's web browser; tests replace it).
    std::function<void(const QUrl&)> openUrl;
};

}  // namespace qwed
