#include "platform/wayland/WlrVirtualKeyboard.h"

#include "platform/wayland/SeatKeyboardGate.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandKeys.h"

#include "virtual-keyboard-unstable-v1-client.h"

#include <QElapsedTimer>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>

namespace tarvane {

namespace {

// The letters go by what they type, the other keys by position.
struct LetterKey {
    std::uint32_t keyCode;
    xkb_keysym_t keysym;
};
constexpr std::array<LetterKey, 3> kLetterKeys{
    {{KeyCodes::C, XKB_KEY_c}, {KeyCodes::V, XKB_KEY_v}, {KeyCodes::Z, XKB_KEY_z}}};

std::uint32_t milliseconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<std::uint32_t>(clock.elapsed());
}

} // namespace

std::optional<QByteArray> xwaylandKeymap(_XDisplay* display)
{
    if (!display)
        return std::nullopt;
    xcb_connection_t* connection = XGetXCBConnection(display);
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return std::nullopt;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (device < 0 || !context)
        return std::nullopt;
    std::optional<QByteArray> text;
    if (xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        if (char* string = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
            text = QByteArray(string);
            free(string);
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return text;
}

bool WlrVirtualKeyboard::offered(const WaylandConnection& connection)
{
    return connection.isOpen() && connection.global(zwp_virtual_keyboard_manager_v1_interface.name)
           && connection.global("wl_seat");
}

WlrVirtualKeyboard::WlrVirtualKeyboard(WaylandConnection& connection, SeatKeyboardGate& gate,
                                       KeymapSource currentKeymap, SyntheticInput& xwayland,
                                       std::function<bool()> modifiersHeld)
    : connection_(connection)
    , gate_(gate)
    , currentKeymap_(std::move(currentKeymap))
    , xwayland_(xwayland)
    , modifiersHeld_(std::move(modifiersHeld))
{
    manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection_.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    wl_seat* seat = connection_.seat();
    if (!manager_ || !seat)
        return;
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat);
    updateKeymap();
}

WlrVirtualKeyboard::~WlrVirtualKeyboard()
{
    if (keyboard_)
        zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (manager_)
        zwp_virtual_keyboard_manager_v1_destroy(manager_);
    connection_.flush();
}

bool WlrVirtualKeyboard::updateKeymap()
{
    if (!keyboard_ || !connection_.isOpen())
        return false;
    const QByteArray source = currentKeymap_ ? currentKeymap_().value_or(QByteArray()) : QByteArray();
    if (keymap_ && source == sourceText_)
        return true;
    // A keymap that cannot type the letters (a minimal one another virtual
    // keyboard uploaded, as wtype does) gives way to the default layout.
    auto keymap = VirtualKeymap::fromText(source);
    if (!keymap)
        keymap = keymap_ ? std::move(keymap_) : VirtualKeymap::fromNames();
    if (!keymap)
        return false;
    const QByteArray& text = keymap->text();
    const int fd = memfd_create("tarvane-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    if (written)
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<std::uint32_t>(text.size()));
    ::close(fd);
    connection_.flush();
    if (!written)
        return false;
    sourceText_ = source;
    keymap_ = std::move(keymap);
    return true;
}

void WlrVirtualKeyboard::keyPress(std::uint32_t keyCode, std::uint64_t flags)
{
    if (!updateKeymap())
        return;
    std::optional<VirtualKeymap::Key> key;
    for (const LetterKey& letter : kLetterKeys) {
        if (letter.keyCode == keyCode)
            key = keymap_->keyFor(letter.keysym);
    }
    if (!key) {
        const auto evdev = WaylandKeys::evdevForVirtual(keyCode);
        if (!evdev)
            return;
        key = VirtualKeymap::Key{*evdev, 0};
    }
    auto requests = keymap_->chord(key->evdev, key->layout, WaylandKeys::modifierKeys(flags));
    gate_.whenReady([this, requests = std::move(requests)] {
        if (!keyboard_ || !connection_.isOpen())
            return;
        for (const VirtualKeymap::Request& request : requests) {
            if (request.kind == VirtualKeymap::Request::Kind::modifiers)
                zwp_virtual_keyboard_v1_modifiers(keyboard_, request.depressed, 0, 0, request.group);
            else
                zwp_virtual_keyboard_v1_key(keyboard_, milliseconds(), request.evdev,
                                            request.pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                            : WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        connection_.flush();
    });
}

void WlrVirtualKeyboard::mouse(MouseEventType, QPointF)
{
    // Not through a keyboard; nothing the program needs here.
}

QPointF WlrVirtualKeyboard::pointerLocation()
{
    return xwayland_.pointerLocation();
}

bool WlrVirtualKeyboard::modifiersHeld()
{
    // wlroots tells a client the modifiers only while it has the keyboard.
    return modifiersHeld_();
}

} // namespace tarvane
