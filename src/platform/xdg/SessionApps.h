#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvane {

// Opens the file in the user's default application for its type (xdg-open).
bool openWithDefaultApplication(const QString& path);

// The program and arguments of the current desktop's accessibility panel,
// when that desktop ($XDG_CURRENT_DESKTOP's list) is known and its panel
// installed.
std::optional<QStringList> accessibilityPanel(const QString& currentDesktops,
                                              const std::function<bool(const QString&)>& installed);

// Opens that panel; on a desktop it does not know, nothing opens.
void openAccessibilityPanel();

} // namespace tarvane
