/*
 * Opens a non-blocking stream socket and makes it look blocking up to a deadline: write() and
 * readSome() try the system call first and go to wait() only when it cannot proceed. A failed
 * write() or readSome() leaves the descriptor open, so the caller decides whether to close() it.
 */
#include "platform/wayland/UnixSocket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvane {

UnixSocket::~UnixSocket()
{
    close();
}

bool UnixSocket::connect(const QString& path)
{
    close();
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address{};
    // A path that fills sun_path is refused too, since the zeroed byte after the copied name is
    // what terminates it.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        return false;
    // A local connect completes at once or is refused.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

void UnixSocket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool UnixSocket::wait(short events, QDeadlineTimer deadline) const
{
    // A signal restarts the poll with the time still left, not the full time. Readiness includes a
    // hang-up or an error, which the next send or recv then reports.
    for (;;) {
        pollfd entry{fd_, events, 0};
        const int ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool UnixSocket::write(const QByteArray& bytes, QDeadlineTimer deadline)
{
    qsizetype sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // program.
        const ssize_t n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait(POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return fd_ >= 0;
}

bool UnixSocket::readSome(QByteArray& into, QDeadlineTimer deadline)
{
    char buffer[16384];
    while (fd_ >= 0) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, n);
            return true;
        }
        // errno means something only when n is negative, so the test for the peer's close (0)
        // comes first.
        if (n == 0 || (errno != EAGAIN && errno != EINTR) || !wait(POLLIN, deadline))
            return false;
    }
    return false;
}

} // namespace tarvane
