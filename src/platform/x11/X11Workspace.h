#pragma once

#include "platform/Workspace.h"

#include <QStringList>

#include <functional>

namespace tarvane {

class X11Accessibility;
class X11Windows;

// Applications as the window manager lists them (EWMH), named by the
// accessibility bus or else by their process name. Applications on the bus
// without a window are accessories.
class X11Workspace final : public Workspace {
public:
    X11Workspace(const X11Windows& windows, X11Accessibility& accessibility);

    std::optional<RunningApp> frontmostApplication() override;
    std::vector<RunningApp> runningApplications() override;
    bool activate(const RunningApp& app) override;
    bool openFile(const QString& path) override;
    void openAccessibilitySettings() override;
    QString fullUserName() override;

    // The first field of the account's GECOS entry, else the login name.
    static QString userNameFromPasswd(const QString& gecos, const QString& login);
    // The program and arguments of the current desktop's accessibility panel,
    // when that desktop is known and its panel installed.
    static std::optional<QStringList> accessibilityPanel(const QString& currentDesktops,
                                                         const std::function<bool(const QString&)>& installed);

private:
    QString nameOf(std::int64_t pid);

    const X11Windows& windows_;
    X11Accessibility& accessibility_;
};

} // namespace tarvane
