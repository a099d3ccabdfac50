#include "platform/x11/X11Workspace.h"

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Windows.h"

#include <QFile>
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

} // namespace

X11Workspace::X11Workspace(const X11Windows& windows, X11Accessibility& accessibility)
    : windows_(windows)
    , accessibility_(accessibility)
{
}

QString X11Workspace::nameOf(std::int64_t pid)
{
    for (const auto& [appPid, name] : accessibility_.applications()) {
        if (appPid == pid && !name.isEmpty())
            return name;
    }
    return processName(pid);
}

std::optional<RunningApp> X11Workspace::frontmostApplication()
{
    const auto window = windows_.activeWindow();
    const auto pid = window ? windows_.pidOf(*window) : std::nullopt;
    if (!pid)
        return std::nullopt;
    return RunningApp{*pid, nameOf(*pid), ActivationPolicy::Regular, *window};
}

std::vector<RunningApp> X11Workspace::runningApplications()
{
    const auto onBus = accessibility_.applications();
    auto busName = [&](std::int64_t pid) {
        for (const auto& [appPid, name] : onBus) {
            if (appPid == pid && !name.isEmpty())
                return name;
        }
        return processName(pid);
    };
    std::vector<RunningApp> apps;
    QSet<std::int64_t> seen;
    for (auto window : windows_.clients()) {
        const auto pid = windows_.pidOf(window);
        if (!pid || seen.contains(*pid))
            continue;
        seen.insert(*pid);
        apps.push_back({*pid, busName(*pid), ActivationPolicy::Regular});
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

bool X11Workspace::openFile(const QString& path)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

void X11Workspace::openAccessibilitySettings()
{
    // Desktop-specific panels, where one is installed; the accessibility bus
    // itself is turned on by the trust request with a prompt.
    static const std::array<std::pair<const char*, const char*>, 2> panels{
        {{"gnome-control-center", "universal-access"}, {"xfce4-accessibility-settings", nullptr}}};
    for (const auto& [program, argument] : panels) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (path.isEmpty())
            continue;
        QStringList arguments;
        if (argument)
            arguments << QString::fromLatin1(argument);
        QProcess::startDetached(path, arguments);
        return;
    }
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
