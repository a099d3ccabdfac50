/*
 * Gets a window activated by giving the window manager a fresh server time to judge the request
 * by. prepareToTakeFocus stamps the window and keeps the time in userTime_; requestFocus stamps it
 * again, sends the activation message with the same time and clears userTime_ for the next round.
 * The time comes from a small window of our own, created on first use and destroyed with the
 * object. The remaining methods read or write single EWMH properties.
 */
#include "platform/x11/X11WindowFocus.h"

#include "platform/x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace tarvane {

namespace {

// False makes the server create the atom when nobody has used the name yet.
Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// Xlib takes 32-bit format data as an array of longs, even where a long has 64 bits, so the value
// must stay an unsigned long.
void setCardinal(Display* display, Window window, Atom property, unsigned long value)
{
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

// Where a window keeps its user time: a separate window when it names one.
Window userTimeWindow(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Window result = window;
    // A property of another type comes back with no items, so the count check also rejects that
    // case and the window itself is kept.
    if (XGetWindowProperty(display, window, atom(display, "_NET_WM_USER_TIME_WINDOW"), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data)
            == Success
        && data && format == 32 && count == 1)
        result = *reinterpret_cast<const Window*>(data);
    // Xlib can hand back a buffer even when it holds no items, so it is freed apart from the
    // checks above.
    if (data)
        XFree(data);
    return result;
}

} // namespace

X11WindowFocus::X11WindowFocus(X11Connection& connection)
    : connection_(connection)
{
}

X11WindowFocus::~X11WindowFocus()
{
    if (clock_ && connection_.display())
        XDestroyWindow(connection_.display(), clock_);
}

unsigned long X11WindowFocus::serverTime()
{
    Display* display = connection_.display();
    if (!display)
        return CurrentTime;
    if (!clock_) {
        // Made at the first question, like the connection under it.
        XSetWindowAttributes attributes {};
        // Without this mask the server would not report our own property changes to us.
        attributes.event_mask = PropertyChangeMask;
        // Never mapped and InputOnly, so nothing shows on screen; it exists only to carry the
        // property.
        clock_ = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly,
                               CopyFromParent, CWEventMask, &attributes);
        if (!clock_)
            return CurrentTime;
    }
    const Atom property = atom(display, "_TARVANE_CLOCK");
    // Appending zero items leaves the value as it is, yet the server still sends a PropertyNotify
    // with its current time.
    XChangeProperty(display, clock_, property, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    // The notification is queued before the reply to the sync, so no wait.
    XSync(display, False);
    XEvent event;
    unsigned long time = CurrentTime;
    // Empties the queue of this window's notifications and keeps the last, which is the newest
    // time.
    while (XCheckTypedWindowEvent(display, clock_, PropertyNotify, &event))
        time = event.xproperty.time;
    return time;
}

bool X11WindowFocus::isCompositing()
{
    Display* display = connection_.display();
    if (!display)
        return false;
    // A compositing manager owns one selection for each screen, _NET_WM_CM_S0 for screen 0.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, atom(display, selection.c_str())) != None;
}

void X11WindowFocus::prepareToTakeFocus(std::uint64_t window)
{
    Display* display = connection_.display();
    if (!display || !window)
        return;
    // Kept for requestFocus, so that the property and the activation message carry the same time.
    userTime_ = serverTime();
    if (userTime_ == CurrentTime)
        return;
    setCardinal(display, userTimeWindow(display, window), atom(display, "_NET_WM_USER_TIME"), userTime_);
    XSync(display, False);
}

void X11WindowFocus::requestFocus(std::uint64_t window)
{
    Display* display = connection_.display();
    if (!display || !window)
        return;
    // Covers a request made without a preparation, or one whose time could not be read.
    if (userTime_ == CurrentTime)
        userTime_ = serverTime();
    // The toolkit may have written its own, older time when it mapped the window.
    if (userTime_ != CurrentTime)
        setCardinal(display, userTimeWindow(display, window), atom(display, "_NET_WM_USER_TIME"), userTime_);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // Source 2: asked for by the user (the shortcut), not by the program on its own.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = static_cast<long>(userTime_);
    event.xclient.data.l[2] = 0;
    // EWMH requests go to the root window with these two masks, which is how the window manager
    // receives them.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
    // Forgotten once used, so a later request does not go out with an old time.
    userTime_ = CurrentTime;
}

bool X11WindowFocus::holdsActivation(std::uint64_t window)
{
    Display* display = connection_.display();
    if (!display || !window)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom(display, "_NET_ACTIVE_WINDOW"), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data)
            != Success
        || !data)
        return false;
    // The item is read as an unsigned long, the form in which Xlib delivers 32-bit format data.
    const bool active = count == 1 && format == 32 && *reinterpret_cast<unsigned long*>(data) == window;
    XFree(data);
    return active;
}

void X11WindowFocus::keepOutOfTaskbar(std::uint64_t window)
{
    Display* display = connection_.display();
    if (!display || !window)
        return;
    // Read by the window manager when it maps the window; the toolkit adds its
    // own states to what it finds there.
    const Atom states[] = {atom(display, "_NET_WM_STATE_SKIP_TASKBAR"), atom(display, "_NET_WM_STATE_SKIP_PAGER")};
    // Appended rather than replaced, so states already on the window survive.
    XChangeProperty(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(states), 2);
    XSync(display, False);
}

} // namespace tarvane
