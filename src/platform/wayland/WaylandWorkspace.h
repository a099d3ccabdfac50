#pragma once

#include "platform/Workspace.h"
#include "platform/xdg/DesktopEntries.h"

namespace tarvane {

class AtspiAccessibility;
class CompositorWindows;

// Applications as the compositor lists their windows, named as the
// desktop's menus name them, else by the accessibility bus, else by their
// process name. Where the compositor tells nothing (GNOME), the front
// application is the one whose accessible frame is active, and it comes
// with no window.
class WaylandWorkspace final : public Workspace {
public:
    WaylandWorkspace(CompositorWindows& windows, AtspiAccessibility& accessibility);

    std::optional<RunningApp> frontmostApplication() override;
    std::vector<RunningApp> runningApplications() override;
    bool activate(const RunningApp& app) override;
    bool isOpen(const RunningApp& app) override;
    bool openFile(const QString& path) override;
    void openAccessibilitySettings() override;
    QString fullUserName() override;

private:
    using BusNames = std::vector<std::pair<std::int64_t, QString>>;
    QString nameOf(std::int64_t pid, const QString& instance, const QString& appId, const BusNames& busNames);
    std::optional<std::int64_t> activeFramePid(const BusNames& busNames);

    CompositorWindows& windows_;
    AtspiAccessibility& accessibility_;
    DesktopEntries entries_ = DesktopEntries::forSession();
};

} // namespace tarvane
