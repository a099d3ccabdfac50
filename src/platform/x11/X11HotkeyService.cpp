/*
 * Turns registered key combinations into handler calls, wherever the keyboard focus is.
 * registerHotkey maps the virtual key to an X keycode, has grab claim it on the server and records
 * it in grabs_. Qt then hands events to nativeEventFilter, which sends key events to handleKey and
 * mapping changes to keyboardMappingChanged. Grabs must be released with the Num Lock mask they
 * were made with, so after construction numLockMask_ changes only between releasing the grabs and
 * making them again.
 */
#include "platform/x11/X11HotkeyService.h"

#include "platform/x11/KeyTable.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib's macro would hide HotkeyService::Status.
#undef Status
#include <xcb/xcb.h>
// xcb/xkb.h names a field "explicit", a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tarvane {

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr std::uint8_t kBadAccess = 10;
// Modifier state bits; the rest of a key event's state (buttons, group) is not ours.
constexpr std::uint16_t kModifierBits = 0xff;

} // namespace

X11HotkeyService::X11HotkeyService()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // With connection_ left null, registerHotkey fails and the destructor and event filter do
    // nothing, so they need no platform check.
    if (!x11 || !x11->connection() || !x11->display())
        return;
    connection_ = x11->connection();
    root_ = static_cast<std::uint32_t>(DefaultRootWindow(x11->display()));
    if (const auto* xkb = xcb_get_extension_data(connection_, &xcb_xkb_id); xkb && xkb->present)
        xkbFirstEvent_ = xkb->first_event;
    numLockMask_ = findNumLockMask();
    qGuiApp->installNativeEventFilter(this);
}

X11HotkeyService::~X11HotkeyService()
{
    if (!connection_)
        return;
    // The connection is Qt's and may outlive this object, so the server would keep these grabs if
    // they were not released.
    for (const Grab& grab : grabs_) {
        if (grab.active)
            ungrab(grab.keycode, grab.modifiers);
    }
    xcb_flush(connection_);
}

void X11HotkeyService::setHandler(Handler handler)
{
    handler_ = std::move(handler);
}

// Bits not listed here are dropped. Command with Shift, 256 + 512 = 768, gives Control | Shift, 4
// | 1 = 5.
std::uint16_t X11HotkeyService::xModifiers(std::uint32_t carbonModifiers)
{
    std::uint16_t mask = 0;
    if (carbonModifiers & 256)
        mask |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & 512)
        mask |= XCB_MOD_MASK_SHIFT;
    if (carbonModifiers & 2048)
        mask |= XCB_MOD_MASK_1;
    if (carbonModifiers & 4096)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Only a successful grab is recorded, so a failed registration leaves nothing to unregister.
// Keycodes in the core protocol are eight bits wide, hence the limit of 255.
HotkeyService::Status X11HotkeyService::registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                       Identifier identifier)
{
    const auto xKeycode = xKeycodeForVirtual(keyCode);
    if (!connection_ || !xKeycode || *xKeycode > 255)
        return Status::Failed;
    const auto keycode = static_cast<std::uint8_t>(*xKeycode);
    const std::uint16_t modifiers = xModifiers(carbonModifiers);
    const Status status = grab(keycode, modifiers);
    if (status == Status::Ok)
        grabs_.push_back({identifier, keycode, modifiers, true});
    return status;
}

void X11HotkeyService::unregisterHotkey(Identifier identifier)
{
    const auto found = std::find_if(grabs_.begin(), grabs_.end(),
                                    [&](const Grab& grab) { return grab.identifier == identifier; });
    if (found == grabs_.end())
        return;
    const Grab released = *found;
    grabs_.erase(found);
    if (keyDown_ == released.keycode)
        keyDown_.reset();
    // The server keeps one grab per combination, not per registration, so it must stay while
    // another entry uses it.
    const bool shared = std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& grab) {
        return grab.active && grab.keycode == released.keycode && grab.modifiers == released.modifiers;
    });
    if (released.active && !shared && connection_) {
        ungrab(released.keycode, released.modifiers);
        xcb_flush(connection_);
    }
}

// The server matches a grab's modifiers exactly, so each state of the two locks needs its own
// grab. With Num Lock on Mod2 (16) the variants are 0, 2, 16 and 18; with no Num Lock modifier,
// just 0 and 2.
std::vector<std::uint16_t> X11HotkeyService::lockVariants() const
{
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask_ && numLockMask_ != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLockMask_);
        variants.push_back(static_cast<std::uint16_t>(numLockMask_ | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

HotkeyService::Status X11HotkeyService::grab(std::uint8_t keycode, std::uint16_t modifiers)
{
    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint16_t variant : lockVariants()) {
        cookies.push_back(xcb_grab_key_checked(connection_, 0, root_, static_cast<std::uint16_t>(modifiers | variant),
                                               keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    Status status = Status::Ok;
    // The requests are all queued before the first check. The first error decides the status, and
    // the loop still collects the remaining answers.
    for (const xcb_void_cookie_t cookie : cookies) {
        if (const XcbReply<xcb_generic_error_t> error{xcb_request_check(connection_, cookie)}) {
            if (status == Status::Ok)
                status = error->error_code == kBadAccess ? Status::Refused : Status::Failed;
        }
    }
    if (status != Status::Ok) {
        // Releases only what this client holds; the refused variants stay the other client's.
        ungrab(keycode, modifiers);
        xcb_flush(connection_);
    }
    return status;
}

void X11HotkeyService::ungrab(std::uint8_t keycode, std::uint16_t modifiers)
{
    for (const std::uint16_t variant : lockVariants())
        xcb_ungrab_key(connection_, keycode, root_, static_cast<std::uint16_t>(modifiers | variant));
}

std::uint16_t X11HotkeyService::findNumLockMask() const
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto modifierCookie = xcb_get_modifier_mapping(connection_);
    const auto keyboardCookie = xcb_get_keyboard_mapping(
        connection_, setup->min_keycode, static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
    const XcbReply<xcb_get_modifier_mapping_reply_t> modifierMap{
        xcb_get_modifier_mapping_reply(connection_, modifierCookie, nullptr)};
    const XcbReply<xcb_get_keyboard_mapping_reply_t> keyboardMap{
        xcb_get_keyboard_mapping_reply(connection_, keyboardCookie, nullptr)};
    if (!modifierMap || !keyboardMap)
        return 0;

    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboardMap.get());
    const int keysymCount = xcb_get_keyboard_mapping_keysyms_length(keyboardMap.get());
    const int perKeycode = keyboardMap->keysyms_per_keycode;
    // The keysyms lie in one flat array, perKeycode to a key: with a lowest keycode of 8 and 7 per
    // key, keycode 77 starts at (77 - 8) * 7 = 483. Unused slots of the modifier map hold 0, which
    // the first test rejects.
    const auto typesNumLock = [&](xcb_keycode_t keycode) {
        if (keycode < setup->min_keycode || perKeycode == 0)
            return false;
        const int first = (keycode - setup->min_keycode) * perKeycode;
        for (int i = first; i < first + perKeycode && i < keysymCount; ++i) {
            if (keysyms[i] == XK_Num_Lock)
                return true;
        }
        return false;
    };

    const xcb_keycode_t* modifierKeys = xcb_get_modifier_mapping_keycodes(modifierMap.get());
    const int perModifier = modifierMap->keycodes_per_modifier;
    // The map has one row for each of the eight modifiers, in bit order, so a hit in row 4 gives 1
    // << 4 = 16, Mod2.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (typesNumLock(modifierKeys[modifier * perModifier + i]))
                return static_cast<std::uint16_t>(1u << modifier);
        }
    }
    return 0;
}

void X11HotkeyService::keyboardMappingChanged()
{
    // The old grabs must go first, while lockVariants still uses the old mask. If the mask went
    // from 16 to 32 before this loop, the variants with 16 would stay grabbed.
    for (const Grab& grab : grabs_) {
        if (grab.active)
            ungrab(grab.keycode, grab.modifiers);
    }
    numLockMask_ = findNumLockMask();
    keyDown_.reset();
    lastRelease_.reset();
    for (Grab& grab : grabs_)
        grab.active = this->grab(grab.keycode, grab.modifiers) == Status::Ok;
    xcb_flush(connection_);
}

bool X11HotkeyService::handleKey(bool press, std::uint8_t keycode, std::uint16_t state, std::uint32_t window,
                                 std::uint32_t time)
{
    if (window != root_)
        return false;
    if (!press) {
        // Modifiers are not compared on release, as the user may let go of them before the key.
        if (keyDown_ != keycode)
            return false;
        keyDown_.reset();
        lastRelease_ = Release{keycode, time};
        return true;
    }
    // Locks and bits above 0xff must not affect the match: with Num Lock on Mod2, state 0x2014 is
    // cut to 0x14, and clearing 0x12 leaves 0x04, Control.
    const auto modifiers = static_cast<std::uint16_t>(state & kModifierBits & ~(XCB_MOD_MASK_LOCK | numLockMask_));
    const auto found = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& grab) {
        return grab.active && grab.keycode == keycode && grab.modifiers == modifiers;
    });
    if (found == grabs_.end())
        return false;
    // A release and a press of the same key both stamped 5000 are a repeat; after a release at
    // 5000, a press at 5040 is new.
    const bool repeat = keyDown_ == keycode
                        || (lastRelease_ && lastRelease_->keycode == keycode && lastRelease_->time == time);
    keyDown_ = keycode;
    lastRelease_.reset();
    // Held down, the key repeats: one press per physical press.
    if (repeat)
        return true;
    // Identifier and handler are copied because the handler may unregister a hot key, which
    // invalidates found, or set another handler while it runs.
    const Identifier identifier = found->identifier;
    if (const auto handler = handler_)
        handler(identifier);
    return true;
}

bool X11HotkeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !connection_)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        return handleKey(type == XCB_KEY_PRESS, key->detail, key->state, key->event, key->time);
    }
    case XCB_MAPPING_NOTIFY:
        if (static_cast<const xcb_mapping_notify_event_t*>(message)->request != XCB_MAPPING_POINTER)
            keyboardMappingChanged();
        return false;
    default:
        break;
    }
    // Without the XKB extension the stored code is 0, which is also the type of an error, so zero
    // must not match.
    if (xkbFirstEvent_ && type == xkbFirstEvent_) {
        // Every XKB event carries its own kind in the second byte.
        const std::uint8_t kind = event->pad0;
        if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY)
            keyboardMappingChanged();
    }
    return false;
}

} // namespace tarvane
