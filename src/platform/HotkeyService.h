#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvane {

// The system-wide hot-key service. A registration names a virtual key code,
// Carbon modifier bits (Command 256 = Ctrl, Shift 512, Option 2048 = Alt,
// Control 4096 = Super) and an 8-byte identifier (signature and number).
class HotkeyService {
public:
    struct Identifier {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
        bool operator==(const Identifier&) const = default;
    };
    using Handler = std::function<void(Identifier)>;

    // Refused: another program holds the combination. Failed: the desktop's
    // service could not be asked or cannot take this key. Unsupported: the
    // desktop passes no shortcut to programs; the user binds one in the
    // desktop, to run the program with --invoke.
    enum class Status { Ok, Refused, Failed, Unsupported };

    // What the user may read of a registration that did not take.
    struct Detail {
        // Who holds the combination, as the desktop names it; empty when it
        // does not say.
        QString holder;
        // What to do instead, in French, to follow the shortcut's name: the
        // line for the desktop's configuration, the command to bind.
        QString advice;
        bool operator==(const Detail&) const = default;
    };

    virtual ~HotkeyService() = default;

    // Every press of a registered combination reaches the handler on the main thread.
    virtual void setHandler(Handler handler) = 0;
    virtual Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) = 0;
    virtual void unregisterHotkey(Identifier identifier) = 0;

    // Whether a press keeps the keyboard from the application in front until
    // the keys are let go (an X11 grab): its focused field shows only then.
    virtual bool holdsKeyboardWhilePressed() const { return true; }

    // Of the last registration that was not Ok; empty after an Ok one.
    virtual Detail lastDetail() const { return {}; }
    // Told on the main thread when the registrations made are no longer what
    // they were (the desktop's service came or went, a better way turned
    // up): they are to be made again. One handler, replaced by the next.
    virtual void setChangeHandler(std::function<void()> handler) { (void)handler; }

    // Where the desktop runs a command for a key combination and lets a
    // program write one (GNOME's custom shortcuts): the label of the button
    // that writes it for this combination, or nothing. Written only ever at
    // the user's request, by createDesktopShortcut().
    virtual std::optional<QString> desktopShortcutOffer(std::uint32_t keyCode, std::uint32_t carbonModifiers) const
    {
        (void)keyCode;
        (void)carbonModifiers;
        return std::nullopt;
    }
    virtual Status createDesktopShortcut(std::uint32_t keyCode, std::uint32_t carbonModifiers)
    {
        (void)keyCode;
        (void)carbonModifiers;
        return Status::Unsupported;
    }
};

} // namespace tarvane
