#pragma once

#include "platform/Desktop.h"
#include "platform/WindowFocus.h"

#include <QString>

namespace tarvane {

// The services of the session the program runs in (X11 or Wayland), owned
// together. Create it on the main thread once a QApplication exists.
class RealDesktop {
public:
    virtual ~RealDesktop() = default;

    virtual Desktop& desktop() = 0;
    // Focus for our own windows.
    virtual WindowFocus& windowFocus() = 0;
    // A line for the log at start when the session is worth naming: what it
    // offers and what it lacks.
    virtual QString sessionLine() const = 0;
};

} // namespace tarvane
