#pragma once

#include "platform/Desktop.h"
#include "platform/Screens.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tarvane::Toast {

// Shows a one-line notice with the named symbol low in the middle of the main
// screen for `duration` seconds, replacing any notice still on screen. It
// never takes the focus or the mouse. Main thread only; returns at once.
void show(Desktop& desktop, const QString& text, const QString& symbol, double duration);

// Where a panel of `size` goes: centred on the main screen's visible frame,
// its bottom 22 % of the way up; at the origin without a main screen.
// Bottom-left-origin coordinates, like the screens' frames.
QRectF frame(const QSizeF& size, const std::optional<ScreenInfo>& mainScreen);

} // namespace tarvane::Toast
