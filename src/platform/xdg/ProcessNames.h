#pragma once

#include <QString>

#include <cstdint>

namespace tarvane {

// The short name the kernel keeps for a process (/proc/PID/comm); empty when
// it is gone.
QString processName(std::int64_t pid);

// The file name of the process's executable (/proc/PID/exe), which differs
// from the short name for a wrapper; empty when it cannot be read.
QString executableName(std::int64_t pid);

} // namespace tarvane
