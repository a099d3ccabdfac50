// The program's own Wayland connection against a compositor of the test's
// own (libwayland-server, on a thread of its own) that answers, hangs or
// goes away.
#include "platform/wayland/KWinFakeInput.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDataControl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <wayland-server.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvane {
namespace {

// One application object for all the tests, made on first use; each test calls this before it
// opens a connection. Qt holds on to argc and argv for as long as the object lives, hence the
// statics.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "wayland-connection";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs Qt's event loop in slices of about 5 ms and checks the condition between them, since the
// connection hears from the compositor through that loop. The condition is asked once more at the
// end, so one met in the last slice still counts.
bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// A compositor with one seat, serving one client until it is told to hang
// or to go.
class FakeCompositor {
public:
    // A wl_display is not meant to be used from several threads at once, so it is set up before
    // the thread starts and is then left to that thread until the destructor has joined it. The
    // server's client takes one end of the socket pair; the test hands the other to the
    // connection.
    FakeCompositor()
    {
        display_ = wl_display_create();
        wl_list_init(&seats_);
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        wl_client_create(display_, fds[0]);
        clientFd_ = fds[1];
        // Called on the compositor's thread when the client binds the seat. Each bound seat is
        // linked into seats_ so that later capability changes reach it, and its destructor unlinks
        // it, which keeps dead seats out of the list.
        wl_global_create(display_, &wl_seat_interface, 5, this, [](wl_client* client, void* data, uint32_t version, uint32_t id) {
            auto* self = static_cast<FakeCompositor*>(data);
            wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
            wl_resource_set_implementation(seat, nullptr, nullptr, [](wl_resource* r) { wl_list_remove(wl_resource_get_link(r)); });
            wl_list_insert(&self->seats_, wl_resource_get_link(seat));
            wl_seat_send_capabilities(seat, self->capabilities_);
        });
        thread_ = std::thread([this] { run(); });
    }
    ~FakeCompositor()
    {
        stop_ = true;
        thread_.join();
        // Null after vanish(), when the thread has already destroyed the display itself.
        if (display_)
            wl_display_destroy(display_);
    }

    int clientFd() const { return clientFd_; }
    // Returns once the compositor no longer reads anything.
    void hang()
    {
        // Clearing the flag is not enough, as a dispatch of up to 10 ms may still be running. The
        // thread sets paused_ at the start of a round that will not dispatch.
        serving_ = false;
        while (!paused_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void serve() { serving_ = true; }
    void vanish() { vanish_ = true; }
    // What the seat offers (WL_SEAT_CAPABILITY_*), told to the bound seats.
    void setCapabilities(uint32_t capabilities)
    {
        // Stored before the flag, so a thread that sees the flag sends the new value. Two quick
        // calls may reach the client as one event with the later value.
        capabilities_ = capabilities;
        capabilitiesChanged_ = true;
    }

private:
    void run()
    {
        wl_event_loop* loop = wl_display_get_event_loop(display_);
        while (!stop_) {
            if (vanish_ && display_) {
                // Clients go before the display, which closes their sockets. The null pointer then
                // keeps later rounds away from the display and from its loop, which died with it.
                wl_display_destroy_clients(display_);
                wl_display_destroy(display_);
                display_ = nullptr;
            }
            if (display_ && capabilitiesChanged_.exchange(false)) {
                wl_resource* seat;
                wl_resource_for_each(seat, &seats_) wl_seat_send_capabilities(seat, capabilities_);
            }
            paused_ = !serving_;
            if (serving_ && display_) {
                wl_event_loop_dispatch(loop, 10);
                wl_display_flush_clients(display_);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    wl_display* display_ = nullptr;
    int clientFd_ = -1;
    wl_list seats_;
    std::atomic<uint32_t> capabilities_{0};
    std::atomic<bool> capabilitiesChanged_{false};
    std::atomic<bool> serving_{true};
    std::atomic<bool> paused_{false};
    std::atomic<bool> vanish_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(WaylandConnection, LearnsTheGlobalsAndBindsTheSeat)
{
    app();
    FakeCompositor compositor;
    const auto connection = WaylandConnection::fromFd(compositor.clientFd());
    ASSERT_TRUE(connection->isOpen());
    const auto seat = connection->global("wl_seat");
    ASSERT_TRUE(seat);
    EXPECT_EQ(seat->version, 5u);
    EXPECT_FALSE(connection->global("zwlr_data_control_manager_v1"));
    EXPECT_TRUE(connection->seat());
    EXPECT_TRUE(connection->roundTrip());
    // What the compositor does not offer is simply not there.
    EXPECT_FALSE(KWinFakeInput::offered(*connection));
    WaylandDataControl control(*connection);
    EXPECT_FALSE(control.available());
    // With no data control manager in the compositor, set has no effect and no ownership is
    // claimed.
    control.set(WaylandDataControl::Which::clipboard, {{QStringLiteral("text/plain"), QByteArray("x")}});
    EXPECT_FALSE(control.owns(WaylandDataControl::Which::clipboard));
}

TEST(WaylandConnection, FollowsWhetherTheSeatHasAKeyboard)
{
    app();
    FakeCompositor compositor;
    const auto connection = WaylandConnection::fromFd(compositor.clientFd());
    std::vector<bool> told;
    QObject::connect(connection.get(), &WaylandConnection::seatKeyboardChanged,
                     [&](bool present) { told.push_back(present); });
    EXPECT_FALSE(connection->seatHasKeyboard()) << "nothing said before the seat is bound";
    ASSERT_TRUE(connection->seat());
    ASSERT_TRUE(connection->roundTrip());
    EXPECT_EQ(connection->seatHasKeyboard(), false);
    // A pointer alone is no keyboard; the keyboard comes and goes.
    compositor.setCapabilities(WL_SEAT_CAPABILITY_POINTER);
    compositor.setCapabilities(WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
    // The keyboard has to be seen before it is taken away again, or the two changes could merge
    // and true would not be told.
    EXPECT_TRUE(spinUntil([&] { return connection->seatHasKeyboard() == true; }, 3000));
    compositor.setCapabilities(0);
    EXPECT_TRUE(spinUntil([&] { return connection->seatHasKeyboard() == false; }, 3000));
    // The first false comes from the capabilities sent on binding, which are empty. The pointer
    // alone adds no entry, as the answer stays the same.
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
}

TEST(WaylandConnection, WaitsLongerForTheGlobalsOfACompositorSlowToFirstAnswer)
{
    app();
    FakeCompositor compositor;
    compositor.hang();
    // KWin looking up our desktop file took 700 ms.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        compositor.serve();
    });
    // Waits on this thread until the globals arrive, which is why another thread ends the hang. No
    // event loop runs before the checks below.
    const auto connection = WaylandConnection::fromFd(compositor.clientFd());
    later.join();
    EXPECT_TRUE(connection->toldGlobals());
    EXPECT_TRUE(connection->global("wl_seat"));
}

TEST(WaylandConnection, ARoundTripToAHungCompositorEndsAtItsBound)
{
    app();
    FakeCompositor compositor;
    const auto connection = WaylandConnection::fromFd(compositor.clientFd());
    ASSERT_TRUE(connection->isOpen());
    EXPECT_TRUE(connection->toldGlobals());
    compositor.hang();
    QElapsedTimer timer;
    timer.start();
    // Nothing is read at the other end, so only the limit of 200 ms can end this. The check below
    // leaves 500 ms of slack for a busy machine.
    EXPECT_FALSE(connection->roundTrip(200));
    EXPECT_LT(timer.elapsed(), 700);
    EXPECT_TRUE(connection->isOpen()) << "slow is not gone";
    compositor.serve();
    EXPECT_TRUE(connection->roundTrip(2000)) << "and it answers again";
}

TEST(WaylandConnection, ALostCompositorIsToldOnceAndNothingIsAskedOfItAgain)
{
    app();
    FakeCompositor compositor;
    const auto connection = WaylandConnection::fromFd(compositor.clientFd());
    ASSERT_TRUE(connection->isOpen());
    int told = 0;
    QString why;
    connection->setLostHandler([&](const QString& reason) {
        ++told;
        why = reason;
    });
    compositor.vanish();
    // Seen from the loop, with nothing asked.
    EXPECT_TRUE(spinUntil([&] { return !connection->isOpen(); }, 3000));
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(why.isEmpty());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(connection->roundTrip());
    connection->flush();
    connection->dispatchPending();
    // The three calls share these 50 ms, so none of them may wait for a reply that cannot come.
    EXPECT_LT(timer.elapsed(), 50);
    EXPECT_FALSE(connection->bind(&wl_seat_interface, 1));
    EXPECT_EQ(told, 1) << "said once";
}

TEST(WaylandConnection, NoCompositorAtAllIsAClosedConnection)
{
    app();
    // Failing to connect leaves a usable object that is simply closed, so callers can ask it the
    // same questions and get nothing back.
    WaylandConnection connection(QStringLiteral("/nonexistent/wayland-socket"));
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(connection.roundTrip());
    EXPECT_FALSE(connection.seat());
    EXPECT_TRUE(connection.globals().empty());
}

} // namespace
} // namespace tarvane
