#pragma once

#include "platform/Workspace.h"
#include "platform/xdg/DesktopEntries.h"

#include <functional>

namespace tarvane {

class AtspiAccessibility;
class X11Windows;

// Applications as the window manager lists them (EWMH), named as the
// desktop's menus name them (their desktop entry), else by the accessibility
// bus, else by their process name. Applications on the bus without a window
// are accessories.
class X11Workspace final : public Workspace {
public:
    X11Workspace(const X11Windows& windows, AtspiAccessibility& accessibility);

    std::optional<RunningApp> frontmostApplication() override;
    std::vector<RunningApp> runningApplications() override;
    bool activate(const RunningApp& app) override;
    bool isOpen(const RunningApp& app) override;
    bool openFile(const QString& path) override;
    void openAccessibilitySettings() override;
    QString fullUserName() override;

private:
    using BusNames = std::vector<std::pair<std::int64_t, QString>>;
    // `busNames` is read only when the desktop entries do not know the program.
    QString nameOf(std::int64_t pid, std::optional<unsigned long> window, const std::function<BusNames()>& busNames);

    const X11Windows& windows_;
    AtspiAccessibility& accessibility_;
    DesktopEntries entries_ = DesktopEntries::forSession();
};

} // namespace tarvane
