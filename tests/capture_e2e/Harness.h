#pragma once

#include "bridge/Selection.h"

#include <QImage>
#include <QRect>

#include <optional>

namespace tarvane::e2e {

// The bounding box of the pixels of exactly this colour on a root screenshot.
std::optional<QRect> boxOfColour(const QImage& shot, QRgb colour, int tolerance = 6);

struct Captured {
    int calls = 0;
    std::optional<Capture> capture;
    std::optional<Selection::Refusal> refusal;
    double seconds = 0;
};
// One Selection::capture through the real desktop, driven by the event loop.
Captured captureOnce(const Desktop& desktop, double limitSeconds = 10);

} // namespace tarvane::e2e
