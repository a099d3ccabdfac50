#include "platform/x11/X11Workspace.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/X11Windows.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

#include <array>

namespace tarvane {

namespace {

QString processName(std::int64_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

QString executableName(std::int64_t pid)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

} // namespace

X11Workspace::X11Workspace(const X11Windows& windows, AtspiAccessibility& accessibility)
    : windows_(windows)
    , accessibility_(accessibility)
{
}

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
    return RunningApp{*pid, nameOf(*pid, window, [this] { return accessibility_.applications(); }),
                      ActivationPolicy::Regular, *window};
}

std::vector<RunningApp> X11Workspace::runningApplications()
{
    const auto onBus = accessibility_.applications();
    const auto busNames = [&onBus] { return onBus; };
    std::vector<RunningApp> apps;
    QSet<std::int64_t> seen;
    for (auto window : windows_.clients()) {
        const auto pid = windows_.pidOf(window);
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
    if (app.window && windows_.isWindowOf(app.window, app.pid))
        return windows_.activate(app.window);
    const auto window = windows_.latestWindowOf(app.pid);
    return window && windows_.activate(*window);
}

bool X11Workspace::isOpen(const RunningApp& app)
{
    if (app.window)
        return windows_.isWindowOf(app.window, app.pid);
    return windows_.latestWindowOf(app.pid).has_value();
}

bool X11Workspace::openFile(const QString& path)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

std::optional<QStringList> X11Workspace::accessibilityPanel(const QString& currentDesktops,
                                                           const std::function<bool(const QString&)>& installed)
{
    struct Panel {
        const char* desktop;
        QStringList command;
    };
    // Each desktop's own panel; KDE's settings program changed its name over releases.
    static const Panel panels[] = {
        {"GNOME", {QStringLiteral("gnome-control-center"), QStringLiteral("universal-access")}},
        {"KDE", {QStringLiteral("systemsettings"), QStringLiteral("kcm_access")}},
        {"KDE", {QStringLiteral("systemsettings5"), QStringLiteral("kcm_access")}},
        {"KDE", {QStringLiteral("kcmshell5"), QStringLiteral("kcm_access")}},
        {"XFCE", {QStringLiteral("xfce4-accessibility-settings")}},
    };
    // XDG_CURRENT_DESKTOP is a list, the most specific name first.
    for (const QString& desktop : currentDesktops.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        for (const Panel& panel : panels) {
            if (desktop.compare(QLatin1String(panel.desktop), Qt::CaseInsensitive) == 0
                && installed(panel.command.front()))
                return panel.command;
        }
    }
    return std::nullopt;
}

void X11Workspace::openAccessibilitySettings()
{
    // The bus itself is turned on by the trust request with a prompt; the
    // panel is where the user keeps it on. No known desktop: nothing opens.
    const auto command = accessibilityPanel(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), [](const QString& program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    });
    if (command)
        QProcess::startDetached(command->front(), command->mid(1));
}

QString X11Workspace::userNameFromPasswd(const QString& gecos, const QString& login)
{
    const QString full = gecos.section(QLatin1Char(','), 0, 0).trimmed();
    return full.isEmpty() ? login : full;
}

QString X11Workspace::fullUserName()
{
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return qEnvironmentVariable("USER");
    return userNameFromPasswd(QString::fromLocal8Bit(found->pw_gecos), QString::fromLocal8Bit(found->pw_name));
}

} // namespace tarvane
