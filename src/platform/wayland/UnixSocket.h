#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace tarvane {

// A client end of a Unix stream socket, each call bounded by a deadline. Plain
// POSIX: the program needs no network library for one local socket.
class UnixSocket {
public:
    UnixSocket() = default;
    ~UnixSocket();
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    bool connect(const QString& path);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Writes all of it before the deadline, or fails.
    bool write(const QByteArray& bytes, QDeadlineTimer deadline);
    // What arrives before the deadline (at least one byte), appended to `into`;
    // false at the deadline, an error or the other end's close.
    bool readSome(QByteArray& into, QDeadlineTimer deadline);

private:
    bool wait(short events, QDeadlineTimer deadline) const;

    int fd_ = -1;
};

} // namespace tarvane
