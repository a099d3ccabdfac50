#pragma once

#include <QString>

namespace tarvane {

// The French sentences the Wayland hot-key parts give the user: who holds a
// combination, and what to do where the program cannot bind one itself. Each
// follows the shortcut's name ("raccourci Ctrl+Alt+A NON ENREGISTRÉ (…)").
// `command` is the command to bind, as InvokeCommand::shellCommand writes it.
namespace HotkeyAdvice {

// A holder as KDE names it: "Spectacle (« Capturer l'écran »)".
QString holder(const QString& component, const QString& action);

QString kdeServiceSilent(const QString& command);
QString keyWithoutName();

// The line to add to sway's configuration.
QString swayConfigLine(const QString& chord, const QString& exec);
QString swayNotPassed(const QString& configLine);
QString swayUnreachable(const QString& configLine);
QString swayPathUnusable(const QString& program);

QString gnomeNotPassed(const QString& command);
QString gnomeOtherChord();
QString gnomeSettingsUnwritable();

// A desktop the program knows no way of: `desktop` as compositorName() says it.
QString otherDesktop(const QString& desktop, const QString& command);

} // namespace HotkeyAdvice

} // namespace tarvane
