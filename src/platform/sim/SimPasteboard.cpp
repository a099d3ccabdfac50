#include "platform/sim/SimPasteboard.h"

namespace tarvane {

void SimPasteboard::clear()
{
    items_.clear();
    ++changeCount_;
}

void SimPasteboard::setString(const QString& text)
{
    clear();
    writeItems({{{kPlainTextType, text.toUtf8()}}});
}

std::optional<QString> SimPasteboard::string()
{
    for (const PasteboardItem& item : items_) {
        for (const auto& [type, bytes] : item) {
            if (type == kPlainTextType)
                return QString::fromUtf8(bytes);
        }
    }
    return std::nullopt;
}

void SimPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    items_ = items;
    ++changeCount_;
}

} // namespace tarvane
