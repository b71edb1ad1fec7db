/*
 * Shows the main window's live settings in a set of controls and writes them back on each change
 * by the person. build creates the controls, refresh copies the live record into them, and changed
 * reads them all and hands the result to the main window. The order of items carries meaning:
 * positions in the font list and ids of the appearance buttons are translated back in refresh and
 * changed. Whether documents reopen at launch is kept by Session and not in the settings record.
 */
#include "settingswindow/EditorSettingsPage.h"

#include "session/Session.h"
#include "window/MainWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QAbstractItemView>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace qwed {

namespace {
constexpr int noteWidth = 360;
// Must contain 13, the size refresh selects when the live one is not listed. Sizes are whole
// numbers, since the item titles are cut to int.
const double sizes[] = {9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 28};
const int tabWidths[] = {2, 3, 4, 8};
}  // namespace

EditorSettingsPage::EditorSettingsPage(MainWindowController* mainWindow, QWidget* parent)
    : SettingsPageController(QStringLiteral("Editor"), parent), mainWindow_(mainWindow) {}

namespace {

// The chosen segment in the selection colours: the style's pressed look
// alone can hardly be told from the others in the dark palette.
class Segment : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        if (isChecked()) {
            // Only this local option is altered, so the button's own palette stays as it was and
            // an unchecked segment is drawn in the normal colours.
            option.palette.setColor(QPalette::Button, option.palette.color(QPalette::Highlight));
            option.palette.setColor(QPalette::ButtonText, option.palette.color(QPalette::HighlightedText));
            // A checked button is otherwise drawn as pressed in; raised, it differs from its
            // neighbours by colour alone.
            option.state &= ~QStyle::State_Sunken;
            option.state |= QStyle::State_Raised;
        }
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

}  // namespace

QString EditorSettingsPage::familyName(const QString& databaseFamily) {
    const qsizetype bracket = databaseFamily.lastIndexOf(QLatin1String(" ["));
    // Both the " [" and a closing bracket at the very end are needed, so "Mono [x" stays whole. A
    // name without " [" gives -1, and one that begins with it gives 0; neither is cut, so a name
    // never becomes empty.
    if (bracket > 0 && databaseFamily.endsWith(u']')) return databaseFamily.left(bracket);
    return databaseFamily;
}

const QStringList& EditorSettingsPage::monospacedFamilies() {
    // The lambda runs at the first call only. Fonts installed later in the same run do not appear,
    // and the application object must exist by then, as QFontDatabase needs it.
    static const QStringList families = [] {
        QStringList kept;
        for (const QString& family : QFontDatabase::families()) {
            if (family.startsWith(u'.')) continue;
            // The pitch is asked under the database's full name, before the foundry is cut off.
            if (QFontDatabase::isFixedPitch(family)) kept << familyName(family);
        }
        std::sort(kept.begin(), kept.end());
        // Two entries such as "Mono [A]" and "Mono [B]" both become "Mono" by now, so one of them
        // is dropped.
        kept.removeDuplicates();
        return kept;
    }();
    return families;
}

void EditorSettingsPage::build() {
    font = new QComboBox;
    // Item 0 is the system font and has no data, item 1 is the separator, and real families start
    // at 2. refresh and changed both test for an index above 1, so another fixed item here means
    // changing them too.
    font->addItem(QLatin1String(systemFontTitle));
    font->insertSeparator(1);
    for (const QString& family : monospacedFamilies()) {
        font->addItem(family, family);
        font->setItemData(font->count() - 1, QFont(family, 13), Qt::FontRole);
    }
    // Whole names in the list: it is as wide as its longest entry, however
    // narrow the box, and never cuts a name in the middle.
    font->view()->setTextElideMode(Qt::ElideNone);
    // Comes after the loop because the column's width hint depends on the items present. It adds
    // the frame on both sides, room for a scroll bar and 8 pixels to spare.
    font->view()->setMinimumWidth(font->view()->sizeHintForColumn(0) + 2 * font->view()->frameWidth() +
                                  font->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);

    size = new QComboBox;
    for (double points : sizes) size->addItem(QStringLiteral("%1 pt").arg(int(points)), points);

    tabWidth = new QComboBox;
    for (int width : tabWidths) tabWidth->addItem(QStringLiteral("%1 spaces").arg(width), width);

    spaces = new QCheckBox(QStringLiteral("Tab key types spaces"));

    auto* segments = new QWidget;
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    appearance = new QButtonGroup(this);
    appearance->setExclusive(true);
    int id = 0;
    // The titles follow the order of the Appearance enumerators, giving ids 0, 1 and 2. refresh
    // casts the enumerator to an id and changed maps it back, so the two orders must stay alike.
    for (const char* title : {"Same as System", "Light", "Dark"}) {
        auto* segment = new Segment(QLatin1String(title));
        segment->setCheckable(true);
        segmentRow->addWidget(segment);
        appearance->addButton(segment, id++);
    }

    reopen = new QCheckBox(QStringLiteral("Reopen documents from last time"));

    stack()->addWidget(form({
        {QStringLiteral("Font:"), font},
        {QStringLiteral("Size:"), size},
        {QString(), note(QStringLiteral("View \u25B8 Zoom In and Zoom Out still enlarge or shrink this size."), noteWidth)},
        {QStringLiteral("Tab width:"), tabWidth},
        {QString(), spaces},
        {QString(), note(QStringLiteral("Files already indented with tabs keep using tabs. Shift-Tab and Shift Left remove one level."), noteWidth)},
        {QStringLiteral("Appearance:"), segments},
        {QStringLiteral("At launch:"), reopen},
        {QString(), note(QStringLiteral("Each document comes back with its cursor, scroll position and folds. Documents with unsaved changes always come back, still unsaved, so quitting never loses your work. Hold Shift while the app starts to skip the others once."), noteWidth)},
    }));

    // Only what the person does counts as a change, not refresh() setting the controls.
    for (QComboBox* box : {font, size, tabWidth})
        connect(box, &QComboBox::activated, this, [this] { changed(); });
    for (QCheckBox* box : {spaces, reopen}) connect(box, &QCheckBox::clicked, this, [this] { changed(); });
    connect(appearance, &QButtonGroup::idClicked, this, [this] { changed(); });
}

void EditorSettingsPage::refresh() {
    // The controls are null until build has run; font stands for them all.
    if (!font || !mainWindow_) return;
    const EditorSettings& live = mainWindow_->settings();
    // An empty name means the system font. A stored family that is not installed is not found and
    // also shows item 0, though the live record keeps its name for now.
    int fontIndex = live.fontName.isEmpty() ? -1 : font->findText(familyName(live.fontName), Qt::MatchExactly);
    font->setCurrentIndex(fontIndex > 1 ? fontIndex : 0);

    int sizeIndex = size->findData(live.baseFontSize);
    // A live size that is not in the list, such as 17, is shown as 13 without being changed.
    size->setCurrentIndex(sizeIndex >= 0 ? sizeIndex : size->findData(13.0));

    // Widths without an item of their own show the item for 4 (and stay as
    // they are until a control on this page changes).
    const qint64 width = live.tabWidth;
    const int shown = width == 2 ? 2 : width == 3 ? 3 : width == 8 ? 8 : 4;
    tabWidth->setCurrentIndex(tabWidth->findData(shown));

    spaces->setChecked(live.indentWithSpaces);
    reopen->setChecked(Session::reopenDocuments());
    // The group is exclusive, so checking one segment unchecks the others.
    if (QAbstractButton* segment = appearance->button(int(live.appearance))) segment->setChecked(true);
}

// Reads every control, not just the one that was used. A value the page could only approximate is
// therefore replaced by the one shown: with a live tab width of 6 the box says 4, and ticking any
// box stores 4.
void EditorSettingsPage::changed() {
    if (!mainWindow_) return;
    // The system font yields an invalid variant and so an empty name, the form refresh turns back
    // into item 0.
    const QVariant fontValue = font->currentIndex() > 1 ? font->currentData() : QVariant();
    const QString fontName = fontValue.isValid() ? fontValue.toString() : QString();
    bool ok = false;
    double points = size->currentData().toDouble(&ok);
    // With no item selected there is no number to read, and the defaults of the record, 13 and 4,
    // are used.
    if (!ok || size->currentIndex() < 0) points = 13.0;
    int width = tabWidth->currentData().toInt(&ok);
    if (!ok || tabWidth->currentIndex() < 0) width = 4;
    const bool withSpaces = spaces->isChecked();
    Session::setReopenDocuments(reopen->isChecked());
    const int segment = appearance->checkedId();
    const Appearance chosen = segment == 1 ? Appearance::light : segment == 2 ? Appearance::dark : Appearance::system;
    // Writes just these five fields; zoom, line numbers, wrapping and the rest of the record are
    // left as they are.
    mainWindow_->changeSettings([&](EditorSettings& s) {
        s.fontName = fontName;
        s.baseFontSize = points;
        s.tabWidth = width;
        s.indentWithSpaces = withSpaces;
        s.appearance = chosen;
    });
}

}  // namespace qwed
