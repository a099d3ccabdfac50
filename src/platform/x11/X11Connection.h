#pragma once

#include <QPointF>

#include <optional>

struct _XDisplay;

namespace tarvane {

// A connection of our own to the X server named by DISPLAY, separate from
// Qt's, for window properties, XTest and keyboard queries. Not open when no
// X server answers; every user then falls back to "nothing".
class X11Connection {
public:
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    _XDisplay* display() const { return display_; }

private:
    _XDisplay* display_ = nullptr;
};

// Where the pointer is on the root window (top-left origin), or nothing.
std::optional<QPointF> pointerOnRoot(_XDisplay* display);

} // namespace tarvane
