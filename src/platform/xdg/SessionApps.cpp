/*
 * Starts desktop programs as detached processes, which live on after this one: xdg-open for a
 * file, or a settings panel picked by desktop name. openAccessibilityPanel() hands
 * accessibilityPanel() the environment's desktop list and a PATH lookup, so the choice itself
 * rests on its arguments and a fixed table.
 */
#include "platform/xdg/SessionApps.h"

#include <QProcess>
#include <QStandardPaths>

namespace tarvane {

bool openWithDefaultApplication(const QString& path)
{
    // True means that xdg-open started, not that it opened the file.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

std::optional<QStringList> accessibilityPanel(const QString& currentDesktops,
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
        // Desktop order outranks table order, and a panel that is not installed only moves the
        // search on: "ubuntu:GNOME" finds no row for ubuntu, then tries gnome-control-center.
        for (const Panel& panel : panels) {
            if (desktop.compare(QLatin1String(panel.desktop), Qt::CaseInsensitive) == 0
                && installed(panel.command.front()))
                return panel.command;
        }
    }
    return std::nullopt;
}

void openAccessibilityPanel()
{
    const auto command = accessibilityPanel(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), [](const QString& program) {
        return !QStandardPaths::findExecutable(program).isEmpty();
    });
    if (command)
        QProcess::startDetached(command->front(), command->mid(1));
}

} // namespace tarvane
