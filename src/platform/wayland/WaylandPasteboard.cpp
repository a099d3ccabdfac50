#include "platform/wayland/WaylandPasteboard.h"

#include "platform/wayland/WaylandClipboardTypes.h"
#include "platform/wayland/WaylandDataControl.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace tarvane {

using Which = WaylandDataControl::Which;
namespace Types = WaylandClipboardTypes;

WaylandPasteboard::WaylandPasteboard(WaylandDataControl& control, std::function<bool()> keeper)
    : control_(control)
    , keeper_(std::move(keeper))
{
}

std::int64_t WaylandPasteboard::changeCount()
{
    control_.refresh();
    return control_.changeCount(Which::clipboard);
}

void WaylandPasteboard::clear()
{
    ownItems_.clear();
    control_.set(Which::clipboard, {});
}

void WaylandPasteboard::setString(const QString& text)
{
    writeItems({{{kPlainTextType, text.toUtf8()}}});
}

std::optional<QString> WaylandPasteboard::string()
{
    control_.refresh();
    if (const auto* own = control_.ownContent(Which::clipboard)) {
        for (const auto& [type, bytes] : *own) {
            if (type == kPlainTextType)
                return QString::fromUtf8(bytes);
        }
        return std::nullopt;
    }
    const auto offered = control_.offeredTypes(Which::clipboard);
    if (!offered)
        return std::nullopt;
    for (const Types::Candidate& candidate : Types::textCandidates(*offered)) {
        PipeRead read = control_.receive(Which::clipboard, candidate.mime, kMaxBytes, kOwnerTimeoutMs, kMaxTransferMs);
        if (read.status == PipeRead::Status::noAnswer)
            return std::nullopt;
        if (read.status != PipeRead::Status::ok)
            continue;
        if (read.bytes.endsWith('\0'))
            read.bytes.chop(1);
        return QString::fromUtf8(Types::asUtf8(candidate, read.bytes));
    }
    return std::nullopt;
}

std::optional<std::vector<PasteboardItemRead>> WaylandPasteboard::readItems()
{
    control_.refresh();
    if (control_.owns(Which::clipboard)) {
        std::vector<PasteboardItemRead> items;
        for (const PasteboardItem& own : ownItems_) {
            PasteboardItemRead& item = items.emplace_back();
            for (const auto& [type, bytes] : own)
                item.emplace_back(type, bytes);
        }
        return items;
    }
    const auto offered = control_.offeredTypes(Which::clipboard);
    if (!offered)
        return std::vector<PasteboardItemRead>{};
    // A type the owner is too slow with (or sends without end) is left out
    // and the others get less patience; only an owner that answers none of
    // them is not answering.
    int timeout = kOwnerTimeoutMs;
    int answered = 0;
    bool slow = false;
    PasteboardItemRead item;
    for (const Types::TypeRead& type : Types::readPlan(*offered)) {
        std::optional<QByteArray> bytes;
        for (const Types::Candidate& candidate : type.candidates) {
            const PipeRead read = control_.receive(Which::clipboard, candidate.mime, kMaxBytes, timeout, kMaxTransferMs);
            if (read.status == PipeRead::Status::noAnswer) {
                slow = true;
                timeout = kSlowOwnerTimeoutMs;
                break;
            }
            ++answered;
            if (read.status == PipeRead::Status::ok) {
                bytes = Types::asUtf8(candidate, read.bytes);
                break;
            }
            if (read.status == PipeRead::Status::tooLarge)
                break;
        }
        item.emplace_back(type.type, std::move(bytes));
    }
    if (slow && answered == 0)
        return std::nullopt;
    if (item.empty())
        return std::vector<PasteboardItemRead>{};
    return std::vector<PasteboardItemRead>{std::move(item)};
}

void WaylandPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    auto offered = Types::offeredTypes(items);
    if (offered.empty())
        return clear();
    control_.set(Which::clipboard, std::move(offered));
    ownItems_ = items;
}

bool WaylandPasteboard::ownsContent()
{
    control_.refresh();
    return control_.owns(Which::clipboard);
}

bool WaylandPasteboard::keptAtExit()
{
    return keeper_ && keeper_();
}

bool klipperRuns()
{
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.kde.klipper")).value();
}

} // namespace tarvane
