/*
 * Answers screen queries from lists the test sets, and turns the pointer's top-left position into
 * one whose y grows upward.
 */
#include "platform/sim/SimScreens.h"

namespace tarvane {

std::optional<ScreenInfo> SimScreens::mainScreen()
{
    // setScreens leaves the index alone, so it may point past a shorter list.
    if (!main_ || *main_ >= screens_.size())
        return std::nullopt;
    return screens_[*main_];
}

QPointF SimScreens::pointerLocation()
{
    const QPointF point = pointerTopLeft_();
    // The first screen's bottom edge is the reference: on the default screen, a pointer at y = 25
    // reads 1080 - 25 = 1055.
    const double height = screens_.empty() ? 0 : screens_.front().frame.bottom();
    return {point.x(), height - point.y()};
}

std::optional<QRectF> SimScreens::windowArea(std::uint64_t window)
{
    const auto found = windows_.find(window);
    return found == windows_.end() ? std::nullopt : std::optional<QRectF>(found->second);
}

void SimScreens::setWindowArea(std::uint64_t window, std::optional<QRectF> area)
{
    if (area)
        windows_[window] = *area;
    else
        windows_.erase(window);
}

} // namespace tarvane
