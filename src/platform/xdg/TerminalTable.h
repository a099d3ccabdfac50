#pragma once

#include "platform/Terminals.h"

#include <QString>

#include <optional>

namespace tarvane {

// The terminal emulators known by their window class (X11 WM_CLASS: instance
// and class names, either one matching, case aside; a Wayland app id in
// either), and the accessibility role any other terminal shows.
std::optional<TerminalPaste> terminalByWindowClass(const QString& instance, const QString& className);

inline const QString kTerminalRole = QStringLiteral("terminal");

} // namespace tarvane
