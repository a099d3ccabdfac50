#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace tarvane {

class KeyboardLayout;

// Carbon modifier bits of a shortcut.
namespace CarbonModifiers {
inline constexpr std::uint32_t Command = 256;
inline constexpr std::uint32_t Shift = 512;
inline constexpr std::uint32_t Option = 2048;
inline constexpr std::uint32_t Control = 4096;
inline constexpr std::uint32_t Default = Command | Option;
} // namespace CarbonModifiers

// Key-event and menu modifier flags.
namespace ModifierFlags {
inline constexpr std::uint64_t CapsLock = 1u << 16;
inline constexpr std::uint64_t Shift = 1u << 17;
inline constexpr std::uint64_t Control = 1u << 18;
inline constexpr std::uint64_t Option = 1u << 19;
inline constexpr std::uint64_t Command = 1u << 20;
inline constexpr std::uint64_t NumericPad = 1u << 21;
inline constexpr std::uint64_t Function = 1u << 23;
} // namespace ModifierFlags

// The global shortcut: a virtual key code and Carbon modifier bits.
struct Shortcut {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = CarbonModifiers::Default;

    bool operator==(const Shortcut&) const = default;

    // "keyCode:modifiers" in decimal; nothing when malformed or modifiers are 0.
    static std::optional<Shortcut> fromStorageValue(const QString& text);
    QString storageValue() const;
    // Command-Option plus the key that types "a" now (0 when none).
    static Shortcut defaultShortcut(const KeyboardLayout& layout);
    static QString defaultStorageValue(const KeyboardLayout& layout);

    std::uint64_t menuModifierMask() const;
    // e.g. "Ctrl+Alt+A".
    QString displayLabel(const KeyboardLayout& layout) const;

    // The key that types this character now; a member named keyCode already
    // exists, so the lookup carries its argument in its name.
    static std::optional<std::uint32_t> keyCodeForCharacter(const QString& character,
                                                            const KeyboardLayout& layout);
    static std::optional<QString> translatedCharacter(std::uint32_t keyCode, const KeyboardLayout& layout);
    static QString keyLabel(std::uint32_t keyCode, const KeyboardLayout& layout);
    // The modifier keys, each followed by "+": "Ctrl+Alt+".
    static QString modifierString(std::uint32_t carbonModifiers);
    static std::uint32_t carbonModifiers(std::uint64_t modifierFlags);
    // Labels of keys whose layout text is missing or unprintable.
    static std::optional<QString> namedKey(std::uint32_t keyCode);
    static const std::map<std::uint32_t, QString>& namedKeys();
};

} // namespace tarvane
