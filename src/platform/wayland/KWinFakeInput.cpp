/*
 * Turns key and mouse requests into KWin fake input requests on one protocol object, bound and
 * authenticated in the constructor and freed in the destructor. Each sending method first checks
 * that object, the bound version and the connection, then queues its requests and flushes them.
 * Where KWin gives no answer, the pointer position comes from the Xwayland backend and the
 * modifier state from a callback.
 */
#include "platform/wayland/KWinFakeInput.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeys.h"

#include "fake-input-client.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>

namespace tarvane {

bool KWinFakeInput::offered(const WaylandConnection& connection)
{
    const auto global = connection.global(org_kde_kwin_fake_input_interface.name);
    // Keys came with version 4.
    return connection.isOpen() && global && global->version >= 4;
}

KWinFakeInput::KWinFakeInput(WaylandConnection& connection, const KeyboardLayout& layout, SyntheticInput& xwayland,
                             std::function<bool()> modifiersHeld)
    : connection_(connection)
    , layout_(layout)
    , xwayland_(xwayland)
    , modifiersHeld_(std::move(modifiersHeld))
{
    // version_ is filled in here and stays 0 otherwise, so the version checks in keyPress and
    // mouse also fail when nothing was bound.
    fake_ = static_cast<org_kde_kwin_fake_input*>(connection_.bind(&org_kde_kwin_fake_input_interface, 4, &version_));
    if (!fake_)
        return;
    // KWin grants it at once to a program its desktop file allows.
    org_kde_kwin_fake_input_authenticate(fake_, "Tarvane", "copier et coller le texte surligné");
    connection_.flush();
}

KWinFakeInput::~KWinFakeInput()
{
    // The protocol has no destructor request: this only frees the proxy.
    if (fake_)
        org_kde_kwin_fake_input_destroy(fake_);
}

void KWinFakeInput::keyPress(std::uint32_t keyCode, std::uint64_t flags)
{
    if (!fake_ || version_ < 4 || !connection_.isOpen())
        return;
    // The lookup uses the layout as it is at this press; a key code without an evdev key sends
    // nothing, not even its modifiers.
    const auto key = WaylandKeys::evdevForPress(keyCode, layout_);
    if (!key)
        return;
    // The events go out in the order chord gives them, modifiers included, each as its own press
    // or release.
    for (const WaylandKeys::KeyEvent& event : WaylandKeys::chord(*key, WaylandKeys::modifierKeys(flags))) {
        org_kde_kwin_fake_input_keyboard_key(fake_, event.evdev,
                                             event.pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                           : WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    // libwayland buffers requests in the client, so without a flush the chord could sit there
    // until something else is sent.
    connection_.flush();
}

void KWinFakeInput::mouse(MouseEventType type, QPointF point)
{
    // Absolute motion needs version 3 only, one less than keys.
    if (!fake_ || version_ < 3 || !connection_.isOpen())
        return;
    // Motion goes first so that a button event lands at the given point; any type other than
    // LeftDown and LeftUp only moves the pointer.
    org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_double(point.x()),
                                                    wl_fixed_from_double(point.y()));
    if (type == MouseEventType::LeftDown || type == MouseEventType::LeftUp)
        org_kde_kwin_fake_input_button(fake_, BTN_LEFT,
                                       type == MouseEventType::LeftDown ? WL_POINTER_BUTTON_STATE_PRESSED
                                                                        : WL_POINTER_BUTTON_STATE_RELEASED);
    connection_.flush();
}

QPointF KWinFakeInput::pointerLocation()
{
    return xwayland_.pointerLocation();
}

bool KWinFakeInput::modifiersHeld()
{
    return modifiersHeld_();
}

} // namespace tarvane
