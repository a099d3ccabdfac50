#pragma once

#include "platform/Workspace.h"
#include "platform/sim/SimApplication.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace tarvane {

class MainQueue;

// The running applications and which one is in front. Activation follows
// each application's behaviour (at once, after a delay, or never).
class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(MainQueue& queue) : queue_(queue) {}

    SimApplication& addApplication(std::int64_t pid, const QString& name,
                                   ActivationPolicy policy = ActivationPolicy::Regular);
    SimApplication* application(std::int64_t pid) const;
    // The owner of an element handle, when it is still running.
    SimElement* element(const QString& key) const;
    SimApplication* front() const { return front_; }
    // nullptr leaves no application in front.
    void bringToFront(SimApplication* app) { front_ = app; }
    // The application quits: its windows close, it leaves the bus and the list.
    void quit(SimApplication& app);

    std::optional<RunningApp> frontmostApplication() override;
    std::vector<RunningApp> runningApplications() override;
    bool activate(const RunningApp& app) override;
    bool isOpen(const RunningApp& app) override;
    bool openFile(const QString& path) override;
    void openAccessibilitySettings() override { ++settingsOpened_; }
    QString fullUserName() override { return fullUserName_; }

    // Activation requests, in order, by process id.
    const std::vector<std::int64_t>& activations() const { return activations_; }
    const QStringList& openedFiles() const { return openedFiles_; }
    void setOpenFileSucceeds(bool succeeds) { openFileSucceeds_ = succeeds; }
    int settingsOpened() const { return settingsOpened_; }
    void setFullUserName(const QString& name) { fullUserName_ = name; }

private:
    MainQueue& queue_;
    std::vector<std::unique_ptr<SimApplication>> apps_;
    SimApplication* front_ = nullptr;
    std::vector<std::int64_t> activations_;
    QStringList openedFiles_;
    bool openFileSucceeds_ = true;
    int settingsOpened_ = 0;
    QString fullUserName_ = QStringLiteral("Camille Martin");
};

} // namespace tarvane
