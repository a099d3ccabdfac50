#include "platform/x11/X11Connection.h"

#include <X11/Xlib.h>

namespace tarvane {

namespace {

// A failed request (a window that vanished between two reads) must not end
// the program, as Xlib's default handler would.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

X11Connection::X11Connection()
{
    display_ = XOpenDisplay(nullptr);
    if (display_)
        XSetErrorHandler(ignoreXError);
}

std::optional<QPointF> pointerOnRoot(Display* display)
{
    if (!display)
        return std::nullopt;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    return QPointF(rootX, rootY);
}

X11Connection::~X11Connection()
{
    if (display_)
        XCloseDisplay(display_);
}

} // namespace tarvane
