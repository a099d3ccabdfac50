#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

namespace tarvane {

// The general pasteboard in memory: every clear and every write moves the
// change count on. Writes through the interface are the program's own;
// another application's copy comes through `copyFromApplication`.
class SimPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override { return changeCount_; }
    void clear() override;
    void setString(const QString& text) override;
    std::optional<QString> string() override;
    std::optional<std::vector<PasteboardItemRead>> readItems() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;
    bool ownsContent() override { return ownedByUs_; }
    bool keptAtExit() override { return false; }

    // Another application copies: it owns the content from now on. Types
    // named in `unreadable` are listed but their data cannot be read.
    void copyFromApplication(const std::vector<PasteboardItem>& items, const QStringList& unreadable = {});
    // A paused or hung owner: nothing of its content can be read until it
    // answers again. Only another application's content can stop answering.
    void setOwnerAnswers(bool answers) { ownerAnswers_ = answers; }
    // The content whose data can be read, whoever owns it.
    std::vector<PasteboardItem> items() const;

private:
    bool readable() const { return ownedByUs_ || ownerAnswers_; }
    void replace(std::vector<PasteboardItemRead> items, bool ours);

    std::vector<PasteboardItemRead> items_;
    std::int64_t changeCount_ = 0;
    bool ownedByUs_ = false;
    bool ownerAnswers_ = true;
};

} // namespace tarvane
