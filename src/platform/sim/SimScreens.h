#pragma once

#include "platform/Screens.h"

#include <functional>
#include <map>

namespace tarvane {

// Screens as a list; by default one 1920 × 1080 screen with a 25-point bar
// at the top. The pointer is read from the synthetic input's position.
class SimScreens final : public Screens {
public:
    explicit SimScreens(std::function<QPointF()> pointerTopLeft) : pointerTopLeft_(std::move(pointerTopLeft)) {}

    void setScreens(std::vector<ScreenInfo> screens) { screens_ = std::move(screens); }
    // Index into the list, or nothing when no screen has the focus.
    void setMainScreen(std::optional<std::size_t> index) { main_ = index; }

    std::vector<ScreenInfo> screens() override { return screens_; }
    std::optional<ScreenInfo> mainScreen() override;
    QPointF pointerLocation() override;
    std::optional<QRectF> windowArea(std::uint64_t window) override;
    // Where the window system has a window, in device pixels; none to forget it.
    void setWindowArea(std::uint64_t window, std::optional<QRectF> area);

private:
    std::function<QPointF()> pointerTopLeft_;
    std::vector<ScreenInfo> screens_ = {{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1055)}};
    std::optional<std::size_t> main_ = 0;
    std::map<std::uint64_t, QRectF> windows_;
};

} // namespace tarvane
