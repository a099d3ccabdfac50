#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvane {

class KeyboardLayout;

// A shortcut (virtual key code and Carbon modifier bits) as each desktop's
// shortcut service writes it. The desktops match keysyms, so a character key
// is named by the text it types in the current layout, as the X11 label is,
// and the chord follows a change of layout when it is written again.
// Command is Ctrl, Option Alt, Control the Super key.
namespace HotkeyChords {

// The key alone: its keysym name ("a", "Return", "F1", "comma") and its Qt
// key code (Qt::Key_A, Qt::Key_Return ...). Nothing for a key that types
// nothing and has no name.
struct Key {
    QString keysymName;
    int qtKey = 0;
    bool operator==(const Key&) const = default;
};
std::optional<Key> key(std::uint32_t keyCode, const KeyboardLayout& layout);

// kglobalaccel's key: the Qt key code with Qt's modifier bits.
std::optional<int> qtKeyCode(std::uint32_t keyCode, std::uint32_t carbonModifiers, const KeyboardLayout& layout);
// sway's bindsym chord: "Ctrl+Alt+a", "Mod4+Shift+Return".
std::optional<QString> swayChord(std::uint32_t keyCode, std::uint32_t carbonModifiers, const KeyboardLayout& layout);
// A GTK accelerator, as GNOME's settings store it: "<Control><Alt>a".
std::optional<QString> gtkAccelerator(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                      const KeyboardLayout& layout);
// The shortcut's trigger as the GlobalShortcuts portal takes it: "CTRL+ALT+a".
std::optional<QString> portalTrigger(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                     const KeyboardLayout& layout);

// A GTK accelerator read back, modifiers as Carbon bits and the keysym name
// in its canonical case, so that two spellings of one chord compare equal
// ("<Primary><Alt>A" and "<Control><Alt>a"). Nothing for an empty or
// malformed one.
struct Accelerator {
    std::uint32_t carbonModifiers = 0;
    QString keysymName;
    bool operator==(const Accelerator&) const = default;
};
std::optional<Accelerator> parseGtkAccelerator(const QString& text);

} // namespace HotkeyChords

} // namespace tarvane
