#pragma once

#include "platform/wayland/CompositorWindows.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace tarvane {

// One window of a report, named by KWin's own id (a UUID).
struct KWinWindowReport {
    QString uuid;
    // Everything but the program's id for it.
    CompositorWindow window;
    bool operator==(const KWinWindowReport&) const = default;
};

// The scripts the program loads into KWin (KWin 5.27 and Plasma 6 name the
// same things differently: clientList/windowList, activeClient/activeWindow,
// clientAdded/windowAdded, ...), and what they report.
namespace KWinScript {

// Stays loaded: reports every window at once, then again after each change
// the program needs to know of (a window opened, closed, activated, moved or
// resized once the user lets go of it, renamed), by calling `report` on
// `service` at `path`, interface `interface`, with the JSON text of the list.
QString watcher(const QString& service, const QString& path, const QString& interface);

// Runs once: makes the window with that UUID the active one.
QString activation(const QString& uuid);

// A watcher's report, the window on top first; nothing when the text is not
// one.
std::optional<std::vector<KWinWindowReport>> parseReport(const QByteArray& json);

} // namespace KWinScript

// The windows as last reported, each with an id of the program's own that
// stays the same across reports while the window is open.
class KWinWindowList {
public:
    void update(const std::vector<KWinWindowReport>& reports);
    const std::vector<CompositorWindow>& windows() const { return windows_; }
    // KWin's UUID of a window in the list.
    std::optional<QString> uuidOf(std::uint64_t id) const;

private:
    std::vector<CompositorWindow> windows_;
    QHash<QString, std::uint64_t> ids_;
    std::uint64_t nextId_ = 1;
};

} // namespace tarvane
