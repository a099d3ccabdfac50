#pragma once

#include "platform/Workspace.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace tarvane {

// What a press of the shortcut read from the other application.
struct Capture {
    QString text;
    // Bottom-left-origin screen coordinates, when accessibility could tell.
    std::optional<QRectF> rect;
    std::optional<RunningApp> sourceApp;
    bool viaClipboard = false;

    bool operator==(const Capture&) const = default;
};

} // namespace tarvane
