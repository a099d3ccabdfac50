#pragma once

#include <functional>

namespace tarvane {

// Qt ends the program with exit(1) as soon as it finds its X connection
// broken (the server killed, the session ended), skipping every step of a
// normal quit. This finds the break first and calls `lost`, once, on the main
// thread, in time for it to end the event loop the ordinary way: a GLib
// source of its own, of higher priority than Qt's X source, so that GLib
// dispatches it alone in the iteration where the break shows. It watches
// nothing without Qt's X connection or Qt's GLib event dispatcher (Qt's
// default on Linux).
class X11ServerWatch {
public:
    explicit X11ServerWatch(std::function<void()> lost);
    ~X11ServerWatch();
    X11ServerWatch(const X11ServerWatch&) = delete;
    X11ServerWatch& operator=(const X11ServerWatch&) = delete;

    bool isWatching() const { return source_ != nullptr; }

private:
    struct Source;

    Source* source_ = nullptr;
};

} // namespace tarvane
