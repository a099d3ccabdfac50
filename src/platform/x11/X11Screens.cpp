#include "platform/x11/X11Screens.h"

#include "platform/x11/X11Windows.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tarvane {

namespace {

QRect primaryGeometry()
{
    // Without a primary screen the empty rectangle puts the flip line at y = 0.
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

ScreenInfo infoOf(const QScreen* screen, const QRect& primary)
{
    return ScreenInfo{X11Screens::toBottomLeft(screen->geometry(), primary),
                      X11Screens::toBottomLeft(screen->availableGeometry(), primary), screen->devicePixelRatio()};
}

} // namespace

X11Screens::X11Screens(const X11Windows& windows)
    : windows_(windows)
{
}

QRectF X11Screens::toBottomLeft(const QRectF& rect, const QRect& primary)
{
    // Uses y + height because QRect::bottom() is one less. With a primary screen 1080 high at y =
    // 0, a rectangle at y = 0 and 1040 high gets y = 40.
    const double primaryBottom = primary.y() + primary.height();
    return QRectF(rect.x(), primaryBottom - (rect.y() + rect.height()), rect.width(), rect.height());
}

std::vector<ScreenInfo> X11Screens::screens()
{
    const QRect primary = primaryGeometry();
    std::vector<ScreenInfo> result;
    const QScreen* first = QGuiApplication::primaryScreen();
    if (first)
        result.push_back(infoOf(first, primary));
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The primary screen is already at the front and must not appear twice.
        if (screen != first)
            result.push_back(infoOf(screen, primary));
    }
    return result;
}

// The active window's screen; with no active window (nothing has the focus,
// as when a notice says nothing is selected) or one off every screen, the
// primary output, else the first screen.
std::optional<ScreenInfo> X11Screens::mainScreen()
{
    const auto window = windows_.activeWindow();
    const auto area = window ? windows_.geometry(*window) : std::nullopt;
    // screenAt() gives null for a centre outside all screens, which leads to the same fallbacks as
    // having no window.
    const QScreen* screen = area ? QGuiApplication::screenAt(area->center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    return screen ? std::optional<ScreenInfo>(infoOf(screen, primaryGeometry())) : std::nullopt;
}

std::optional<QRectF> X11Screens::windowArea(std::uint64_t window)
{
    const auto area = window ? windows_.geometry(window) : std::nullopt;
    return area ? std::optional<QRectF>(*area) : std::nullopt;
}

QPointF X11Screens::pointerLocation()
{
    const QPoint pointer = QCursor::pos();
    const QRect primary = primaryGeometry();
    // A point has no height to subtract: on a primary screen 1080 high at y = 0, a pointer at y =
    // 100 becomes 980.
    return QPointF(pointer.x(), primary.y() + primary.height() - pointer.y());
}

} // namespace tarvane
