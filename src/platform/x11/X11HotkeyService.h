#pragma once

#include "platform/HotkeyService.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace tarvane {

// Global hot keys as passive key grabs on the root window, made and read on
// Qt's own X connection. Each registration grabs its key with the Caps Lock
// and Num Lock variants of its modifiers; a combination another client holds
// is refused, with every partial grab released. Presses arrive through Qt's
// event loop on the main thread. The grabs follow the physical key: they are
// made again when the keyboard mapping changes.
class X11HotkeyService final : public HotkeyService, private QAbstractNativeEventFilter {
public:
    // Needs a QGuiApplication on the xcb platform; without one every
    // registration fails.
    X11HotkeyService();
    ~X11HotkeyService() override;
    X11HotkeyService(const X11HotkeyService&) = delete;
    X11HotkeyService& operator=(const X11HotkeyService&) = delete;

    void setHandler(Handler handler) override;
    Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) override;
    void unregisterHotkey(Identifier identifier) override;

    // X modifier mask of Carbon modifier bits (Command = Control, Option = Mod1,
    // Control = Mod4, Shift = Shift).
    static std::uint16_t xModifiers(std::uint32_t carbonModifiers);

private:
    struct Grab {
        Identifier identifier;
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
        bool active = false; // false when a re-grab after a mapping change was refused
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool handleKey(bool press, std::uint8_t keycode, std::uint16_t state, std::uint32_t window, std::uint32_t time);
    void keyboardMappingChanged();

    std::vector<std::uint16_t> lockVariants() const;
    // Grabs every variant; on any error releases what it grabbed.
    Status grab(std::uint8_t keycode, std::uint16_t modifiers);
    void ungrab(std::uint8_t keycode, std::uint16_t modifiers);
    std::uint16_t findNumLockMask() const;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t xkbFirstEvent_ = 0;
    std::uint16_t numLockMask_ = 0;
    Handler handler_;
    std::vector<Grab> grabs_;
    // The key of a grab that is down: its auto-repeats are not new presses.
    // The server repeats either as presses alone or as release and press
    // pairs with one time stamp, so the last release is kept too.
    std::optional<std::uint8_t> keyDown_;
    struct Release {
        std::uint8_t keycode = 0;
        std::uint32_t time = 0;
    };
    std::optional<Release> lastRelease_;
};

} // namespace tarvane
