#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
class QSocketNotifier;

namespace tarvane {

// The program's own connection to the compositor, beside Qt's (which is on
// Xwayland). Events are read and dispatched from the main loop; every
// request is flushed at once; a round trip waits a bounded time. Once the
// compositor is gone or broke the connection, `isOpen` is false for good,
// the lost handler runs once, and the parts built on it answer nothing.
class WaylandConnection final : public QObject {
    Q_OBJECT
public:
    // How long a round trip may take before the compositor counts as hung.
    static constexpr int kRoundTripMs = 500;
    // The first one, which tells the globals, may take longer: KWin looks up
    // the desktop file of a client that has one before answering it (700 ms
    // measured, its cache cold).
    static constexpr int kFirstRoundTripMs = 3000;

    struct Global {
        std::uint32_t name = 0;
        QString interface;
        std::uint32_t version = 0;
        bool operator==(const Global&) const = default;
    };

    // Connects to the socket named (WAYLAND_DISPLAY's form: a name in
    // XDG_RUNTIME_DIR or a path) and learns the globals.
    explicit WaylandConnection(const QString& socket, QObject* parent = nullptr);
    // Takes over a connected socket (tests).
    static std::unique_ptr<WaylandConnection> fromFd(int fd);
    ~WaylandConnection() override;
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    bool isOpen() const;
    // Whether the compositor told its globals in time, at connection.
    bool toldGlobals() const { return toldGlobals_; }
    wl_display* display() const { return display_; }

    const std::vector<Global>& globals() const { return globals_; }
    std::optional<Global> global(const char* interface) const;
    // Binds the global at min(its version, `maxVersion`); null when absent
    // or the connection is closed.
    void* bind(const wl_interface* interface, std::uint32_t maxVersion, std::uint32_t* bound = nullptr);
    // The first seat, bound on first use.
    wl_seat* seat();
    // Whether the seat has a keyboard, once the compositor has said (after
    // the next round trip or event read from the first `seat()`).
    std::optional<bool> seatHasKeyboard() const { return seatKeyboard_; }

    // Sends what is queued without waiting; a full socket is finished from
    // the loop.
    void flush();
    // Reads and dispatches what has arrived, without waiting.
    void dispatchPending();
    // Waits until the compositor has handled every request so far and its
    // events are dispatched; false when it did not answer in time or the
    // connection is lost. Never call it from an event handler.
    bool roundTrip(int timeoutMs = kRoundTripMs);

    // Runs once, when the connection is lost; `why` is a short French reason.
    void setLostHandler(std::function<void(const QString& why)> handler);

Q_SIGNALS:
    // The seat gained or lost its keyboard (or told it the first time).
    void seatKeyboardChanged(bool present);

private:
    explicit WaylandConnection(wl_display* display, QObject* parent);
    void start();
    void readAndDispatch(int timeoutMs);
    void checkError();
    void lose(const QString& why);

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void onSeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::optional<bool> seatKeyboard_;
    std::vector<Global> globals_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    bool lost_ = false;
    bool toldGlobals_ = false;
    std::function<void(const QString&)> lostHandler_;
};

} // namespace tarvane
