#include "app/MemoryRelease.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPixmapCache>

#include <algorithm>
#include <optional>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tarvane {

namespace {

// One mapping of smaps as it is read: its header, then its fields.
struct Mapping {
    MemoryRelease::Range range;
    bool candidate = false;
    bool holdsPages = false;
    bool ownPages = false;

    bool droppable() const { return candidate && holdsPages && !ownPages; }
};

// "7f01-7f09 r-xp 00000000 08:01 1234   /usr/lib/libQt6Gui.so.6": a regular
// file mapped without the right to write; nothing for any other line.
std::optional<Mapping> header(QByteArrayView line)
{
    const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
    if (fields.size() < 5 || fields[0].contains(':'))
        return std::nullopt;
    const QList<QByteArray> bounds = fields[0].split('-');
    bool startOk = false;
    bool endOk = false;
    Mapping mapping;
    if (bounds.size() == 2) {
        mapping.range = {static_cast<std::uintptr_t>(bounds[0].toULongLong(&startOk, 16)),
                         static_cast<std::uintptr_t>(bounds[1].toULongLong(&endOk, 16))};
    }
    if (!startOk || !endOk)
        return std::nullopt;
    const QByteArray& permissions = fields[1];
    const QByteArray path = fields.size() > 5 ? fields.mid(5).join(' ') : QByteArray();
    mapping.candidate = permissions.size() == 4 && permissions[0] == 'r' && permissions[1] != 'w'
        && fields[4] != "0" && path.startsWith('/') && !path.startsWith("/dev/") && !path.endsWith("(deleted)");
    return mapping;
}

// The kilobytes of a "Name:   12 kB" line.
qlonglong kilobytes(QByteArrayView line)
{
    const QByteArray value = line.sliced(line.indexOf(':') + 1).toByteArray().simplified();
    return value.split(' ').value(0).toLongLong();
}

std::uintptr_t pageSize()
{
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Which pages of `range` are in the process, from /proc/self/pagemap (the
// "present" bit is there for any process, even where frame numbers are not).
std::optional<std::vector<bool>> presentPages(QFile& pagemap, const MemoryRelease::Range& range)
{
    const std::uintptr_t first = range.start / pageSize();
    const std::uintptr_t count = (range.end - range.start) / pageSize();
    if (!pagemap.seek(static_cast<qint64>(first * sizeof(std::uint64_t))))
        return std::nullopt;
    std::vector<std::uint64_t> entries(count);
    const qint64 bytes = static_cast<qint64>(count * sizeof(std::uint64_t));
    if (pagemap.read(reinterpret_cast<char*>(entries.data()), bytes) != bytes)
        return std::nullopt;
    std::vector<bool> present(count);
    for (std::uintptr_t i = 0; i < count; ++i)
        present[i] = (entries[i] >> 63) & 1;
    return present;
}

// The mappings that could be dropped and the pages they hold.
std::vector<MemoryRelease::Resident> residentCleanPages()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!smaps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    std::vector<MemoryRelease::Resident> resident;
    for (const MemoryRelease::Range& range : MemoryRelease::cleanFileMappings(smaps.readAll())) {
        if (auto pages = presentPages(pagemap, range))
            resident.push_back({range, std::move(*pages)});
    }
    return resident;
}

} // namespace

MemoryRelease::MemoryRelease(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(settleMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!busy_ || !busy_())
            now();
    });
    restTimer_.setSingleShot(true);
    restTimer_.setInterval(settleMs);
    connect(&restTimer_, &QTimer::timeout, this, &MemoryRelease::rememberRest);
    restTimer_.start();
}

void MemoryRelease::soon()
{
    // What is in use now is not rest: without a note of it, everything clean goes.
    restTimer_.stop();
    timer_.start();
}

void MemoryRelease::configureAllocator()
{
#ifdef __GLIBC__
    // A fixed threshold: glibc would otherwise raise it to the size of each
    // large block freed, and serve the next ones from the heap.
    ::mallopt(M_MMAP_THRESHOLD, ownPagesFromBytes);
    // One heap for all threads (few, and mostly asleep): an arena of a
    // thread's own keeps its freed pieces as well.
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

void MemoryRelease::rememberRest()
{
    restTimer_.stop();
    rest_ = residentCleanPages();
}

std::vector<MemoryRelease::Range> MemoryRelease::newPages(const Resident& now, const std::vector<Resident>& rest)
{
    const auto before = std::find_if(rest.begin(), rest.end(),
                                     [&](const Resident& r) { return r.range == now.range; });
    const auto heldBefore = [&](std::size_t page) {
        return before != rest.end() && page < before->pages.size() && before->pages[page];
    };
    std::vector<Range> runs;
    for (std::size_t page = 0; page < now.pages.size(); ++page) {
        if (!now.pages[page] || heldBefore(page))
            continue;
        const std::uintptr_t start = now.range.start + page * pageSize();
        if (!runs.empty() && runs.back().end == start)
            runs.back().end += pageSize();
        else
            runs.push_back({start, start + pageSize()});
    }
    return runs;
}

std::vector<MemoryRelease::Range> MemoryRelease::cleanFileMappings(QByteArrayView smaps)
{
    std::vector<Range> ranges;
    std::optional<Mapping> current;
    const auto finish = [&] {
        if (current && current->droppable())
            ranges.push_back(current->range);
    };
    qsizetype at = 0;
    while (at < smaps.size()) {
        qsizetype end = smaps.indexOf('\n', at);
        if (end < 0)
            end = smaps.size();
        const QByteArrayView line = smaps.sliced(at, end - at);
        at = end + 1;
        if (auto next = header(line)) {
            finish();
            current = next;
            continue;
        }
        if (!current)
            continue;
        if (line.startsWith("Rss:"))
            current->holdsPages = kilobytes(line) > 0;
        // Pages written (copies of its own) or swapped out would be lost.
        else if (line.startsWith("Anonymous:") || line.startsWith("Swap:") || line.startsWith("Private_Dirty:")
                 || line.startsWith("Shared_Dirty:"))
            current->ownPages = current->ownPages || kilobytes(line) > 0;
        // Locked, device or huge pages are not the page cache's.
        else if (line.startsWith("VmFlags:")) {
            for (const QByteArray& flag : line.sliced(8).toByteArray().simplified().split(' ')) {
                if (flag == "lo" || flag == "io" || flag == "pf" || flag == "ht")
                    current->candidate = false;
            }
        }
    }
    finish();
    return ranges;
}

void MemoryRelease::now()
{
    timer_.stop();
    // The style's and the symbols' pixmaps, drawn again when next shown.
    QPixmapCache::clear();
#ifdef __GLIBC__
    // Every arena's free pages, not only those at the top of the main heap.
    ::malloc_trim(0);
#endif
    // Read and used at once: a mapping without pages of its own could come to
    // hold some only once its protection changed, which nothing here does.
    for (const Resident& mapping : residentCleanPages()) {
        for (const Range& run : newPages(mapping, rest_))
            ::madvise(reinterpret_cast<void*>(run.start), run.end - run.start, MADV_DONTNEED);
    }
}

} // namespace tarvane
