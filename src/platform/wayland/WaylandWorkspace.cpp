#include "platform/wayland/WaylandWorkspace.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/wayland/CompositorWindows.h"
#include "platform/xdg/ProcessNames.h"
#include "platform/xdg/SessionApps.h"
#include "platform/xdg/UserAccount.h"

#include <QSet>

#include <cerrno>
#include <csignal>

namespace tarvane {

WaylandWorkspace::WaylandWorkspace(CompositorWindows& windows, AtspiAccessibility& accessibility)
    : windows_(windows)
    , accessibility_(accessibility)
{
}

QString WaylandWorkspace::nameOf(std::int64_t pid, const QString& instance, const QString& appId,
                                 const BusNames& busNames)
{
    const ProgramIdentity program{instance, appId, executableName(pid), processName(pid)};
    if (auto name = entries_.nameOf(program))
        return *name;
    for (const auto& [appPid, name] : busNames) {
        if (appPid == pid && !name.isEmpty())
            return name;
    }
    return program.command;
}

std::optional<std::int64_t> WaylandWorkspace::activeFramePid(const BusNames& busNames)
{
    for (const auto& [pid, name] : busNames) {
        const auto frame = axGet<AXElement>(accessibility_, accessibility_.application(pid),
                                            QStringLiteral("AXFocusedWindow"));
        if (frame && !frame->isNull())
            return pid;
    }
    return std::nullopt;
}

std::optional<RunningApp> WaylandWorkspace::frontmostApplication()
{
    if (const auto window = windows_.active()) {
        if (window->pid > 0)
            return RunningApp{window->pid, nameOf(window->pid, window->instance, window->appId,
                                                  window->xwayland ? BusNames{} : accessibility_.applications()),
                              ActivationPolicy::Regular, window->id};
    }
    if (windows_.knowsWindows())
        return std::nullopt;
    const BusNames onBus = accessibility_.applications();
    const auto pid = activeFramePid(onBus);
    if (!pid)
        return std::nullopt;
    return RunningApp{*pid, nameOf(*pid, {}, {}, onBus), ActivationPolicy::Regular, 0};
}

std::vector<RunningApp> WaylandWorkspace::runningApplications()
{
    const BusNames onBus = accessibility_.applications();
    std::vector<RunningApp> apps;
    QSet<std::int64_t> seen;
    for (const CompositorWindow& window : windows_.windows()) {
        if (window.pid <= 0 || seen.contains(window.pid))
            continue;
        seen.insert(window.pid);
        apps.push_back({window.pid, nameOf(window.pid, window.instance, window.appId, onBus),
                        ActivationPolicy::Regular});
    }
    // Without the compositor's list, an application on the bus may well show
    // a window: it is no accessory then.
    const ActivationPolicy unlisted = windows_.knowsWindows() ? ActivationPolicy::Accessory : ActivationPolicy::Regular;
    for (const auto& [pid, name] : onBus) {
        if (pid <= 0 || seen.contains(pid))
            continue;
        seen.insert(pid);
        apps.push_back({pid, name.isEmpty() ? processName(pid) : name, unlisted});
    }
    return apps;
}

bool WaylandWorkspace::activate(const RunningApp& app)
{
    // The compositor's list is the most recently active first.
    const CompositorWindow* latest = nullptr;
    const auto windows = windows_.windows();
    for (const CompositorWindow& window : windows) {
        if (window.pid != app.pid)
            continue;
        if (app.window && window.id == app.window)
            return windows_.activate(window.id);
        if (!latest)
            latest = &window;
    }
    return latest && windows_.activate(latest->id);
}

bool WaylandWorkspace::isOpen(const RunningApp& app)
{
    if (!windows_.knowsWindows() && app.window == 0)
        return ::kill(static_cast<pid_t>(app.pid), 0) == 0 || errno == EPERM;
    for (const CompositorWindow& window : windows_.windows()) {
        if (window.pid == app.pid && (app.window == 0 || window.id == app.window))
            return true;
    }
    return false;
}

bool WaylandWorkspace::openFile(const QString& path)
{
    return openWithDefaultApplication(path);
}

void WaylandWorkspace::openAccessibilitySettings()
{
    openAccessibilityPanel();
}

QString WaylandWorkspace::fullUserName()
{
    return tarvane::fullUserName();
}

} // namespace tarvane
