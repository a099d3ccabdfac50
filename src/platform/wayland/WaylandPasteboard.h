#pragma once

#include "platform/Pasteboard.h"

#include <functional>

namespace tarvane {

class WaylandDataControl;

// The Wayland clipboard over data-control, as one item holding every type
// the owner offers, read without focus. As on X11, the text types become the
// one UTF-8 "text/plain", from which our own content is offered again under
// each name readers ask for. Another owner gets kOwnerTimeoutMs to answer,
// then kSlowOwnerTimeoutMs for each further type once one was slow.
class WaylandPasteboard final : public Pasteboard {
public:
    static constexpr int kOwnerTimeoutMs = 1000;
    static constexpr int kSlowOwnerTimeoutMs = 250;
    // What one type may bring, and how long it may take, in all.
    static constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;
    static constexpr int kMaxTransferMs = 20'000;

    // `keeper` tells whether a clipboard manager runs.
    WaylandPasteboard(WaylandDataControl& control, std::function<bool()> keeper);

    std::int64_t changeCount() override;
    void clear() override;
    void setString(const QString& text) override;
    std::optional<QString> string() override;
    std::optional<std::vector<PasteboardItemRead>> readItems() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;
    bool ownsContent() override;
    bool keptAtExit() override;

private:
    WaylandDataControl& control_;
    std::function<bool()> keeper_;
    // What we wrote, as given, while we own it.
    std::vector<PasteboardItem> ownItems_;
};

// Whether a clipboard manager that keeps the content of a program that exits
// runs in this session: Klipper, on KDE Plasma. Data-control gives a
// manager no mark of its own, so others go unseen.
bool klipperRuns();

} // namespace tarvane
