#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvane {

enum class ActivationPolicy { Regular, Accessory, Prohibited };

// A running application, as the workspace lists it. Two handles name the
// same application when their process ids match.
struct RunningApp {
    std::int64_t pid = 0;
    QString localizedName;
    ActivationPolicy activationPolicy = ActivationPolicy::Regular;

    bool operator==(const RunningApp& other) const { return pid == other.pid; }
};

// Applications and the user's session.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApp> frontmostApplication() = 0;
    // In the platform's order.
    virtual std::vector<RunningApp> runningApplications() = 0;
    // Asks the application to come to the front; true when the request was sent.
    virtual bool activate(const RunningApp& app) = 0;
    // Opens the file in the user's default application for its type.
    virtual bool openFile(const QString& path) = 0;
    virtual void openAccessibilitySettings() = 0;
    // The account's full name, else its login name.
    virtual QString fullUserName() = 0;
};

} // namespace tarvane
