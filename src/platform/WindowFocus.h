#pragma once

#include <cstdint>

namespace tarvane {

// What a window of ours needs of the window system to take the keyboard when
// a global shortcut (not a click in our own windows) asked for it, and to
// know whether translucency will show. Windows are named by their native id.
class WindowFocus {
public:
    virtual ~WindowFocus() = default;

    // Whether a compositing manager draws the alpha of translucent windows;
    // without one, transparent pixels show black.
    virtual bool isCompositing() = 0;
    // Before the window is shown: marks it as wanted by the user now, so a
    // window manager that prevents focus stealing still lets it be focused.
    virtual void prepareToTakeFocus(std::uint64_t window) = 0;
    // After it is shown: asks the window manager to give it the keyboard.
    virtual void requestFocus(std::uint64_t window) = 0;
    // Before the window is shown: no entry in the taskbar nor in the pager, as
    // for a menu; it belongs to the application whose text it works on.
    virtual void keepOutOfTaskbar(std::uint64_t window) = 0;
    // Whether the window manager still counts the window as the active one:
    // while it moves a window for the user, it holds the keyboard itself.
    virtual bool holdsActivation(std::uint64_t window) = 0;
};

} // namespace tarvane
