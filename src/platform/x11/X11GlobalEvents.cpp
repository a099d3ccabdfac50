#include "platform/x11/X11GlobalEvents.h"

#include "platform/x11/KeyTable.h"
#include "platform/x11/X11Extensions.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/Xlib.h>

#include <vector>

namespace tarvane {

class X11GlobalEvents::Token final : public GlobalEvents::Observation {
public:
    Token(X11GlobalEvents* owner, int id)
        : owner_(owner)
        , id_(id)
    {
    }
    ~Token() override
    {
        if (owner_)
            owner_->forget(id_);
    }

private:
    QPointer<X11GlobalEvents> owner_;
    int id_;
};

X11GlobalEvents::X11GlobalEvents(QObject* parent)
    : QObject(parent)
{
}

bool X11GlobalEvents::start()
{
    if (started_)
        return xiOpcode_ >= 0;
    started_ = true;
    Display* display = connection_.display();
    xinput_ = XInputLibrary::get();
    if (!display || !xinput_)
        return false;
    int event = 0;
    int error = 0;
    int opcode = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return false;
    // Raw events reach the root window even while another client grabs from 2.1 on.
    int major = 2;
    int minor = 2;
    if (xinput_->XIQueryVersion(display, &major, &minor) != Success)
        return false;
    xiOpcode_ = opcode;
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11GlobalEvents::readEvents);
    return true;
}

void X11GlobalEvents::listen(bool on)
{
    if (on == listening_ || !start())
        return;
    Display* display = connection_.display();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_RawKeyPress);
    }
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
    xinput_->XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);
    listening_ = on;
}

X11GlobalEvents::~X11GlobalEvents() = default;

std::unique_ptr<GlobalEvents::Observation> X11GlobalEvents::observeLeftMouseUp(std::function<void(QPointF)> handler)
{
    const int id = nextId_++;
    mouseUp_.emplace(id, std::move(handler));
    listen(true);
    return std::make_unique<Token>(this, id);
}

std::unique_ptr<GlobalEvents::Observation> X11GlobalEvents::observeKeyDown(std::function<void(std::uint32_t)> handler)
{
    const int id = nextId_++;
    keyDown_.emplace(id, std::move(handler));
    listen(true);
    return std::make_unique<Token>(this, id);
}

void X11GlobalEvents::forget(int id)
{
    mouseUp_.erase(id);
    keyDown_.erase(id);
    listen(!mouseUp_.empty() || !keyDown_.empty());
}

namespace {

// A handler may end any observation, its own included, while it runs.
template <typename Value>
void notify(const std::map<int, std::function<void(Value)>>& handlers, Value value)
{
    std::vector<int> ids;
    for (const auto& entry : handlers)
        ids.push_back(entry.first);
    for (int id : ids) {
        const auto found = handlers.find(id);
        if (found != handlers.end()) {
            const auto handler = found->second;
            handler(value);
        }
    }
}

} // namespace

void X11GlobalEvents::readEvents()
{
    Display* display = connection_.display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ || !XGetEventData(display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const int type = cookie->evtype;
        const int detail = raw->detail;
        XFreeEventData(display, cookie);

        if (type == XI_RawButtonRelease && detail == Button1) {
            notify(mouseUp_, pointerOnRoot(display).value_or(QPointF()));
        } else if (type == XI_RawKeyPress) {
            const auto key = virtualForXKeycode(static_cast<std::uint32_t>(detail));
            if (!key)
                continue;
            notify(keyDown_, *key);
        }
    }
}

} // namespace tarvane
