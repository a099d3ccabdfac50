#pragma once

#include "platform/SyntheticInput.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class QDBusPendingCallWatcher;

namespace tarvane {

class KeyboardLayout;

// Synthetic keys through mutter's own remote desktop interface
// (org.gnome.Mutter.RemoteDesktop), which asks the user nothing. A session
// is made for a burst of keys (calls that never block the loop; the keys
// wait for the session to start) and stopped once they are over, so that
// GNOME shows no remote access for longer than the keys take. Keys go
// through mutter's keymap, so C, V and Z are the keys that type them now.
// The pointer needs a screen cast stream for absolute motion, which this
// program does not open: no mouse. Mutter tells no key state nor pointer:
// what Xwayland knows (`xwayland`) is all there is.
class MutterRemoteDesktop final : public QObject, public SyntheticInput {
    Q_OBJECT
public:
    // How long a session outlives its last key.
    static constexpr int kIdleStopMs = 3000;
    using Notice = std::function<void(const QString&)>;

    MutterRemoteDesktop(QDBusConnection bus, const KeyboardLayout& layout, SyntheticInput& xwayland, Notice notice,
                        QObject* parent = nullptr);
    ~MutterRemoteDesktop() override;

    // Whether mutter's interface is on the bus.
    static bool offered(const QDBusConnection& bus);

    void keyPress(std::uint32_t keyCode, std::uint64_t flags) override;
    void mouse(MouseEventType type, QPointF point) override;
    QPointF pointerLocation() override;
    bool modifiersHeld() override;

    // Whether a session is started (tests).
    bool sessionStarted() const { return state_ == State::started; }

private Q_SLOTS:
    void sessionClosed();

private:
    enum class State { none, creating, starting, started };

    void createSession();
    void startSession();
    void sendPending();
    void stopSession();
    void fail(const QString& why);

    QDBusConnection bus_;
    const KeyboardLayout& layout_;
    SyntheticInput& xwayland_;
    Notice notice_;
    State state_ = State::none;
    QString session_;
    std::vector<std::pair<std::uint32_t, bool>> pending_;
    QTimer idle_;
    bool saidFailure_ = false;
    bool saidNoMouse_ = false;
};

} // namespace tarvane
