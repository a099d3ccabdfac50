#pragma once

#include <QByteArray>
#include <QString>

// Starting with the session: the standard autostart entry of the desktop
// ($XDG_CONFIG_HOME/autostart/<application id>.desktop). The file is the state:
// the program keeps no flag of its own, so a user who removes it by hand is
// seen at once.
namespace tarvane::Autostart {

QString entryPath();
bool isEnabled();
// Writes the entry that starts `executable`, or removes it; false when the file
// could not be written or removed.
bool setEnabled(bool enabled, const QString& executable);
// The entry's text for `executable`, quoted as the desktop-entry rules want.
QByteArray entry(const QString& executable);

} // namespace tarvane::Autostart
