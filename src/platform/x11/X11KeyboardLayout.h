#pragma once

#include "platform/KeyboardLayout.h"

#include <memory>

namespace tarvane {

// The keyboard layout of the X server's core keyboard, in its current group,
// read with xkbcommon. Each lookup asks the server for the current group and
// picks up keymap changes (setxkbmap) that the server announced before it;
// the keymap itself is fetched again only when it changed. A change of keymap
// or group is told to the change handler. Without an X server, the keymap
// named by the environment (XKB_DEFAULT_LAYOUT ...) is used.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    // An empty display name means $DISPLAY.
    explicit X11KeyboardLayout(const char* displayName = nullptr);
    ~X11KeyboardLayout() override;

    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;

    // Told from the event loop, which a QCoreApplication must run; the
    // environment's keymap never changes.
    void setChangeHandler(ChangeHandler handler) override;
    std::optional<QString> translate(std::uint32_t keyCode) const override;
    std::optional<std::uint32_t> keyCodeForScanCode(std::uint32_t scanCode) const override;

    // Whether the answers come from an X server rather than the environment.
    bool followsServer() const;

private:
    class Source;
    class ServerSource;
    class EnvironmentSource;
    std::unique_ptr<Source> source_;
};

} // namespace tarvane
