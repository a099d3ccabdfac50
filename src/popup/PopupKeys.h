#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace tarvane {

class PopupModel;

// One key press as the view receives it: the key, the characters it types
// with the current layout, and the modifiers held.
struct KeyPress {
    int key = 0;
    QString text;
    Qt::KeyboardModifiers modifiers;
    bool operator==(const KeyPress&) const = default;
};

namespace PopupKeys {

enum class Result { handled, ignored };

// The popup's own keys, after the buttons' shortcuts and the focused field:
// Ctrl+1 to Ctrl+3 pick the register (re-running a finished answer), Escape
// closes, and in the menu the arrows move the highlight while Return and the
// digits start an action.
Result handle(PopupModel& model, const KeyPress& press);

// The whole-number value of the first character when it is a digit, in any
// script; nothing otherwise.
std::optional<int> leadingDigit(const QString& text);

} // namespace PopupKeys

} // namespace tarvane
