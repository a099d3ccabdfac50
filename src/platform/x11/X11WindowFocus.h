#pragma once

#include "platform/WindowFocus.h"

namespace tarvane {

class X11Connection;

// EWMH focus with a user timestamp: the window carries _NET_WM_USER_TIME set
// to the X server's time at the request, and asks for activation with that
// same time, so openbox and xfwm4 do not take it for a focus thief.
class X11WindowFocus final : public WindowFocus {
public:
    explicit X11WindowFocus(X11Connection& connection);
    ~X11WindowFocus() override;
    X11WindowFocus(const X11WindowFocus&) = delete;
    X11WindowFocus& operator=(const X11WindowFocus&) = delete;

    bool isCompositing() override;
    void prepareToTakeFocus(std::uint64_t window) override;
    void requestFocus(std::uint64_t window) override;
    void keepOutOfTaskbar(std::uint64_t window) override;
    bool holdsActivation(std::uint64_t window) override;

    // The server's time now, read from the time stamp of a property change
    // on a window of our own; 0 (CurrentTime) when it cannot be read.
    unsigned long serverTime();

private:
    X11Connection& connection_;
    unsigned long clock_ = 0;
    unsigned long userTime_ = 0;
};

} // namespace tarvane
