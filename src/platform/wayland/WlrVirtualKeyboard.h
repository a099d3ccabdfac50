#pragma once

#include "platform/SyntheticInput.h"
#include "platform/wayland/VirtualKeymap.h"

#include <QByteArray>

#include <functional>
#include <optional>

struct _XDisplay;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace tarvane {

class SeatKeyboardGate;
class WaylandConnection;

// Synthetic keys through a virtual keyboard of our own (wlroots: sway and
// others). Its keymap is the current layout's, uploaded in full; the keys
// are read through it, and the modifier state is told with each modifier
// key, since wlroots derives none from the keys (Ctrl+C would type a c).
// The keyboard stays for the program's life, and where it is the seat's
// first, keys wait at `gate` until the applications have taken it. No mouse (the virtual pointer is another
// protocol), and the compositor tells no key state or pointer: what
// Xwayland knows (`xwayland`) is all there is.
class WlrVirtualKeyboard final : public SyntheticInput {
public:
    using KeymapSource = std::function<std::optional<QByteArray>()>;

    static bool offered(const WaylandConnection& connection);

    // `currentKeymap` gives the layout's keymap text now, nothing when it
    // cannot tell (xkbcommon's default layout is used then).
    WlrVirtualKeyboard(WaylandConnection& connection, SeatKeyboardGate& gate, KeymapSource currentKeymap,
                       SyntheticInput& xwayland, std::function<bool()> modifiersHeld);
    ~WlrVirtualKeyboard() override;
    WlrVirtualKeyboard(const WlrVirtualKeyboard&) = delete;
    WlrVirtualKeyboard& operator=(const WlrVirtualKeyboard&) = delete;

    void keyPress(std::uint32_t keyCode, std::uint64_t flags) override;
    void mouse(MouseEventType type, QPointF point) override;
    QPointF pointerLocation() override;
    bool modifiersHeld() override;

private:
    // Uploads the layout's keymap when it is not the one uploaded.
    bool updateKeymap();

    WaylandConnection& connection_;
    SeatKeyboardGate& gate_;
    KeymapSource currentKeymap_;
    SyntheticInput& xwayland_;
    std::function<bool()> modifiersHeld_;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    QByteArray sourceText_;
    std::optional<VirtualKeymap> keymap_;
};

// The keymap of Xwayland's core keyboard, which the compositor keeps to the
// seat's; nothing without one.
std::optional<QByteArray> xwaylandKeymap(_XDisplay* display);

} // namespace tarvane
