#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace tarvane::e2e {

// The X window of a process, once it is mapped, activated with the pointer
// over it; nothing when no window showed in time.
std::optional<QString> activateWindowOf(qint64 pid, double seconds = 10);

// The whole screen, kept at `path` (a temporary file when empty).
QImage screenshot(const QString& path = {});

} // namespace tarvane::e2e
