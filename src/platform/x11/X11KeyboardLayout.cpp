#include "platform/x11/X11KeyboardLayout.h"

#include "platform/x11/KeyTable.h"

#include <xcb/xcb.h>
// xcb/xkb.h names a field "explicit", a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdlib>

namespace tarvane {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

using Context = std::unique_ptr<xkb_context, Deleter<xkb_context, xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Deleter<xkb_keymap, xkb_keymap_unref>>;
using State = std::unique_ptr<xkb_state, Deleter<xkb_state, xkb_state_unref>>;
using Connection = std::unique_ptr<xcb_connection_t, Deleter<xcb_connection_t, xcb_disconnect>>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

Context newContext()
{
    return Context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
}

// The key's text with no modifier held; control characters (Return, Tab,
// Escape, BackSpace ...) type nothing that can be shown.
std::optional<QString> textOfKey(xkb_state* state, std::uint32_t keyCode)
{
    if (!state)
        return std::nullopt;
    const auto xKeycode = xKeycodeForVirtual(keyCode);
    if (!xKeycode)
        return std::nullopt;
    char buffer[64];
    const int length = xkb_state_key_get_utf8(state, *xKeycode, buffer, sizeof buffer);
    // The length excludes the terminating zero, so up to 63 bytes fit; 64 or more means the text
    // was cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::nullopt;
    const QString text = QString::fromUtf8(buffer, length);
    // One printable character is enough: "a" (0x61) and space (0x20) are returned, while Return
    // (0x0D) gives nullopt.
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            return text;
    }
    return std::nullopt;
}

} // namespace

class X11KeyboardLayout::Source {
public:
    virtual ~Source() = default;
    virtual std::optional<QString> translate(std::uint32_t keyCode) = 0;
    virtual bool fromServer() const = 0;
    // Only the server's keymap ever changes.
    virtual void watch(ChangeHandler) {}
};

// The keymap named by XKB_DEFAULT_RULES, _MODEL, _LAYOUT, _VARIANT and _OPTIONS.
class X11KeyboardLayout::EnvironmentSource final : public Source {
public:
    // Each step needs the one before it. If one fails, state_ stays null and textOfKey answers
    // nullopt.
    EnvironmentSource()
        : context_(newContext())
    {
        if (context_)
            keymap_.reset(xkb_keymap_new_from_names(context_.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (keymap_)
            state_.reset(xkb_state_new(keymap_.get()));
    }

    std::optional<QString> translate(std::uint32_t keyCode) override { return textOfKey(state_.get(), keyCode); }
    bool fromServer() const override { return false; }

private:
    Context context_;
    Keymap keymap_;
    State state_;
};

// The core keyboard of an X server, on a connection of its own.
class X11KeyboardLayout::ServerSource final : public Source {
public:
    static std::unique_ptr<ServerSource> connect(const char* displayName)
    {
        auto source = std::unique_ptr<ServerSource>(new ServerSource(displayName));
        if (!source->setUp())
            return nullptr;
        return source;
    }

    // xcb_connect returns an object even when it fails, so the error flag must be asked; it also
    // shows a connection lost later.
    bool usable() const { return connection_ && !xcb_connection_has_error(connection_.get()); }

    std::optional<QString> translate(std::uint32_t keyCode) override
    {
        if (!refresh())
            return std::nullopt;
        return textOfKey(state_.get(), keyCode);
    }

    bool fromServer() const override { return true; }

    // The server announces each change on this connection; its socket wakes
    // the event loop only then.
    void watch(ChangeHandler handler) override
    {
        onChange_ = std::move(handler);
        if (notifier_ || !onChange_ || !QCoreApplication::instance() || !usable())
            return;
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_.get()),
                                                      QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    }

private:
    explicit ServerSource(const char* displayName)
        : connection_(xcb_connect(displayName, nullptr))
        , context_(newContext())
    {
    }

    // The order matters: the extension must be set up before other XKB requests, selecting events
    // needs the device id, and events are selected before the keymap is loaded so that a change in
    // between is still announced.
    bool setUp()
    {
        if (!usable() || !context_)
            return false;
        if (!xkb_x11_setup_xkb_extension(connection_.get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                         XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                         nullptr, nullptr, &firstXkbEvent_, nullptr))
            return false;
        device_ = xkb_x11_get_core_keyboard_device_id(connection_.get());
        if (device_ < 0 || !selectKeymapEvents())
            return false;
        return loadKeymap();
    }

    bool selectKeymapEvents()
    {
        constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY
            | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        constexpr std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
            | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS
            | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        // Of the state, only a change of group changes what keys type.
        details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
        details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
        const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
            connection_.get(), static_cast<xcb_xkb_device_spec_t>(device_), events, 0, 0, mapParts, mapParts,
            &details);
        Reply<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookie));
        return !error;
    }

    bool loadKeymap()
    {
        keymap_.reset(xkb_x11_keymap_new_from_device(context_.get(), connection_.get(), device_,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS));
        state_.reset(keymap_ ? xkb_state_new(keymap_.get()) : nullptr);
        return state_ != nullptr;
    }

    // One round trip for the current group. Every event the server sent
    // before its reply is queued by then, so a keymap change made before
    // this lookup is never missed.
    bool refresh()
    {
        if (!usable())
            return false;
        xcb_connection_t* c = connection_.get();
        const auto cookie = xcb_xkb_get_state(c, static_cast<xcb_xkb_device_spec_t>(device_));
        Reply<xcb_xkb_get_state_reply_t> reply(xcb_xkb_get_state_reply(c, cookie, nullptr));
        if (!reply)
            return false;
        // Read here, the events no longer wake the socket's watch: tell from here.
        if (takeEvents(xcb_poll_for_queued_event))
            tellLater();
        if (keymapStale_) {
            if (!loadKeymap())
                return false;
            keymapStale_ = false;
        }
        xkb_state_update_mask(state_.get(), 0, 0, 0, static_cast<xkb_layout_index_t>(reply->baseGroup),
                              static_cast<xkb_layout_index_t>(reply->latchedGroup), reply->lockedGroup);
        return true;
    }

    // Takes every event `poll` gives; true when one changed what keys type.
    // A new keymap is fetched at the next lookup.
    bool takeEvents(xcb_generic_event_t* (*poll)(xcb_connection_t*))
    {
        bool changed = false;
        while (Reply<xcb_generic_event_t> event{poll(connection_.get())}) {
            if ((event->response_type & 0x7F) != firstXkbEvent_)
                continue;
            const auto* any = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(event.get());
            if (any->deviceID != device_)
                continue;
            if (any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY) {
                keymapStale_ = true;
                changed = true;
            } else if (any->xkbType == XCB_XKB_STATE_NOTIFY) {
                const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event.get());
                changed = changed || (state->changed & XCB_XKB_STATE_PART_GROUP_STATE);
            }
        }
        return changed;
    }

    void readEvents()
    {
        if (!usable()) {
            notifier_->setEnabled(false);
            return;
        }
        if (takeEvents(xcb_poll_for_event))
            tell();
    }

    void tell() const
    {
        // A copy: the handler may replace itself.
        if (const auto told = onChange_)
            told();
    }

    // Once, from the event loop: a lookup may be running inside the handler.
    void tellLater()
    {
        if (!notifier_ || tellPending_)
            return;
        tellPending_ = true;
        QMetaObject::invokeMethod(
            notifier_.get(),
            [this] {
                tellPending_ = false;
                tell();
            },
            Qt::QueuedConnection);
    }

    Connection connection_;
    Context context_;
    std::uint8_t firstXkbEvent_ = 0;
    std::int32_t device_ = -1;
    Keymap keymap_;
    State state_;
    bool keymapStale_ = false;
    ChangeHandler onChange_;
    // Declared last: gone first, with any pending telling.
    std::unique_ptr<QSocketNotifier> notifier_;
    bool tellPending_ = false;
};

X11KeyboardLayout::X11KeyboardLayout(const char* displayName)
{
    // A null or empty name falls back to DISPLAY. If that gives no name either, or connect fails,
    // the environment source is used, so source_ is set in each case and the methods call it
    // unchecked.
    const char* display = displayName && *displayName ? displayName : std::getenv("DISPLAY");
    if (display && *display)
        source_ = ServerSource::connect(display);
    if (!source_)
        source_ = std::make_unique<EnvironmentSource>();
}

X11KeyboardLayout::~X11KeyboardLayout() = default;

void X11KeyboardLayout::setChangeHandler(ChangeHandler handler)
{
    source_->watch(std::move(handler));
}

// Although const, a lookup may replace the keymap inside source_, so calls on one object from
// several threads would need a lock.
std::optional<QString> X11KeyboardLayout::translate(std::uint32_t keyCode) const
{
    return source_->translate(keyCode);
}

std::optional<std::uint32_t> X11KeyboardLayout::keyCodeForScanCode(std::uint32_t scanCode) const
{
    return virtualForXKeycode(scanCode);
}

bool X11KeyboardLayout::followsServer() const
{
    return source_->fromServer();
}

} // namespace tarvane
