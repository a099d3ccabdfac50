/*
 * Builds the window list of a compositor that tells nothing of its Wayland windows out of what the
 * X server knows of the Xwayland ones. The active window's id is read first, then each X client
 * passes through one helper that fills in a CompositorWindow. Nothing is kept between calls, so
 * each answer is a fresh reading.
 */
#include "platform/wayland/GnomeWindows.h"

#include "platform/x11/X11Windows.h"

namespace tarvane {

namespace {

std::optional<CompositorWindow> described(const X11Windows& x11, X11Windows::Window id,
                                          std::optional<X11Windows::Window> activeId)
{
    // A window whose process is unknown is left out altogether; a missing class or geometry only
    // leaves those fields at their defaults.
    const auto pid = x11.pidOf(id);
    if (!pid)
        return std::nullopt;
    CompositorWindow window;
    window.id = id;
    window.pid = *pid;
    if (const auto names = x11.windowClass(id)) {
        window.instance = names->first;
        window.appId = names->second;
    }
    if (const auto area = x11.geometry(id)) {
        window.frame = QRectF(*area);
        window.surfaceSize = window.frame.size();
    }
    window.xwayland = true;
    // An empty activeId equals no id, so without an active X window none is marked active.
    window.active = activeId == id;
    return window;
}

} // namespace

std::vector<CompositorWindow> GnomeWindows::windows()
{
    const auto activeId = x11_.activeWindow();
    std::vector<CompositorWindow> windows;
    for (const X11Windows::Window id : x11_.clients()) {
        if (auto window = described(x11_, id, activeId))
            windows.push_back(std::move(*window));
    }
    return windows;
}

// Only while an Xwayland window has the keyboard: the X server knows nothing
// of a Wayland window in front.
std::optional<CompositorWindow> GnomeWindows::active()
{
    const auto activeId = x11_.activeWindow();
    return activeId ? described(x11_, *activeId, activeId) : std::nullopt;
}

bool GnomeWindows::activate(std::uint64_t id)
{
    // The id is the X window number described() stored, widened to 64 bits there and narrowed back
    // here.
    return x11_.activate(static_cast<X11Windows::Window>(id));
}

QString GnomeWindows::limitLine(const QString& compositor)
{
    return QStringLiteral("%1 ne dit rien de ses fenêtres Wayland : l'application au premier plan vient de "
                          "l'accessibilité, la place de sa fenêtre reste inconnue")
        .arg(compositor);
}

} // namespace tarvane
