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

X11Connection::~X11Connection()
{
    if (display_)
        XCloseDisplay(display_);
}

} // namespace tarvane
