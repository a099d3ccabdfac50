#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tarvane {

// The XInput 2 and XTest client libraries, opened at their first use rather
// than linked: linked, each costs the program at rest its relocated pages,
// and neither serves before an observation or a synthetic event.
struct XInputLibrary {
    decltype(&::XIQueryVersion) XIQueryVersion = nullptr;
    decltype(&::XISelectEvents) XISelectEvents = nullptr;

    // Loaded at the first call; nullptr when libXi or a function is missing.
    static const XInputLibrary* get();
};

struct XTestLibrary {
    decltype(&::XTestFakeKeyEvent) XTestFakeKeyEvent = nullptr;
    decltype(&::XTestFakeButtonEvent) XTestFakeButtonEvent = nullptr;
    decltype(&::XTestFakeMotionEvent) XTestFakeMotionEvent = nullptr;

    // Loaded at the first call; nullptr when libXtst or a function is missing.
    static const XTestLibrary* get();
};

} // namespace tarvane
