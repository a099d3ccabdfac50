/*
 * Holds the pasteboard's content as items of typed data, where a type can be listed without bytes.
 * Writes and clears end in replace(), which changes content, owner and change count together.
 * string() and readItems() first ask readable(), while items() skips that check.
 */
#include "platform/sim/SimPasteboard.h"

namespace tarvane {

void SimPasteboard::replace(std::vector<PasteboardItemRead> items, bool ours)
{
    items_ = std::move(items);
    ownedByUs_ = ours;
    // New content answers again, even if the owner before it had stopped.
    ownerAnswers_ = true;
    ++changeCount_;
}

void SimPasteboard::clear()
{
    replace({}, false);
}

void SimPasteboard::setString(const QString& text)
{
    // This clear and the write below both go through replace(), so one call moves the change count
    // by two, say from 5 to 7.
    clear();
    writeItems({{{kPlainTextType, text.toUtf8()}}});
}

std::optional<QString> SimPasteboard::string()
{
    if (!readable())
        return std::nullopt;
    for (const PasteboardItemRead& item : items_) {
        for (const auto& [type, bytes] : item) {
            // A plain text entry without bytes is passed over, so a later item can still supply
            // the text.
            if (type == kPlainTextType && bytes)
                return QString::fromUtf8(*bytes);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<PasteboardItemRead>> SimPasteboard::readItems()
{
    if (!readable())
        return std::nullopt;
    return items_;
}

void SimPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    std::vector<PasteboardItemRead> stored;
    for (const PasteboardItem& item : items)
        stored.emplace_back(item.begin(), item.end());
    replace(std::move(stored), true);
}

void SimPasteboard::copyFromApplication(const std::vector<PasteboardItem>& items, const QStringList& unreadable)
{
    std::vector<PasteboardItemRead> stored;
    for (const PasteboardItem& item : items) {
        PasteboardItemRead& entry = stored.emplace_back();
        for (const auto& [type, bytes] : item)
            entry.emplace_back(type, unreadable.contains(type) ? std::nullopt : std::optional<QByteArray>(bytes));
    }
    replace(std::move(stored), false);
}

std::vector<PasteboardItem> SimPasteboard::items() const
{
    std::vector<PasteboardItem> readableItems;
    for (const PasteboardItemRead& item : items_) {
        // Added before its types are looked at, so an item with nothing readable stays as an empty
        // entry.
        PasteboardItem& entry = readableItems.emplace_back();
        for (const auto& [type, bytes] : item) {
            if (bytes)
                entry.emplace_back(type, *bytes);
        }
    }
    return readableItems;
}

} // namespace tarvane
