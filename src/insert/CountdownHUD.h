#pragma once

#include "insert/HudWindow.h"
#include "platform/Screens.h"

#include <QLabel>

#include <optional>
#include <vector>

namespace tarvane {

// The click-to-paste countdown's window: one centred line on a dark plate,
// 340 × 40, low in the middle of the screen under the pointer. Clicks go
// through it and it never takes the focus.
class CountdownHUD final : public HudWindow {
public:
    static constexpr int width = 340;
    static constexpr int height = 40;

    CountdownHUD();

    QLabel* label() const { return label_; }
    // Sets the text and centres its natural height vertically.
    void setText(const QString& text);
    // Shows it on the screen under the pointer, else the main screen;
    // without any screen it stays hidden.
    void present(Screens& screens);

    // Bottom-left-origin frame on the first screen holding the pointer,
    // else the main screen; nothing without a screen.
    static std::optional<QRectF> frame(const std::vector<ScreenInfo>& screens, const std::optional<ScreenInfo>& main,
                                       QPointF pointer);

private:
    QLabel* label_;
};

} // namespace tarvane
