#pragma once

#include "platform/wayland/UnixSocket.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarvane {

// sway's IPC socket ($SWAYSOCK), in i3's framing: "i3-ipc", the payload's
// length and the message type (both 32 bits, native byte order), then the
// payload (JSON). Every request waits for its reply on the calling thread,
// bounded: a compositor that does not answer costs one time-out, and the
// next request connects again.
class SwayIpc {
public:
    enum class Type : std::uint32_t {
        runCommand = 0,
        getWorkspaces = 1,
        subscribe = 2,
        getTree = 4,
        getVersion = 7,
        getConfig = 9
    };

    // How long one request may wait for its reply.
    static constexpr int kTimeoutMs = 250;

    explicit SwayIpc(QString socketPath);
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // The reply's payload; nothing when sway could not be reached in time.
    std::optional<QByteArray> request(Type type, const QByteArray& payload = {});
    // Whether every command of a run_command reply succeeded.
    static bool succeeded(const QByteArray& reply);

    struct Frame {
        std::uint32_t type = 0;
        QByteArray payload;
        bool operator==(const Frame&) const = default;
    };
    static QByteArray encode(Type type, const QByteArray& payload);
    // The first whole frame at the start of `buffer`, taken out of it;
    // nothing while it is incomplete. A buffer that does not start with the
    // magic string is cleared, and nothing read from it.
    static std::optional<Frame> takeFrame(QByteArray& buffer);

private:
    bool connected();

    QString path_;
    UnixSocket socket_;
    QByteArray pending_;
};

} // namespace tarvane
