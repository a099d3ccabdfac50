#include "platform/wayland/WaylandPrimarySelection.h"

#include "platform/wayland/WaylandClipboardTypes.h"
#include "platform/wayland/WaylandDataControl.h"

#include <QTimer>

#include <unistd.h>

#include <algorithm>

namespace tarvane {

using Which = WaylandDataControl::Which;
namespace Types = WaylandClipboardTypes;

WaylandPrimarySelection::WaylandPrimarySelection(WaylandDataControl& control, FrontPid frontPid, QObject* parent)
    : QObject(parent)
    , control_(control)
    , frontPid_(std::move(frontPid))
{
    control_.setForeignChangeHandler(Which::primary, [this] {
        owner_.reset();
        if (std::exchange(ownerPending_, true))
            return;
        QTimer::singleShot(0, this, [this] { resolveOwner(); });
    });
}

void WaylandPrimarySelection::resolveOwner()
{
    if (!std::exchange(ownerPending_, false))
        return;
    owner_ = control_.offeredTypes(Which::primary) && frontPid_ ? frontPid_() : std::nullopt;
}

bool WaylandPrimarySelection::isOwnedBy(std::int64_t pid)
{
    control_.refresh();
    if (pid <= 0)
        return false;
    if (control_.owns(Which::primary))
        return pid == ::getpid();
    // A change not asked about yet is a change just now, by the front one.
    resolveOwner();
    return owner_ == pid;
}

std::optional<QString> WaylandPrimarySelection::string(qsizetype limit)
{
    control_.refresh();
    if (const auto* own = control_.ownContent(Which::primary)) {
        for (const auto& [type, bytes] : *own) {
            if (type == kPlainTextType)
                return QString::fromUtf8(bytes);
        }
        return std::nullopt;
    }
    const auto offered = control_.offeredTypes(Which::primary);
    if (!offered)
        return std::nullopt;
    // UTF-8 takes at most four bytes a character: past that, the text is
    // surely longer than the limit.
    const qsizetype maxBytes = std::min<qsizetype>(limit, (1 << 28)) * 4 + 4;
    for (const Types::Candidate& candidate : Types::textCandidates(*offered)) {
        PipeRead read = control_.receive(Which::primary, candidate.mime, maxBytes, kOwnerTimeoutMs, kOwnerTimeoutMs * 5);
        if (read.status == PipeRead::Status::noAnswer)
            return std::nullopt;
        if (read.status == PipeRead::Status::failed)
            continue;
        if (read.bytes.endsWith('\0'))
            read.bytes.chop(1);
        return QString::fromUtf8(Types::asUtf8(candidate, read.bytes));
    }
    return std::nullopt;
}

void WaylandPrimarySelection::setString(const QString& text)
{
    control_.set(Which::primary, Types::offeredTypes({{{kPlainTextType, text.toUtf8()}}}));
}

bool WaylandPrimarySelection::ownsIt()
{
    control_.refresh();
    return control_.owns(Which::primary);
}

} // namespace tarvane
