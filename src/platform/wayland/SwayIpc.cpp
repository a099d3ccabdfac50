/*
 * Sends a framed request over the Unix socket and reads until a whole frame of the same type has
 * come. request() connects when needed, and takeFrame() cuts frames off `pending_`, where a reply
 * may gather in pieces. After a failed exchange the socket is closed and the bytes are dropped, so
 * a late reply cannot pass for the answer to the next request.
 */
#include "platform/wayland/SwayIpc.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>

#include <cstring>

namespace tarvane {

namespace {

constexpr char kMagic[] = "i3-ipc";
// Leaves out the string's terminating zero, which is not sent.
constexpr qsizetype kMagicSize = 6;
constexpr qsizetype kHeaderSize = kMagicSize + 8;
// A tree of a few hundred windows is well under this.
constexpr std::uint32_t kMaxPayload = 64 * 1024 * 1024;

std::uint32_t readWord(const char* at)
{
    std::uint32_t value = 0;
    // Copied byte by byte because the words sit at offsets 6 and 10, where a direct 32-bit read
    // could be misaligned.
    std::memcpy(&value, at, sizeof value);
    return value;
}

void appendWord(QByteArray& out, std::uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

SwayIpc::SwayIpc(QString socketPath)
    : path_(std::move(socketPath))
{
}

SwayIpc::~SwayIpc() = default;

QByteArray SwayIpc::encode(Type type, const QByteArray& payload)
{
    QByteArray out(kMagic, kMagicSize);
    appendWord(out, static_cast<std::uint32_t>(payload.size()));
    appendWord(out, static_cast<std::uint32_t>(type));
    out.append(payload);
    return out;
}

std::optional<SwayIpc::Frame> SwayIpc::takeFrame(QByteArray& buffer)
{
    // Compares only what has arrived: "i3-" alone passes and waits for more, and an empty buffer
    // matches trivially.
    const qsizetype magic = std::min(buffer.size(), kMagicSize);
    if (std::memcmp(buffer.constData(), kMagic, static_cast<std::size_t>(magic)) != 0) {
        buffer.clear();
        return std::nullopt;
    }
    if (buffer.size() < kHeaderSize)
        return std::nullopt;
    const std::uint32_t length = readWord(buffer.constData() + kMagicSize);
    // Checked before waiting for the payload, so a corrupt length cannot make the buffer grow
    // towards 4 GiB.
    if (length > kMaxPayload) {
        buffer.clear();
        return std::nullopt;
    }
    if (buffer.size() < kHeaderSize + static_cast<qsizetype>(length))
        return std::nullopt;
    Frame frame{readWord(buffer.constData() + kMagicSize + 4), buffer.mid(kHeaderSize, length)};
    buffer.remove(0, kHeaderSize + length);
    return frame;
}

bool SwayIpc::connected()
{
    if (socket_.isOpen())
        return true;
    pending_.clear();
    return !path_.isEmpty() && socket_.connect(path_);
}

std::optional<QByteArray> SwayIpc::request(Type type, const QByteArray& payload)
{
    if (!connected())
        return std::nullopt;
    // One deadline covers the write and all the reads together, so a trickle of small pieces
    // cannot extend the wait.
    const QDeadlineTimer deadline(kTimeoutMs);
    if (socket_.write(encode(type, payload), deadline)) {
        for (;;) {
            const bool holding = !pending_.isEmpty();
            if (auto frame = takeFrame(pending_)) {
                if (frame->type == static_cast<std::uint32_t>(type))
                    return frame->payload;
                // Not ours (an event, had anyone subscribed on this socket).
                continue;
            }
            // Bytes were there and takeFrame() returned nothing but an empty buffer: it rejected
            // them, and reading on would not recover the framing.
            if ((holding && pending_.isEmpty()) || !socket_.readSome(pending_, deadline))
                break;
        }
    }
    // Out of step with the stream now: start again at the next request.
    socket_.close();
    pending_.clear();
    return std::nullopt;
}

bool SwayIpc::succeeded(const QByteArray& reply)
{
    const QJsonArray results = QJsonDocument::fromJson(reply).array();
    // A reply that is not a JSON array gives an empty one, which counts as failure.
    if (results.isEmpty())
        return false;
    for (const QJsonValue& result : results) {
        if (!result.toObject().value(QStringLiteral("success")).toBool())
            return false;
    }
    return true;
}

} // namespace tarvane
