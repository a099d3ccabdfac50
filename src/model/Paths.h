#pragma once

#include <QString>

namespace tarvane::Paths {

// $XDG_DATA_HOME/Tarvane (~/.local/share/Tarvane); created at every ask.
QString support();
// support()/work, the working folder of every assistant child; created at every ask.
QString workDir();
// $XDG_CONFIG_HOME/Tarvane (~/.config/Tarvane), where the settings live; not created.
QString configDir();
// $XDG_CONFIG_HOME/autostart, where the session looks for programs to start; not created.
QString autostartDir();

} // namespace tarvane::Paths
