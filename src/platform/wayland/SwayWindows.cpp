/*
 * Turns each question about windows into one IPC request for the whole tree and picks the answer
 * out of the parsed result, so nothing is cached between calls. Reading and commanding share one
 * failure clock, failedAt_: a request without a reply starts it, one with a reply clears it, and
 * while it runs both paths give up before touching the socket.
 */
#include "platform/wayland/SwayWindows.h"

#include <cmath>

namespace tarvane {

SwayWindows::SwayWindows(QString socketPath)
    : ipc_(std::move(socketPath))
{
}

bool SwayWindows::paused() const
{
    return failedAt_.isValid() && failedAt_.elapsed() < kPauseAfterFailureMs;
}

void SwayWindows::failed()
{
    failedAt_.start();
}

std::optional<SwayTree> SwayWindows::tree()
{
    if (paused())
        return std::nullopt;
    const auto reply = ipc_.request(SwayIpc::Type::getTree);
    if (!reply) {
        failed();
        return std::nullopt;
    }
    // Any reply ends the pause, even one that parse() then rejects: the clock measures silence,
    // not bad content.
    failedAt_.invalidate();
    return SwayTree::parse(*reply);
}

std::vector<CompositorWindow> SwayWindows::windows()
{
    std::vector<CompositorWindow> windows;
    if (const auto read = tree()) {
        for (const SwayTree::View& view : read->views)
            windows.push_back(view.window);
    }
    return windows;
}

std::optional<CompositorWindow> SwayWindows::active()
{
    const auto read = tree();
    const SwayTree::View* view = read ? read->focused() : nullptr;
    if (!view)
        return std::nullopt;
    return view->window;
}

bool SwayWindows::command(const QString& commands)
{
    if (paused())
        return false;
    const auto reply = ipc_.request(SwayIpc::Type::runCommand, commands.toUtf8());
    if (!reply) {
        failed();
        return false;
    }
    failedAt_.invalidate();
    return SwayIpc::succeeded(*reply);
}

bool SwayWindows::activate(std::uint64_t id)
{
    // Id 0 is refused here, before a command is built.
    return id != 0 && command(QStringLiteral("[con_id=%1] focus").arg(id));
}

bool SwayWindows::moveX11Window(std::uint64_t x11Window, QPointF topLeft)
{
    const auto read = tree();
    const SwayTree::View* view = read ? read->byX11Window(x11Window) : nullptr;
    if (!view)
        return false;
    // The command places the container, so the content's offset is taken off first: content wanted
    // at (100, 50) with an offset of (2, 20) sends the container to 98 30.
    return command(QStringLiteral("[con_id=%1] floating enable, move absolute position %2 %3")
                       .arg(view->window.id)
                       .arg(std::lround(topLeft.x() - view->contentOffset.x()))
                       .arg(std::lround(topLeft.y() - view->contentOffset.y())));
}

} // namespace tarvane
