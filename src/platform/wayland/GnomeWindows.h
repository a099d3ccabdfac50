#pragma once

#include "platform/wayland/CompositorWindows.h"

namespace tarvane {

class X11Windows;

// GNOME's Shell 43 (and a compositor the program does not know) tells an outside program nothing of its Wayland windows
// (no position, no process, no way to activate one): only the Xwayland
// windows are known, through the X server.
class GnomeWindows final : public CompositorWindows {
public:
    explicit GnomeWindows(const X11Windows& x11) : x11_(x11) {}

    bool knowsWindows() const override { return false; }
    std::vector<CompositorWindow> windows() override;
    std::optional<CompositorWindow> active() override;
    bool activate(std::uint64_t id) override;

    // What the log says at start, the compositor named as a person knows it.
    static QString limitLine(const QString& compositor);

private:
    const X11Windows& x11_;
};

} // namespace tarvane
