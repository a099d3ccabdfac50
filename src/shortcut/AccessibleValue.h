#pragma once

#include <QAccessibleWidget>
#include <QString>

#include <functional>

namespace tarvane {

// A control that screen readers read as its name, its role and a value shown
// as read-only text: what a recorder or a pop-up shows now. The name is the
// widget's accessible name, else the label it is the buddy of.
class AccessibleValue : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    AccessibleValue(QWidget* widget, QAccessible::Role role, std::function<QString()> value);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    // Read-only text: no selection, the caret at the start.
    void selection(int index, int* start, int* end) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override;
    int characterCount() const override { return int(value_().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override;

private:
    std::function<QString()> value_;
};

} // namespace tarvane
