#pragma once

#include "platform/Pasteboard.h"

namespace tarvane {

// The general pasteboard in memory: every clear and every write moves the
// change count on.
class SimPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override { return changeCount_; }
    void clear() override;
    void setString(const QString& text) override;
    std::optional<QString> string() override;
    std::vector<PasteboardItem> items() override { return items_; }
    void writeItems(const std::vector<PasteboardItem>& items) override;

private:
    std::vector<PasteboardItem> items_;
    std::int64_t changeCount_ = 0;
};

} // namespace tarvane
