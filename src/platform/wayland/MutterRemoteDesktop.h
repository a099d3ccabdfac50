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
class SeatKeyboardGate;

// Synthetic keys through mutter's own remote desktop interface
// (org.gnome.Mutter.RemoteDesktop), which asks the user nothing. A session
// is made for a burst of keys (calls that never block the loop; the keys
// wait for the session to start) and stopped once they are over, so that
// GNOME shows no remote access for longer than the keys take. A session's
// keyboard appears on the seat at its first key: where it is the seat's
// only one, a key with no symbol in any layout goes first and the keys wait
// at `gate` until the applications have taken the keyboard. Keys go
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

    MutterRemoteDesktop(QDBusConnection bus, SeatKeyboardGate& gate, const KeyboardLayout& layout,
                        SyntheticInput& xwayland, std::function<bool()> modifiersHeld, Notice notice,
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
    void send(const std::vector<std::pair<std::uint32_t, bool>>& events);
    void stopSession();
    void fail(const QString& why);

    QDBusConnection bus_;
    SeatKeyboardGate& gate_;
    const KeyboardLayout& layout_;
    SyntheticInput& xwayland_;
    std::function<bool()> modifiersHeld_;
    Notice notice_;
    State state_ = State::none;
    QString session_;
    std::vector<std::pair<std::uint32_t, bool>> pending_;
    QTimer idle_;
    // Whether this session's keyboard has had its first key.
    bool woken_ = false;
    bool saidFailure_ = false;
    bool saidNoMouse_ = false;
};

} // namespace tarvane
