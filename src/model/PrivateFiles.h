#pragma once

#include <QFileDevice>
#include <QString>

namespace tarvane::PrivateFiles {

// What the program keeps (the voice profile, the user's name in the prompts,
// the log) is for its user alone, whatever the umask.
inline constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates `path` and its missing parents with mode 0700, and narrows the
// folder itself to 0700 when it is wider. False when it is no folder after.
bool makeFolder(const QString& path);

} // namespace tarvane::PrivateFiles
