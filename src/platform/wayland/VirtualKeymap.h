#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xkb_keymap;

namespace tarvane {

// The keymap a virtual keyboard of ours uploads, and what its keys and
// modifiers are in it. The compositor reads our keys through this keymap
// alone, and takes the modifier state only from what we say (wlroots derives
// none from the keys), so the state is kept here, request by request.
class VirtualKeymap {
public:
    struct Key {
        std::uint32_t evdev = 0;
        std::uint32_t layout = 0; // the group the key types its symbol in
        bool operator==(const Key&) const = default;
    };
    // One request to the virtual keyboard.
    struct Request {
        enum class Kind { key, modifiers };
        Kind kind = Kind::key;
        std::uint32_t evdev = 0;
        bool pressed = false;
        std::uint32_t depressed = 0;
        std::uint32_t group = 0;
        bool operator==(const Request&) const = default;
    };

    // From a keymap's text (as an X server or a compositor gives it); none
    // when it does not compile or cannot type the letters the program sends.
    static std::optional<VirtualKeymap> fromText(const QByteArray& text);
    // From layout names (empty: xkbcommon's defaults, which follow XKB_DEFAULT_*).
    static std::optional<VirtualKeymap> fromNames(const char* layout = nullptr, const char* variant = nullptr);

    VirtualKeymap(VirtualKeymap&&) noexcept;
    VirtualKeymap& operator=(VirtualKeymap&&) noexcept;
    ~VirtualKeymap();

    // The text to upload, NUL included.
    const QByteArray& text() const { return text_; }
    // The key that types this keysym at the first level, the first layout
    // first.
    std::optional<Key> keyFor(std::uint32_t keysym) const;
    // The modifier mask an evdev key sets while down (0 for other keys).
    std::uint32_t modifierMask(std::uint32_t evdev) const;
    // The requests of a chord, the modifier state told after each modifier
    // key and the group set first.
    std::vector<Request> chord(std::uint32_t evdev, std::uint32_t group,
                               const std::vector<std::uint32_t>& modifiers) const;

private:
    explicit VirtualKeymap(xkb_keymap* keymap);

    struct Free {
        void operator()(xkb_keymap* keymap) const;
    };
    std::unique_ptr<xkb_keymap, Free> keymap_;
    QByteArray text_;
};

} // namespace tarvane
