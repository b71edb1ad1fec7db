/*
 * Draws a thin bar of controls for the current document and hands the user's clicks and choices
 * back through callbacks. The constructor builds the widgets in order from left to right, then
 * show() fills them from a document whenever the bar must reflect it. Each pop-up relies on its
 * items standing in the same order as the list they came from, so an index converts straight back
 * to a value. The encoding pop-up is the exception: it also carries a command at its end and
 * sometimes an extra encoding. Colours are computed from the palette in restyle(), which runs
 * again when the palette or style changes.
 */
#include "window/StatusBarView.h"

#include "documents/TextDocument.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QToolButton>
#include <cmath>

namespace qwed {

namespace {

constexpr int barHeight = 24;
// Both the bar's normal side margins and the floor for the left margin in setTextInset().
constexpr int minimumInset = 8;

QFont smallFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(std::max(7.5, font.pointSizeF() * 0.85));
    return font;
}

// Without a focus policy a click leaves the keyboard where it was, so typing goes on in the text;
// popUp() does the same.
QToolButton* textButton(const QString& title, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QComboBox* popUp(const QString& tooltip, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setFrame(false);
    box->setToolTip(tooltip);
    box->setFocusPolicy(Qt::NoFocus);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(12);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A padlock drawn in the wanted tint, so the bar needs no icon theme.
QIcon lockIcon(bool locked, const QColor& tint) {
    // Drawn on a 32 by 32 grid and scaled down by the button, whose icon size is 14 by 14.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    if (locked) {
        shackle.moveTo(10, 15);
        shackle.lineTo(10, 10);
        // The arc's box spans x 10 to 22 and y 3 to 17, so its middle is at y 10. Starting at 180
        // degrees and sweeping -180 goes from (10, 10) over the top to (22, 10), joining both legs
        // without a gap.
        shackle.arcTo(10, 3, 12, 14, 180, -180);
        shackle.lineTo(22, 15);
    } else {
        shackle.moveTo(10, 15);
        shackle.lineTo(10, 10);
        shackle.arcTo(10, 3, 12, 14, 180, -180);
        shackle.lineTo(22, 11);
        // The right leg stops short at y 11, and the shift puts its end at (27, 10), clear of the
        // body, whose top is at y 14. The left leg's end moves to (15, 14) and still touches the
        // body, so the padlock reads as open.
        shackle.translate(5, -1);
    }
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    // Painted after the shackle, so the body covers the round ends of the legs that reach into it.
    p.drawRoundedRect(QRectF(6, 14, 20, 15), 3, 3);
    p.end();
    return QIcon(pixmap);
}

}  // namespace

// A window colour with lightness under 128 counts as a dark theme and gets the brighter orange.
QColor StatusBarView::orange(const QPalette& palette) {
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return dark ? QColor(255, 159, 10) : QColor(235, 125, 0);
}

QColor StatusBarView::secondaryLabel(const QPalette& palette) {
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    return text;
}

StatusBarView::StatusBarView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack_ = new QHBoxLayout(this);
    stack_->setSpacing(6);
    // The one pixel at the top keeps the controls off the hairline that paintEvent() draws there.
    stack_->setContentsMargins(minimumInset, 1, minimumInset, 0);

    position_ = textButton(QStringLiteral("Line 1, Col 1"), QStringLiteral("Go to line (Ctrl+J)"), this);
    language_ = popUp(QStringLiteral("Language (syntax colouring)"), this);
    // Items go in by the order of allCases; show() and the activated handler both treat the index
    // as a position in that list. The line ending pop-up works the same way.
    for (Language::Value value : Language::allCases) language_->addItem(toQString(Language(value).title()));
    encoding_ = popUp(QStringLiteral("Text encoding used when saving"), this);
    rebuildEncodingItems(nullptr);
    lineEnding_ = popUp(QStringLiteral("Line endings used when saving"), this);
    for (LineEnding::Value value : LineEnding::allCases) lineEnding_->addItem(toQString(LineEnding(value).title()));
    lock_ = new QToolButton(this);
    lock_->setAutoRaise(true);
    lock_->setFocusPolicy(Qt::NoFocus);
    lock_->setIconSize(QSize(14, 14));
    lock_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    saved_ = new QLabel(this);
    zoomOut_ = textButton(QStringLiteral("\u2212"), QStringLiteral("Zoom out (Ctrl+\u2212)"), this);
    zoomLabel_ = textButton(QStringLiteral("100%"), QStringLiteral("Actual size (Ctrl+0)"), this);
    zoomIn_ = textButton(QStringLiteral("+"), QStringLiteral("Zoom in (Ctrl++)"), this);

    // The button keeps its own width (the text inset is measured on it);
    // the slot around it keeps the room.
    positionSlot_ = new QWidget(this);
    auto* slotLayout = new QHBoxLayout(positionSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    slotLayout->addWidget(position_);
    // The stretch takes up whatever the slot has beyond the button, so the button stays at the
    // left at its own size.
    slotLayout->addStretch(1);
    stack_->addWidget(positionSlot_);
    stack_->addWidget(separator(this));
    stack_->addWidget(language_);
    stack_->addWidget(separator(this));
    stack_->addWidget(encoding_);
    stack_->addWidget(separator(this));
    stack_->addWidget(lineEnding_);
    stack_->addWidget(separator(this));
    stack_->addWidget(lock_);
    stack_->addWidget(saved_);
    stack_->addStretch(1);
    stack_->addWidget(zoomOut_);
    stack_->addWidget(zoomLabel_);
    stack_->addWidget(zoomIn_);

    // Each callback is tested at the moment of the click, so it may be set after construction or
    // left empty.
    connect(position_, &QToolButton::clicked, this, [this] { if (onGoToLine) onGoToLine(); });
    connect(lock_, &QToolButton::clicked, this, [this] { if (onToggleLock) onToggleLock(); });
    connect(zoomIn_, &QToolButton::clicked, this, [this] { if (onZoomIn) onZoomIn(); });
    connect(zoomOut_, &QToolButton::clicked, this, [this] { if (onZoomOut) onZoomOut(); });
    connect(zoomLabel_, &QToolButton::clicked, this, [this] { if (onZoomReset) onZoomReset(); });
    // Only the user's choices are reported, not the window's own updates.
    connect(language_, &QComboBox::activated, this, [this](int index) {
        if (onLanguage && index >= 0 && index < int(Language::allCases.size()))
            onLanguage(Language(Language::allCases[size_t(index)]));
    });
    connect(encoding_, &QComboBox::activated, this, [this](int index) {
        const auto& choices = TextEncoding::choices();
        // Tested first, because the command's index lies past the choices and must not be stored
        // as the shown encoding.
        if (index == reinterpretIndex()) {
            // A command, not a value: the pop-up goes on showing the encoding.
            encoding_->setCurrentIndex(shownEncoding_);
            if (onReinterpret) onReinterpret();
            return;
        }
        // Recorded before the callback, so a later "Reinterpret" falls back to this item. Picking
        // the extra encoding gives index choices.size(), which fails the range test below and
        // reports nothing.
        shownEncoding_ = index;
        if (onEncoding && index >= 0 && index < int(choices.size())) onEncoding(choices[size_t(index)]);
    });
    connect(lineEnding_, &QComboBox::activated, this, [this](int index) {
        if (onLineEnding && index >= 0 && index < int(LineEnding::allCases.size()))
            onLineEnding(LineEnding(LineEnding::allCases[size_t(index)]));
    });

    restyle();
    // Starts with no document: the controls are disabled until show() is given one.
    show(nullptr, 100);
}

// Setting a pop-up's index from here does not emit activated, so refreshing the bar never calls
// back as if the user had chosen something. A null document disables the document controls and
// leaves the pop-ups on their last values; the zoom is shown either way.
void StatusBarView::show(const TextDocument* document, qint64 zoom) {
    const bool has = document != nullptr;
    position_->setEnabled(has);
    language_->setEnabled(has);
    encoding_->setEnabled(has);
    lineEnding_->setEnabled(has);
    lock_->setEnabled(has);
    zoomLabel_->setText(QString::number(zoom) + QStringLiteral("%"));
    if (!has) {
        position_->setText(QStringLiteral(" "));
        saved_->clear();
        return;
    }

    QString position = QStringLiteral("Line %1, Col %2").arg(document->line).arg(document->column);
    // One range with 5 characters adds "(5 selected)", and a bare caret adds nothing. Three ranges
    // holding 12 characters add "(3 selections, 12 chars)", and several carets are counted even
    // when they select nothing.
    if (document->ranges < 2 && document->selected > 0)
        position += QStringLiteral("  (%1 selected)").arg(document->selected);
    else if (document->ranges >= 2)
        position += QStringLiteral("  (%1 selections, %2 chars)").arg(document->ranges).arg(document->selected);
    position_->setText(position);
    // Has to follow setText(), since it measures the button with its current text.
    reservePositionWidth();

    int languageIndex = 0;
    for (size_t i = 0; i < Language::allCases.size(); ++i)
        if (Language::allCases[i] == document->language) languageIndex = int(i);
    language_->setCurrentIndex(languageIndex);

    const auto& choices = TextEncoding::choices();
    const auto found = std::find(choices.begin(), choices.end(), document->encoding);
    // An extra item left from an earlier document may stay in the list: it sits after the choices,
    // so their indexes do not move.
    if (found != choices.end()) {
        shownEncoding_ = int(found - choices.begin());
    } else {
        // At most one extra item: the latest encoding outside the choices.
        rebuildEncodingItems(&document->encoding);
        shownEncoding_ = int(choices.size());
    }
    // Needed after a rebuild as well, because clearing the list loses the current index. The same
    // goes for the enabled state of the last item, set just below.
    encoding_->setCurrentIndex(shownEncoding_);
    // Only a file can be read again.
    if (auto* model = qobject_cast<QStandardItemModel*>(encoding_->model()))
        if (QStandardItem* item = model->item(reinterpretIndex())) item->setEnabled(document->hasFile());

    for (size_t i = 0; i < LineEnding::allCases.size(); ++i)
        if (LineEnding::allCases[i] == document->lineEnding) lineEnding_->setCurrentIndex(int(i));

    showLock(document->isLocked);

    const bool changes = document->isDirty();
    if (!document->hasFile())
        saved_->setText(changes ? QStringLiteral("\u25CF Never saved") : QStringLiteral("Untitled"));
    else
        saved_->setText(changes ? QStringLiteral("\u25CF Unsaved changes") : QStringLiteral("Saved"));
    // Set before restyle(), which picks the label's colour from it.
    savedHasChanges_ = changes;
    restyle();
}

// Counting from the end finds the command whether or not an extra encoding is present;
// rebuildEncodingItems() must therefore add it last.
int StatusBarView::reinterpretIndex() const {
    return encoding_->count() - 1;
}

// With N choices, the extra encoding takes index N, the separator N + 1 and the command N + 2;
// without an extra, the last two move down by one. When the same extra is already there, the list
// is left alone.
void StatusBarView::rebuildEncodingItems(const TextEncoding* extra) {
    if (extra && hasExtraEncoding_ && encoding_->itemText(int(TextEncoding::choices().size())) == encodingTitle(*extra))
        return;
    encoding_->clear();
    for (const TextEncoding& choice : TextEncoding::choices()) encoding_->addItem(encodingTitle(choice));
    hasExtraEncoding_ = extra != nullptr;
    if (extra) encoding_->addItem(encodingTitle(*extra));
    encoding_->insertSeparator(encoding_->count());
    encoding_->addItem(QStringLiteral("Reinterpret as\u2026"));
    encoding_->updateGeometry();
}

void StatusBarView::showLock(bool locked) {
    // Kept so that restyle() can redraw the icon in new colours without a document at hand.
    locked_ = locked;
    const QColor tint = locked ? orange(palette()) : secondaryLabel(palette());
    lock_->setIcon(lockIcon(locked, tint));
    lock_->setAccessibleName(locked ? QStringLiteral("Locked") : QStringLiteral("Unlocked"));
    lock_->setToolTip(locked ? QStringLiteral("Locked \u2014 click to allow editing")
                             : QStringLiteral("Click to lock (prevent editing)"));
}

// Sets the left margin so that the position text, not the button's edge, starts at x. With a
// button 90 wide and text 80 wide the text starts 5 in, so x = 60 gives a margin of 55; x = 4
// would give -1 and is raised to 8.
void StatusBarView::setTextInset(double x) {
    // Where the title starts inside the button: its text is centred.
    const QFontMetrics metrics(position_->font());
    const int textWidth = metrics.horizontalAdvance(position_->text());
    const int titleStart = std::max(0, (position_->sizeHint().width() - textWidth) / 2);
    const int inset = std::max(minimumInset, int(std::lround(x - titleStart)));
    QMargins margins = stack_->contentsMargins();
    margins.setLeft(inset);
    stack_->setContentsMargins(margins);
}

void StatusBarView::reservePositionWidth() {
    // Room for positions into the thousands from the start; longer texts
    // (a selection's note) widen it once, not back and forth.
    const QFontMetrics metrics(position_->font());
    // The sample text's width plus the button's own padding, found as its size hint less its
    // current text. A hint of 70 with text 60 wide leaves 10, so a sample of 110 asks for 120.
    const int typical = metrics.horizontalAdvance(QStringLiteral("Line 8888, Col 888")) +
                        (position_->sizeHint().width() - metrics.horizontalAdvance(position_->text()));
    // Including the present minimum means the slot only grows, so the controls to its right do not
    // shift back when a selection ends.
    const int wanted = std::max({positionSlot_->minimumWidth(), typical, position_->sizeHint().width()});
    if (wanted != positionSlot_->minimumWidth()) positionSlot_->setMinimumWidth(wanted);
}

int StatusBarView::leftInset() const {
    return stack_->contentsMargins().left();
}

void StatusBarView::restyle() {
    const QPalette pal = palette();
    // The alpha must be in the name: the plain form of name() would drop it and show the label at
    // full strength.
    const QString secondary = secondaryLabel(pal).name(QColor::HexArgb);
    const QString savedColour = savedHasChanges_ ? orange(pal).name() : secondary;
    for (QToolButton* button : {position_, zoomOut_, zoomLabel_, zoomIn_}) {
        button->setFont(smallFont());
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0 3px; }"
                                             "QToolButton:hover { color: palette(window-text); }")
                                  .arg(secondary));
    }
    for (QComboBox* box : {language_, encoding_, lineEnding_}) {
        box->setFont(smallFont());
        // Borderless pop-ups that read as text with a small arrow.
        box->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent; padding: 0 2px 0 4px;"
                                          " color: %1; }"
                                          "QComboBox:hover { color: palette(window-text); }"
                                          "QComboBox::drop-down { border: none; width: 12px; }"
                                          "QComboBox QAbstractItemView { color: palette(text); min-width: 13em; }")
                               .arg(secondary));
        box->updateGeometry();
    }
    saved_->setFont(smallFont());
    saved_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(savedColour));
    // The icon is a pixmap with its tint painted in, so no style sheet can recolour it.
    showLock(locked_);
}

void StatusBarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Recolouring calls setStyleSheet, which itself sends StyleChange.
        static bool busy = false;
        // The flag is shared by all bars, and is set only while one of them runs restyle(). The
        // base class gets the event whether or not the colours are redone.
        if (!busy) {
            busy = true;
            restyle();
            busy = false;
        }
    }
    QWidget::changeEvent(event);
}

void StatusBarView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The hairline along the top edge.
    QPainter p(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.18f);
    p.setPen(line);
    p.drawLine(0, 0, width(), 0);
}

}  // namespace qwed
