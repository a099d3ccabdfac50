#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvane {

enum class ActivationPolicy { Regular, Accessory, Prohibited };

// A running application, as the workspace lists it. Two handles name the
// same application when their process ids match. `window` is the platform's
// id of the window the handle was taken from (the active one, for the front
// application), 0 when none: one process can show several windows.
struct RunningApp {
    std::int64_t pid = 0;
    QString localizedName;
    ActivationPolicy activationPolicy = ActivationPolicy::Regular;
    std::uint64_t window = 0;

    bool operator==(const RunningApp& other) const { return pid == other.pid; }
    // Whether `front` shows this application, in this very window when the
    // handle knows one.
    bool isShownBy(const RunningApp& front) const
    {
        return front.pid == pid && (window == 0 || front.window == window);
    }
};

// Applications and the user's session.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApp> frontmostApplication() = 0;
    // In the platform's order.
    virtual std::vector<RunningApp> runningApplications() = 0;
    // Asks the application to come to the front, in the handle's window while
    // it is still open, else in its most recently active one; true when the
    // request was sent.
    virtual bool activate(const RunningApp& app) = 0;
    // Whether the handle's window is still open; for a handle without a
    // window, whether the application still shows one.
    virtual bool isOpen(const RunningApp& app) = 0;
    // Opens the file in the user's default application for its type.
    virtual bool openFile(const QString& path) = 0;
    virtual void openAccessibilitySettings() = 0;
    // The account's full name, else its login name.
    virtual QString fullUserName() = 0;
};

} // namespace tarvane
