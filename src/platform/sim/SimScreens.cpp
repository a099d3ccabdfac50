/*
 * Answers which screen is the main one and where the pointer is, measured from the bottom.
 */
#include "platform/sim/SimScreens.h"

namespace tarvane {

std::optional<ScreenInfo> SimScreens::mainScreen()
{
    if (!main_ || *main_ >= screens_.size())
        return std::nullopt;
    return screens_[*main_];
}

QPointF SimScreens::pointerLocation()
{
    const QPointF point = pointerTopLeft_();
    const double height = screens_.empty() ? 0 : screens_.front().frame.bottom();
    // On a 1080-high first screen, y 100 becomes 980.
    return {point.x(), height - point.y()};
}

} // namespace tarvane
