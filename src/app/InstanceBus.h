#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarvane {

// One Tarvane per session, reachable from outside: the running program owns the
// application ID on the session bus and answers Activate, Invoke and Express
// there. A bus name dies with its owner, so a crash leaves nothing behind.
class InstanceBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarvane.Tarvane")

public:
    struct Handlers {
        std::function<void()> activate;
        std::function<void()> invoke;
        std::function<void()> express;
    };

    enum class Claim { owned, taken, noBus };
    // foreign: the owner of the application ID answers, but not our interface.
    enum class Call { done, noInstance, noBus, foreign };

    static QString objectPath();

    InstanceBus() = default;
    ~InstanceBus() override;
    // Calls arrive only while the event loop runs, so handlers set after the
    // claim miss none.
    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

    // Takes the application ID on the session bus for this process.
    Claim claim();
    // Asks the instance that owns the application ID to run `method`.
    static Call call(const QString& method, QString* error = nullptr);
    // The process that owns the application ID, when the bus can tell.
    static std::optional<quint32> ownerPid();

public Q_SLOTS:
    Q_SCRIPTABLE void Activate();
    Q_SCRIPTABLE void Invoke();
    Q_SCRIPTABLE void Express();

private:
    Handlers handlers_;
    bool registered_ = false;
};

} // namespace tarvane
