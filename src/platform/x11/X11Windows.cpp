/*
 * Asks the X server about top-level windows by reading their properties, and sends it activation
 * requests. The active-window, client-list and pid lookups go through cardinals, which turns any
 * failure into an empty vector, so callers test for empty and not for errors. The searches by
 * process are built on those lookups. Nothing is cached: each lookup asks the server again, so two
 * in a row may see different windows.
 */
#include "platform/x11/X11Windows.h"

#include "platform/x11/X11Connection.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvane {

X11Windows::X11Windows(X11Connection& connection)
    : connection_(connection)
{
}

std::vector<unsigned long> X11Windows::cardinals(Window window, const char* property) const
{
    Display* display = connection_.display();
    if (!display)
        return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display, property, False);
    // Up to 64 K entries: far more windows than a session holds.
    const int status = XGetWindowProperty(display, window, name, 0, 65536, False, AnyPropertyType, &type,
                                          &format, &count, &remaining, &data);
    std::vector<unsigned long> values;
    // A missing property still returns Success, but with format 0, so it ends up as an empty
    // vector too.
    if (status == Success && data && format == 32) {
        // Xlib hands 32-bit items as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        // count is in items, not bytes: two windows give count 2, though the buffer takes 16 bytes
        // where a long has 8.
        values.assign(items, items + count);
    }
    // Xlib can allocate the buffer even when the test above turned its content down, so freeing
    // depends on the pointer alone.
    if (data)
        XFree(data);
    return values;
}

std::optional<X11Windows::Window> X11Windows::activeWindow() const
{
    if (!connection_.isOpen())
        return std::nullopt;
    const auto values = cardinals(DefaultRootWindow(connection_.display()), "_NET_ACTIVE_WINDOW");
    // Zero is None, which the window manager may store when no window is active.
    if (values.empty() || values.front() == 0)
        return std::nullopt;
    return values.front();
}

std::optional<std::int64_t> X11Windows::pidOf(Window window) const
{
    const auto values = cardinals(window, "_NET_WM_PID");
    if (values.empty() || values.front() == 0)
        return std::nullopt;
    return static_cast<std::int64_t>(values.front());
}

std::vector<X11Windows::Window> X11Windows::clients() const
{
    if (!connection_.isOpen())
        return {};
    return cardinals(DefaultRootWindow(connection_.display()), "_NET_CLIENT_LIST");
}

std::optional<X11Windows::Window> X11Windows::latestWindowOf(std::int64_t pid) const
{
    if (!connection_.isOpen())
        return std::nullopt;
    // Bottom to top.
    const auto stacking = cardinals(DefaultRootWindow(connection_.display()), "_NET_CLIENT_LIST_STACKING");
    // Walked from the end, so the topmost match wins: with 5, 7, 9 stacked and 5 and 9 owned by
    // the process, 9 is returned.
    for (auto window = stacking.rbegin(); window != stacking.rend(); ++window) {
        // A window without a pid gives an empty optional, which equals no number, so it is passed
        // over.
        if (pidOf(*window) == pid)
            return *window;
    }
    // Reached when the stacking list is absent or holds no window of this process.
    for (Window window : clients()) {
        if (pidOf(window) == pid)
            return window;
    }
    return std::nullopt;
}

bool X11Windows::isWindowOf(Window window, std::int64_t pid) const
{
    const auto managed = clients();
    // Both tests are needed: an id kept from earlier may be gone, or the server may have given it
    // to another process's window.
    return std::find(managed.begin(), managed.end(), window) != managed.end() && pidOf(window) == pid;
}

std::optional<std::int64_t> X11Windows::activePid() const
{
    const auto window = activeWindow();
    return window ? pidOf(*window) : std::nullopt;
}

bool X11Windows::activate(Window window) const
{
    Display* display = connection_.display();
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source: a pager, which window managers obey
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    // The event names the window but goes to the root, where the window manager listens under
    // these two masks.
    const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    // Nonzero says only that the event was sent; the window manager may still decline.
    return sent != 0;
}

} // namespace tarvane

namespace tarvane {

std::optional<QRect> X11Windows::geometry(Window window) const
{
    Display* display = connection_.display();
    if (!display)
        return std::nullopt;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, often a window manager's frame, so
    // the window's corner is translated to the root instead.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    return QRect(x, y, attributes.width, attributes.height);
}

} // namespace tarvane

namespace tarvane {

std::optional<std::pair<QString, QString>> X11Windows::windowClass(Window window) const
{
    Display* display = connection_.display();
    if (!display)
        return std::nullopt;
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    // Both strings are copied here, before Xlib's memory is freed below.
    std::pair<QString, QString> names{QString::fromLocal8Bit(hint.res_name), QString::fromLocal8Bit(hint.res_class)};
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return names;
}

} // namespace tarvane
