#pragma once

#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayTree.h"

#include <QElapsedTimer>

namespace tarvane {

// sway's windows, read from its layout tree at each question. A request
// waits at most SwayIpc::kTimeoutMs; after sway failed to answer, it is not
// asked again for a while, so that a hung compositor costs one time-out, not
// one per question. Main thread only.
class SwayWindows final : public CompositorWindows {
public:
    static constexpr qint64 kPauseAfterFailureMs = 3000;

    // `socketPath` is $SWAYSOCK.
    explicit SwayWindows(QString socketPath);

    bool knowsWindows() const override { return true; }
    std::vector<CompositorWindow> windows() override;
    std::optional<CompositorWindow> active() override;
    bool activate(std::uint64_t id) override;

    // The tree as sway has it now; nothing when it could not be read.
    std::optional<SwayTree> tree();
    // Puts the Xwayland window floating with its top-left at `topLeft`, in
    // screen coordinates: sway centres a floating window it maps, and again
    // when the window asks for a new size. False when sway does not show it
    // (yet) or refused.
    bool moveX11Window(std::uint64_t x11Window, QPointF topLeft);

private:
    bool command(const QString& commands);
    bool paused() const;
    void failed();

    SwayIpc ipc_;
    QElapsedTimer failedAt_;
};

} // namespace tarvane
