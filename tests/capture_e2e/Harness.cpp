/*
 * Finds the bounding box of a colour on a screenshot, and runs one asynchronous capture to its end
 * while the event loop turns.
 */
#include "Harness.h"

#include "support/Spin.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <memory>

namespace tarvane::e2e {

std::optional<QRect> boxOfColour(const QImage& shot, QRgb colour, int tolerance)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = line[x];
            if (std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance
                && std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance)
                box |= QRect(x, y, 1, 1);
        }
    }
    // Stays null when no pixel matched; a single match is already 1 by 1.
    return box.isNull() ? std::nullopt : std::optional<QRect>(box);
}

Captured captureOnce(const Desktop& desktop, double limitSeconds)
{
    // Shared with the callback, so a completion arriving after limitSeconds still writes to living
    // memory.
    auto result = std::make_shared<Captured>();
    QElapsedTimer clock;
    clock.start();
    Selection::capture(desktop, [result, clock](std::optional<Capture> capture, std::optional<Selection::Refusal> refusal) {
        ++result->calls;
        result->capture = std::move(capture);
        result->refusal = refusal;
        result->seconds = double(clock.nsecsElapsed()) / 1e9;
    });
    spinUntil([&] { return result->calls > 0; }, limitSeconds);
    // Leaves time for a wrong second completion, which would make calls 2.
    spinFor(0.05);
    return *result;
}

} // namespace tarvane::e2e
