#pragma once
// The one-line bar under the editor: cursor position and selection, language,
// encoding and line ending (each changes the document), the lock, the saved
// state and the zoom. It keeps no document state; the window calls show().
#include "textfile/Language.h"
#include "textfile/TextEncoding.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace qwed {

class TextDocument;

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    explicit StatusBarView(QWidget* parent = nullptr);

    void show(const TextDocument* document, qint64 zoom);
    // Lines the position text up with the page's text column.
    void setTextInset(double x);

    std::function<void()> onGoToLine;
    std::function<void(Language)> onLanguage;
    std::function<void(TextEncoding)> onEncoding;
    // "Reinterpret as…" at the end of the encoding pop-up: read the file
    // again in another encoding.
    std::function<void()> onReinterpret;
    std::function<void(LineEnding)> onLineEnding;
    std::function<void()> onToggleLock;
    std::function<void()> onZoomIn;
    std::function<void()> onZoomOut;
    std::function<void()> onZoomReset;

    // For tests and the window.
    QToolButton* positionButton() const { return position_; }
    QComboBox* languagePopUp() const { return language_; }
    QComboBox* encodingPopUp() const { return encoding_; }
    QComboBox* lineEndingPopUp() const { return lineEnding_; }
    QToolButton* lockButton() const { return lock_; }
    QLabel* savedLabel() const { return saved_; }
    QToolButton* zoomLabel() const { return zoomLabel_; }
    QToolButton* zoomInButton() const { return zoomIn_; }
    QToolButton* zoomOutButton() const { return zoomOut_; }
    int leftInset() const;

    static QColor orange(const QPalette& palette);
    static QColor secondaryLabel(const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    void showLock(bool locked);
    // The position text's room only grows: the controls after it stay put
    // while the cursor moves.
    void reservePositionWidth();

    QHBoxLayout* stack_ = nullptr;
    QToolButton* position_ = nullptr;
    QWidget* positionSlot_ = nullptr;  // holds position_, as wide as reserved
    QComboBox* language_ = nullptr;
    QComboBox* encoding_ = nullptr;
    QComboBox* lineEnding_ = nullptr;
    QToolButton* lock_ = nullptr;
    QLabel* saved_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* zoomLabel_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    // The encoding pop-up: the choices, the document's own encoding when it
    // is none of them, a separator and "Reinterpret as…".
    void rebuildEncodingItems(const TextEncoding* extra);
    int reinterpretIndex() const;
    bool hasExtraEncoding_ = false;
    int shownEncoding_ = 0;
    bool locked_ = false;
    bool savedHasChanges_ = false;
};

}  // namespace qwed
