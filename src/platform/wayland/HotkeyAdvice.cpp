/*
 * Fills the French sentence templates that tell the user who holds a shortcut or how to bind it by
 * hand. The functions keep no state and check nothing: callers pass a command, chord or
 * configuration line already quoted for its reader, and it is inserted unchanged. The user may
 * copy that text as it stands, so any quoting has to happen before the call.
 */
#include "platform/wayland/HotkeyAdvice.h"

namespace tarvane {

QString HotkeyAdvice::holder(const QString& component, const QString& action)
{
    // Without an action the brackets would stand empty, so the component is named alone.
    if (action.isEmpty())
        return component;
    // Both values go in with one arg() call: a "%2" inside the component's name stays text, where
    // chained calls would replace it.
    return QStringLiteral("%1 (« %2 »)").arg(component, action);
}

QString HotkeyAdvice::kdeServiceSilent(const QString& command)
{
    return QStringLiteral("le service de raccourcis de KDE (kglobalaccel) ne répond pas : associez-lui la "
                          "commande « %1 » dans Configuration du système › Raccourcis")
        .arg(command);
}

QString HotkeyAdvice::keyWithoutName()
{
    return QStringLiteral("cette touche n'a pas de nom pour le bureau : choisissez-en une autre");
}

QString HotkeyAdvice::swayConfigLine(const QString& chord, const QString& exec)
{
    // With "Ctrl+Alt+a" and "/usr/bin/tarvane --invoke" this gives "bindsym Ctrl+Alt+a exec
    // /usr/bin/tarvane --invoke".
    return QStringLiteral("bindsym %1 exec %2").arg(chord, exec);
}

QString HotkeyAdvice::swayUnreachable(const QString& configLine)
{
    return QStringLiteral("sway ne répond pas sur son socket IPC : vérifiez que sa configuration contient la ligne « %1 »")
        .arg(configLine);
}

QString HotkeyAdvice::swayNotPassed(const QString& configLine)
{
    return QStringLiteral("sway ne transmet pas les raccourcis aux programmes : ajoutez à sa configuration la "
                          "ligne « %1 », puis rechargez-la (swaymsg reload)")
        .arg(configLine);
}

QString HotkeyAdvice::swayPathUnusable(const QString& program)
{
    // The characters named match those InvokeCommand::swayExec refuses, apart from line breaks,
    // which it refuses too; keep the two in step.
    return QStringLiteral("le chemin de Tarvane (« %1 ») ne peut pas figurer dans une commande de sway : "
                          "installez Tarvane dans un dossier sans guillemets, barres obliques inverses ni « $ »")
        .arg(program);
}

QString HotkeyAdvice::gnomeNotPassed(const QString& command)
{
    return QStringLiteral("GNOME ne transmet pas les raccourcis aux programmes : créez-le depuis les réglages de "
                          "Tarvane, ou associez-lui la commande « %1 » dans Paramètres › Clavier › Raccourcis "
                          "personnalisés")
        .arg(command);
}

QString HotkeyAdvice::gnomeOtherChord()
{
    return QStringLiteral("le raccourci personnalisé de GNOME qui lance Tarvane a une autre combinaison : "
                          "mettez-le à jour depuis les réglages de Tarvane");
}

QString HotkeyAdvice::gnomeSettingsUnwritable()
{
    return QStringLiteral("les réglages de GNOME n'ont pas pu être écrits");
}

QString HotkeyAdvice::otherDesktop(const QString& desktop, const QString& command)
{
    // One arg() call again, so a "%2" in the desktop's name is not taken for the command's place.
    return QStringLiteral("%1 ne transmet pas les raccourcis aux programmes : associez-lui la commande « %2 » "
                          "dans ses réglages de raccourcis")
        .arg(desktop, command);
}

} // namespace tarvane
