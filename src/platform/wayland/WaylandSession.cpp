#include "platform/wayland/WaylandSession.h"

#include <QStringList>

namespace tarvane {

namespace {

Compositor compositorOf(const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("SWAYSOCK")).isEmpty())
        return Compositor::sway;
    // A list, the most specific name first.
    const QStringList desktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts);
    for (const QString& desktop : desktops) {
        if (desktop.compare(u"KDE", Qt::CaseInsensitive) == 0)
            return Compositor::kwin;
        if (desktop.compare(u"GNOME", Qt::CaseInsensitive) == 0)
            return Compositor::gnome;
        if (desktop.compare(u"sway", Qt::CaseInsensitive) == 0)
            return Compositor::sway;
    }
    return Compositor::other;
}

} // namespace

std::optional<WaylandSession> WaylandSession::detect(const QProcessEnvironment& environment)
{
    const QString display = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (display.isEmpty())
        return std::nullopt;
    // A Wayland socket may be left over in an X session's environment; the
    // session type says which one the user is in when it says anything.
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE"));
    if (type.compare(u"x11", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return WaylandSession{compositorOf(environment), display, !environment.value(QStringLiteral("DISPLAY")).isEmpty()};
}

QString compositorName(Compositor compositor)
{
    switch (compositor) {
    case Compositor::kwin:
        return QStringLiteral("KDE Plasma");
    case Compositor::sway:
        return QStringLiteral("sway");
    case Compositor::gnome:
        return QStringLiteral("GNOME");
    case Compositor::other:
        break;
    }
    return QStringLiteral("ce bureau Wayland");
}

} // namespace tarvane
