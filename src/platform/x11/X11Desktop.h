#pragma once

#include "platform/RealDesktop.h"

#include <memory>

namespace tarvane {

// Every desktop service of the real X11 session, owned together and handed
// out as one `Desktop`. Create it on the main thread once a QApplication (or
// QGuiApplication) exists; without an X server or an accessibility bus the
// services answer "nothing" rather than failing.
class X11Desktop final : public RealDesktop {
public:
    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    Desktop& desktop() override { return desktop_; }
    // Focus for our own windows, on the same connection as the rest.
    WindowFocus& windowFocus() override;
    QString sessionLine() const override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    Desktop desktop_;
};

} // namespace tarvane
