#pragma once
// One page of the settings window. A page is built once, in code, from a few
// form-building pieces, and refreshed from the live state every time it is
// shown, so changes made elsewhere (the View menu, the desktop, a terminal)
// show up without reopening anything. Changes apply at once; there is no
// Apply button.
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace qwed {

class SettingsPageController : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPageController(QString title, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // Builds the page on first use, then refreshes it (the window calls it
    // before the page is first shown).
    void load();
    bool isLoaded() const { return loaded_; }

    // Overridable; the base versions do nothing.
    virtual void build() {}
    virtual void refresh() {}

protected:
    // The page's rows, top to bottom: vertical, leading, 10 px apart.
    QVBoxLayout* stack() const { return stack_; }

    QCheckBox* checkbox(const QString& title, std::function<void()> action);
    // A wrapping secondary-colour label in the small font, 480 px wide.
    QLabel* note(const QString& text, int maximumWidth = 480);
    QLabel* boldLabel(const QString& text);
    // A two-column grid: labels right-aligned in the first column.
    QWidget* form(const std::vector<std::pair<QString, QWidget*>>& rows);
    // The widget in a row indented `by` pixels from the left.
    static QWidget* indented(QWidget* widget, int by = 20);

    void showEvent(QShowEvent* event) override;

private:
    QString title_;
    QVBoxLayout* stack_;
    bool loaded_ = false;
};

// The secondary text colour and small font the notes and status labels use.
void makeSecondary(QLabel* label);

}  // namespace qwed
