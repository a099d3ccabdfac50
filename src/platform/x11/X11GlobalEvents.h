#pragma once

#include "platform/GlobalEvents.h"
#include "platform/x11/X11Connection.h"

#include <QObject>

#include <map>

class QSocketNotifier;

namespace tarvane {

struct XInputLibrary;

// Left-button releases and key presses anywhere, from XInput 2 raw events on
// the root window, read on a connection of its own through the Qt event loop.
// Nothing is consumed: the events still reach their applications. The
// connection opens at the first observation, and the events are asked for only
// while someone observes them, so that typing elsewhere never wakes the
// program at rest.
class X11GlobalEvents final : public QObject, public GlobalEvents {
    Q_OBJECT
public:
    explicit X11GlobalEvents(QObject* parent = nullptr);
    ~X11GlobalEvents() override;

    std::unique_ptr<Observation> observeLeftMouseUp(std::function<void(QPointF)> handler) override;
    std::unique_ptr<Observation> observeKeyDown(std::function<void(std::uint32_t)> handler) override;

    // Whether the server offers raw events; without them nothing is observed.
    bool isAvailable() { return start(); }

private:
    class Token;
    // Opens the connection and checks the extension, once.
    bool start();
    void listen(bool on);
    void readEvents();
    void forget(int id);

    X11Connection connection_;
    const XInputLibrary* xinput_ = nullptr;
    bool started_ = false;
    bool listening_ = false;
    int xiOpcode_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    int nextId_ = 0;
    std::map<int, std::function<void(QPointF)>> mouseUp_;
    std::map<int, std::function<void(std::uint32_t)>> keyDown_;
};

} // namespace tarvane
