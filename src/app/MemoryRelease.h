#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvane {

// Gives the system back what a popup or an analysis leaves behind once it is
// over, so that the resident program is as light as it was at rest: the free
// pages that the allocator keeps in its heaps, and the pages of library code,
// read-only data and fonts that were read in for it. Those are unchanged
// copies of files: dropped from the program, they come back from the page
// cache when next needed. The pages the program held at rest stay, so that
// what it does at rest never has to read them in again. Nothing runs unless
// a release was asked for.
class MemoryRelease final : public QObject {
public:
    // Address ranges of the process, [start, end).
    struct Range {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        bool operator==(const Range&) const = default;
    };
    // The pages of a mapping present in the process, one flag a page.
    struct Resident {
        Range range;
        std::vector<bool> pages;
        bool operator==(const Resident&) const = default;
    };

    // The pages held at rest are noted once things have settled after start-up.
    explicit MemoryRelease(QObject* parent = nullptr);

    // A release once things have settled (stopped children gone, closed
    // windows deleted); another request meanwhile puts it off. None while
    // `busy` says the program is in use again: what is in use stays.
    void soon();
    void setBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    // The release itself, at once.
    void now();
    // The pages the program holds now are those it keeps.
    void rememberRest();
    // Before anything is allocated or any thread starts: large blocks (an
    // answer, its layout) get pages of their own, given back whole once
    // freed, and all threads share one heap, instead of heaps left in pieces
    // that small lasting blocks keep resident.
    static void configureAllocator();

    // From the text of /proc/self/smaps, the mappings whose pages can be
    // dropped without losing anything: read-only mappings of regular files
    // holding no page of their own (none written, none swapped).
    static std::vector<Range> cleanFileMappings(QByteArrayView smaps);
    // The runs of pages of `now` that `rest` did not hold (a mapping not in
    // `rest`, or at another range, held none).
    static std::vector<Range> newPages(const Resident& now, const std::vector<Resident>& rest);

    static constexpr int settleMs = 1500;
    static constexpr int ownPagesFromBytes = 64 * 1024;

private:
    QTimer timer_;
    QTimer restTimer_;
    std::function<bool()> busy_;
    std::vector<Resident> rest_;
};

} // namespace tarvane
