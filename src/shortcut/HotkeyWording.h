#pragma once

#include "shortcut/HotkeyManager.h"

#include <QString>

#include <optional>

namespace tarvane {

// What the user reads of the global shortcut's state, each sentence naming
// the shortcut by `label` ("Ctrl+Alt+A"). Only a refusal says "déjà pris": a
// desktop that passes no shortcut to programs, or a service that failed, says
// what it is and what to do.
namespace HotkeyWording {

// For the log's lines: "enregistré", "REFUSÉ (déjà pris)", "REFUSÉ (déjà pris
// par Spectacle)", "NON ENREGISTRÉ (…)", "ÉCHEC (…)".
QString logState(const HotkeyManager::Outcome& outcome);
// The tray icon's tooltip.
QString toolTip(const HotkeyManager::Outcome& outcome, const QString& label);
// Where the shortcut is shown (the recorder): nothing when it works.
std::optional<QString> problem(const HotkeyManager::Outcome& outcome, const QString& label);
// The notice of a shortcut that stopped or never worked. Nothing for a desktop
// that passes no shortcut: the same would be told at every start.
std::optional<QString> notice(const HotkeyManager::Outcome& outcome, const QString& label);

} // namespace HotkeyWording

} // namespace tarvane
