/*
 * Keeps the simulated applications and the one in front, and answers lookups, activation and
 * quitting from them. Applications that quit stay in the list but are skipped by lookups, so
 * references to them remain valid and a later application may reuse the pid.
 */
#include "platform/sim/SimWorkspace.h"

#include "platform/MainQueue.h"

namespace tarvane {

SimApplication& SimWorkspace::addApplication(std::int64_t pid, const QString& name, ActivationPolicy policy)
{
    // Each application is allocated on its own, so the returned reference and front_ survive the
    // list's growth.
    apps_.push_back(std::make_unique<SimApplication>(pid, name, policy));
    return *apps_.back();
}

SimApplication* SimWorkspace::application(std::int64_t pid) const
{
    for (const auto& app : apps_) {
        if (app->pid() == pid && !app->hasQuit())
            return app.get();
    }
    return nullptr;
}

SimElement* SimWorkspace::element(const QString& key) const
{
    // Keys read "sim:<pid>:<serial>".
    const QStringList parts = key.split(u':');
    if (parts.size() != 3 || parts[0] != u"sim")
        return nullptr;
    SimApplication* app = application(parts[1].toLongLong());
    return app ? app->find(key) : nullptr;
}

std::optional<RunningApp> SimWorkspace::frontmostApplication()
{
    if (!front_)
        return std::nullopt;
    return front_->runningApp();
}

std::vector<RunningApp> SimWorkspace::runningApplications()
{
    std::vector<RunningApp> running;
    for (const auto& app : apps_) {
        if (!app->hasQuit())
            running.push_back(app->runningApp());
    }
    return running;
}

bool SimWorkspace::activate(const RunningApp& running)
{
    SimApplication* app = application(running.pid);
    if (!app)
        return false;
    // Logged before the behaviour is consulted, so requests that have no effect are counted too.
    activations_.push_back(app->pid());
    const SimBehaviour& behaviour = app->behaviour();
    // The request is reported as accepted although the front application does not change; callers
    // have to check frontmostApplication to know.
    if (behaviour.neverActivates)
        return true;
    if (behaviour.activationDelay <= 0) {
        front_ = app;
        return true;
    }
    const std::int64_t pid = app->pid();
    // Looked up again by pid when the delay ends, so an application that quit meanwhile does not
    // come to the front.
    queue_.after(behaviour.activationDelay, [this, pid] {
        if (SimApplication* still = application(pid))
            front_ = still;
    });
    return true;
}

bool SimWorkspace::isOpen(const RunningApp& app)
{
    return application(app.pid) != nullptr;
}

void SimWorkspace::quit(SimApplication& app)
{
    app.markQuit();
    if (front_ == &app)
        front_ = nullptr;
}

bool SimWorkspace::openFile(const QString& path)
{
    openedFiles_ << path;
    return openFileSucceeds_;
}

} // namespace tarvane
