/*
 * Finds which compositor window an accessible frame belongs to, and from it where the frame's
 * coordinates start on screen. The match narrows by pid, then by title, then by closest size, and
 * the chosen window's origin is corrected for a shadow when needed.
 */
#include "platform/wayland/CompositorWindows.h"

#include <cmath>
#include <limits>

namespace tarvane {

namespace {

// KWin adds " <2>" to the second window of one title; a terminal may show
// more after it.
bool titled(const CompositorWindow& window, const QString& name)
{
    // The space matters: "Notes" matches "Notes <2>" but not "Notesbook".
    return !name.isEmpty() && (window.caption == name || window.caption.startsWith(name + u' '));
}

double sizeDistance(const QSizeF& a, const QSizeF& b)
{
    return std::abs(a.width() - b.width()) + std::abs(a.height() - b.height());
}

} // namespace

std::optional<CompositorWindow> windowShowing(const std::vector<CompositorWindow>& windows,
                                              const AccessibleFrame& frame)
{
    std::vector<const CompositorWindow*> mine;
    for (const CompositorWindow& window : windows) {
        if (window.pid == frame.pid)
            mine.push_back(&window);
    }
    if (mine.empty())
        return std::nullopt;
    std::vector<const CompositorWindow*> named;
    for (const CompositorWindow* window : mine) {
        if (titled(*window, frame.name))
            named.push_back(window);
    }
    // A title that matches none of the process's windows is ignored, not treated as a failure, so
    // size alone decides.
    const std::vector<const CompositorWindow*>& candidates = named.empty() ? mine : named;
    const CompositorWindow* best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    for (const CompositorWindow* window : candidates) {
        const double distance = sizeDistance(window->surfaceSize, frame.size);
        // Strictly smaller, so the earlier window in the list wins a tie. For a frame of 800 ×
        // 600, a surface of 810 × 600 (distance 10) beats one of 700 × 500 (distance 200).
        if (distance < bestDistance) {
            best = window;
            bestDistance = distance;
        }
    }
    return *best;
}

QPointF accessibleOriginIn(const CompositorWindow& window, const AccessibleFrame& frame)
{
    if (!window.shadowUntold)
        return window.accessibleOrigin;
    QPointF shadow;
    // Without a usable content offset, the shadow is taken as even on both sides: a frame of 852 ×
    // 652 around a surface of 800 × 600 gives (26, 26), which moves an origin of (0, 0) to (-26,
    // -26). A frame smaller than the surface gives 0.
    if (frame.contentOffset && frame.contentOffset->x() >= 0 && frame.contentOffset->y() >= 0)
        shadow = *frame.contentOffset;
    else
        shadow = QPointF(std::max(0.0, std::floor((frame.size.width() - window.surfaceSize.width()) / 2)),
                         std::max(0.0, std::floor((frame.size.height() - window.surfaceSize.height()) / 2)));
    return window.accessibleOrigin - shadow;
}

std::optional<QPointF> CompositorWindows::originOf(const AccessibleFrame& frame)
{
    const auto window = windowShowing(windows(), frame);
    if (!window)
        return std::nullopt;
    return accessibleOriginIn(*window, frame);
}

} // namespace tarvane
