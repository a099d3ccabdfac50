#pragma once

#include <QPointF>

#include <optional>

struct _XDisplay;

namespace tarvane {

// A connection of our own to the X server named by DISPLAY, separate from
// Qt's, for window properties, XTest and keyboard queries. Opened at its first
// use, so that the program at rest holds none it does not need; not open when
// no X server answered then, and every user falls back to "nothing".
class X11Connection {
public:
    X11Connection() = default;
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool isOpen() const { return display() != nullptr; }
    _XDisplay* display() const;

private:
    mutable _XDisplay* display_ = nullptr;
    mutable bool tried_ = false;
};

// A 1x1 window of our own that selections are delivered to, with the
// property changes that announce the chunks of an incremental transfer; made
// at its first use.
class X11Requestor {
public:
    explicit X11Requestor(const X11Connection& connection)
        : connection_(connection)
    {
    }
    ~X11Requestor();
    X11Requestor(const X11Requestor&) = delete;
    X11Requestor& operator=(const X11Requestor&) = delete;

    // 0 when the connection is not open.
    unsigned long window();

private:
    const X11Connection& connection_;
    unsigned long window_ = 0;
};

// Where the pointer is on the root window (top-left origin), or nothing.
std::optional<QPointF> pointerOnRoot(_XDisplay* display);

} // namespace tarvane
