#pragma once

#include "platform/RealDesktop.h"
#include "platform/wayland/WaylandSession.h"

#include <memory>

namespace tarvane {

// Every desktop service of a Wayland session. The program's own windows live
// on Xwayland, where they can be placed beside the selection; everything
// about other applications goes through accessibility and the compositor's
// own ways (protocols, D-Bus, IPC), chosen by compositor.
class WaylandDesktop final : public RealDesktop {
public:
    explicit WaylandDesktop(WaylandSession session);
    ~WaylandDesktop() override;
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    Desktop& desktop() override { return desktop_; }
    WindowFocus& windowFocus() override;
    QString sessionLine() const override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    Desktop desktop_;
};

} // namespace tarvane
