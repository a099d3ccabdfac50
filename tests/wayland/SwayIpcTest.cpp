/*
 * Drives the sway IPC client against a small server on a real Unix socket, and checks its framing
 * and reply parsing directly. A request leaves SwayIpc or SwayWindows on the test's thread, is cut
 * from the byte stream on FakeSway's thread with the same takeFrame the first test covers, and is
 * answered with whatever the test's function returns. What that function captures is used on the
 * server's thread, so it is declared before the server and outlives it.
 */
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayWindows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

namespace tarvane {
namespace {

using Type = SwayIpc::Type;

// Nothing comes back both when bytes are still missing and when they can never make a frame. The
// buffer tells the two apart: kept in the first case, emptied in the second. A header is 14 bytes,
// six of magic, four of length and four of type, so tree.left(14) lacks the whole payload of 15
// bytes.
TEST(SwayIpc, FramesAreTakenWholeAndOnlyWhole)
{
    const QByteArray tree = SwayIpc::encode(Type::getTree, R"({"type":"root"})");
    const QByteArray ok = SwayIpc::encode(Type::runCommand, R"([{"success":true}])");
    const struct {
        const char* name;
        QByteArray buffer;
        std::optional<SwayIpc::Frame> frame;
        QByteArray left;
    } cases[] = {
        {"nothing yet", "", std::nullopt, ""},
        {"part of the magic", "i3-", std::nullopt, "i3-"},
        {"a header without its payload", tree.left(14), std::nullopt, tree.left(14)},
        {"most of the payload", tree.chopped(1), std::nullopt, tree.chopped(1)},
        {"one frame", tree, SwayIpc::Frame{4, R"({"type":"root"})"}, ""},
        {"one frame and the start of the next", tree + ok.left(9), SwayIpc::Frame{4, R"({"type":"root"})"}, ok.left(9)},
        {"an empty payload", SwayIpc::encode(Type::getVersion, {}), SwayIpc::Frame{7, {}}, ""},
        {"no magic", "HTTP/1.1 200 OK\r\n", std::nullopt, ""},
        {"a length no reply has", QByteArray("i3-ipc\xff\xff\xff\x7f\x04\0\0\0", 14), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        QByteArray buffer = c.buffer;
        EXPECT_EQ(SwayIpc::takeFrame(buffer), c.frame) << c.name;
        EXPECT_EQ(buffer, c.left) << c.name;
    }
}

// The reply has to be an array with at least one result, each a success. A bare object fails even
// when it says success.
TEST(SwayIpc, ACommandSucceedsOnlyWhenEachOfItsPartsDid)
{
    const struct {
        const char* name;
        QByteArray reply;
        bool succeeded;
    } cases[] = {
        {"one", R"([{"success":true}])", true},
        {"two", R"([{"success":true},{"success":true}])", true},
        {"the second refused", R"([{"success":true},{"success":false,"error":"No matching node."}])", false},
        {"no result", "[]", false},
        {"not JSON", "i3", false},
        {"an object", R"({"success":true})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SwayIpc::succeeded(c.reply), c.succeeded) << c.name;
}

// A stand-in for sway's socket on a thread of its own: `answer` turns each
// whole request into the bytes sent back (none: it keeps silent).
class FakeSway {
public:
    using Answer = std::function<QByteArray(const SwayIpc::Frame&)>;

    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns.
    explicit FakeSway(Answer answer)
        : answer_(std::move(answer))
    {
        path_ = dir_.filePath(QStringLiteral("sway.sock"));
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed, since the copy below leaves out the terminating NUL of the name.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path_.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        thread_ = std::thread([this] { serve(); });
    }

    ~FakeSway()
    {
        // The thread sees this once its poll returns, which takes 20 ms at most. The listener is
        // closed only after the join, when no poll can still be using it.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    QString path() const { return path_; }
    int requests() const { return requests_; }

private:
    void serve()
    {
        std::vector<int> clients;
        std::vector<QByteArray> buffers;
        while (!stop_) {
            // Rebuilt every round: entry 0 is the listener, and client i sits at entry i + 1. A
            // client accepted below is not in this list yet and is polled from the next round on.
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (int client : clients)
                fds.push_back({client, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                clients.push_back(::accept(listener_, nullptr, nullptr));
                buffers.emplace_back();
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char chunk[4096];
                const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
                if (got <= 0)
                    continue;
                buffers[i - 1].append(chunk, got);
                // One read may bring several requests or only part of one; a part stays in that
                // client's buffer until the rest arrives.
                while (auto frame = SwayIpc::takeFrame(buffers[i - 1])) {
                    // Counted before the answer is made, so a request that is left in silence
                    // counts too.
                    ++requests_;
                    const QByteArray reply = answer_(*frame);
                    if (!reply.isEmpty())
                        (void)!::write(fds[i].fd, reply.constData(), static_cast<std::size_t>(reply.size()));
                }
            }
        }
        for (int client : clients)
            ::close(client);
    }

    Answer answer_;
    QTemporaryDir dir_;
    QString path_;
    int listener_ = -1;
    // Started in the constructor's body rather than its initialiser list, because serve() uses
    // stop_ and requests_, which are initialised after this member.
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> requests_ = 0;
};

// One workspace holding one focused window, the only node with a pid. Its content starts at rect
// plus the offset in window_rect: (0 + 2, 25 + 0) is (2, 25).
QByteArray tiledGedit()
{
    return R"({"type":"root","id":1,"nodes":[{"type":"workspace","id":4,"rect":{"x":0,"y":0,"width":1280,"height":1024},)"
           R"("nodes":[{"type":"con","id":6,"pid":42,"app_id":"gedit","focused":true,"shell":"xdg_shell",)"
           R"("rect":{"x":0,"y":25,"width":640,"height":999},"window_rect":{"x":2,"y":0,"width":636,"height":997}}]}]})";
}

TEST(SwayIpc, ARequestGetsItsReplyAlsoAfterAnEvent)
{
    FakeSway sway([](const SwayIpc::Frame& request) {
        // An event first (their type has the high bit), then the reply, in two pieces.
        const QByteArray reply = SwayIpc::encode(static_cast<Type>(request.type), "reply:" + request.payload);
        // The size is passed because the literal holds NUL bytes: 14 bytes of header and 2 of
        // payload. The client has to skip this frame and read on to the reply.
        return QByteArray("i3-ipc\x02\0\0\0\x00\0\0\x80{}", 16) + reply;
    });
    SwayIpc ipc(sway.path());
    EXPECT_EQ(ipc.request(Type::runCommand, "focus"), QByteArray("reply:focus"));
    EXPECT_EQ(ipc.request(Type::getTree), QByteArray("reply:"));
}

TEST(SwayIpc, ASilentOrBrokenOrAbsentSwayGetsNoReplyAndTheNextRequestTriesAgain)
{
    int calls = 0;
    FakeSway sway([&calls](const SwayIpc::Frame& request) -> QByteArray {
        // Cases follow the requests received, so a request that quietly tried again by itself
        // would use up the next case and upset the expectations below.
        switch (++calls) {
        case 1:
            return {}; // hung
        case 2:
            return "garbage that is no frame";
        default:
            return SwayIpc::encode(static_cast<Type>(request.type), "fine");
        }
    });
    SwayIpc ipc(sway.path());
    EXPECT_EQ(ipc.request(Type::getTree), std::nullopt);
    EXPECT_EQ(ipc.request(Type::getTree), std::nullopt);
    EXPECT_EQ(ipc.request(Type::getTree), QByteArray("fine"));

    SwayIpc nobody(sway.path() + QStringLiteral(".gone"));
    EXPECT_EQ(nobody.request(Type::getTree), std::nullopt);
    // Braces, since with parentheses this would declare a function.
    SwayIpc unset{QString()};
    EXPECT_EQ(unset.request(Type::getTree), std::nullopt);
}

TEST(SwayWindows, ReadsTheTreeAndActivatesByContainer)
{
    std::vector<QByteArray> commands;
    FakeSway sway([&commands](const SwayIpc::Frame& request) {
        if (request.type == static_cast<std::uint32_t>(Type::getTree))
            return SwayIpc::encode(Type::getTree, tiledGedit());
        commands.push_back(request.payload);
        return SwayIpc::encode(Type::runCommand, R"([{"success":true}])");
    });
    SwayWindows windows(sway.path());
    const auto active = windows.active();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->pid, 42);
    EXPECT_EQ(active->accessibleOrigin, QPointF(2, 25));
    EXPECT_EQ(windows.windows().size(), 1u);
    EXPECT_TRUE(windows.activate(6));
    EXPECT_FALSE(windows.activate(0));
    // The single entry also shows that activating id 0 sent no command.
    EXPECT_EQ(commands, std::vector<QByteArray>{"[con_id=6] focus"});
}

TEST(SwayWindows, AfterSwayFailedToAnswerItIsLeftAloneForAWhile)
{
    FakeSway sway([](const SwayIpc::Frame&) { return QByteArray(); });
    SwayWindows windows(sway.path());
    EXPECT_EQ(windows.active(), std::nullopt);
    // The unanswered request is the only one that may reach the server. The three calls that
    // follow have to fail without asking, so the count stays at 1.
    const int asked = sway.requests();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(windows.windows().empty());
    EXPECT_FALSE(windows.activate(6));
    EXPECT_FALSE(windows.moveX11Window(5, {700, 300}));
    EXPECT_EQ(sway.requests(), asked);
}

} // namespace
} // namespace tarvane
