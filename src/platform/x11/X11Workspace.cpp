/*
 * Lists, names and activates applications by joining the window manager's windows with the
 * applications on the accessibility bus. The process id links the two sources, and windows come
 * first, so an application known to both is listed once as a regular one. Opening files, the
 * settings panel and the user's name are passed on to the session helpers.
 */
#include "platform/x11/X11Workspace.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/X11Windows.h"
#include "platform/xdg/ProcessNames.h"
#include "platform/xdg/SessionApps.h"
#include "platform/xdg/UserAccount.h"

#include <QSet>

namespace tarvane {

X11Workspace::X11Workspace(const X11Windows& windows, AtspiAccessibility& accessibility)
    : windows_(windows)
    , accessibility_(accessibility)
{
}

// Tries the desktop entries, then the bus, then falls back to the process name. An empty name on
// the bus counts as none.
QString X11Workspace::nameOf(std::int64_t pid, std::optional<unsigned long> window,
                             const std::function<BusNames()>& busNames)
{
    ProgramIdentity program{{}, {}, executableName(pid), processName(pid)};
    if (const auto names = window ? windows_.windowClass(*window) : std::nullopt) {
        program.windowInstance = names->first;
        program.windowClass = names->second;
    }
    if (auto name = entries_.nameOf(program))
        return *name;
    for (const auto& [appPid, name] : busNames()) {
        if (appPid == pid && !name.isEmpty())
            return name;
    }
    return program.command;
}

std::optional<RunningApp> X11Workspace::frontmostApplication()
{
    const auto window = windows_.activeWindow();
    const auto pid = window ? windows_.pidOf(*window) : std::nullopt;
    if (!pid)
        return std::nullopt;
    // The window is recorded so that activate can later return to this very one.
    return RunningApp{*pid, nameOf(*pid, window, [this] { return accessibility_.applications(); }),
                      ActivationPolicy::Regular, *window};
}

std::vector<RunningApp> X11Workspace::runningApplications()
{
    const auto onBus = accessibility_.applications();
    // The bus is asked once for the whole list; each naming then works from that result.
    const auto busNames = [&onBus] { return onBus; };
    std::vector<RunningApp> apps;
    QSet<std::int64_t> seen;
    for (auto window : windows_.clients()) {
        const auto pid = windows_.pidOf(window);
        // Only the first window of a process adds an entry, and windows without a known process
        // are left out.
        if (!pid || seen.contains(*pid))
            continue;
        seen.insert(*pid);
        apps.push_back({*pid, nameOf(*pid, window, busNames), ActivationPolicy::Regular});
    }
    for (const auto& [pid, name] : onBus) {
        if (pid <= 0 || seen.contains(pid))
            continue;
        seen.insert(pid);
        apps.push_back({pid, name.isEmpty() ? processName(pid) : name, ActivationPolicy::Accessory});
    }
    return apps;
}

bool X11Workspace::activate(const RunningApp& app)
{
    // The server can reuse window ids, so the remembered window must still belong to the process.
    // Otherwise the process's latest window is raised.
    if (app.window && windows_.isWindowOf(app.window, app.pid))
        return windows_.activate(app.window);
    const auto window = windows_.latestWindowOf(app.pid);
    return window && windows_.activate(*window);
}

bool X11Workspace::isOpen(const RunningApp& app)
{
    // A recorded window decides alone: once it is closed the answer is no, even if the process has
    // others.
    if (app.window)
        return windows_.isWindowOf(app.window, app.pid);
    return windows_.latestWindowOf(app.pid).has_value();
}

bool X11Workspace::openFile(const QString& path)
{
    return openWithDefaultApplication(path);
}

void X11Workspace::openAccessibilitySettings()
{
    // The bus itself is turned on by the trust request with a prompt; the
    // panel is where the user keeps it on.
    openAccessibilityPanel();
}

QString X11Workspace::fullUserName()
{
    // Without the qualifier this would call the method itself, without end.
    return tarvane::fullUserName();
}

} // namespace tarvane
