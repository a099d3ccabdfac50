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

// Nor must a server gone, once X11ServerWatch has made Xlib's handler of
// broken connections return: the display stays unusable, every later call
// fails, and the program quits the ordinary way.
void outliveServer(Display*, void*) {}

} // namespace

Display* X11Connection::display() const
{
    if (!tried_) {
        tried_ = true;
        display_ = XOpenDisplay(nullptr);
        if (display_) {
            XSetErrorHandler(ignoreXError);
            XSetIOErrorExitHandler(display_, outliveServer, nullptr);
        }
    }
    return display_;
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

unsigned long X11Requestor::window()
{
    Display* display = connection_.display();
    if (!window_ && display) {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window_, PropertyChangeMask);
        XFlush(display);
    }
    return window_;
}

X11Requestor::~X11Requestor()
{
    if (window_)
        XDestroyWindow(connection_.display(), window_);
}

} // namespace tarvane
