/*
 * Presents a widget to assistive technology as read-only text, calling the value function again at
 * each query so that the answer follows what the widget shows.
 */
#include "shortcut/AccessibleValue.h"

namespace tarvane {

AccessibleValue::AccessibleValue(QWidget* widget, QAccessible::Role role, std::function<QString()> value)
    : QAccessibleWidget(widget, role), value_(std::move(value))
{
}

void* AccessibleValue::interface_cast(QAccessible::InterfaceType type)
{
    // The text interface is a second base class, so the cast adjusts the pointer before it becomes
    // void*.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleValue::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return value_();
    return QAccessibleWidget::text(kind);
}

void AccessibleValue::selection(int, int* start, int* end) const
{
    *start = 0;
    *end = 0;
}

QString AccessibleValue::text(int start, int end) const
{
    const QString value = value_();
    // A negative or excessive end means the end of the text. It is settled before start is clamped
    // against it: for "abc", start 5 and end -1 become 3 and 3, giving an empty string.
    if (end < 0 || end > value.size())
        end = int(value.size());
    start = std::clamp(start, 0, end);
    return value.mid(start, end - start);
}

QString AccessibleValue::attributes(int, int* start, int* end) const
{
    *start = 0;
    *end = characterCount();
    return {};
}

} // namespace tarvane
