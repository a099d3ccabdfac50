// What a release gives back: clean file pages read in since the program was
// at rest, never a page of its own; and which mappings of smaps qualify.
#include "app/MemoryRelease.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace tarvane {
namespace {

using Range = MemoryRelease::Range;
using Resident = MemoryRelease::Resident;

const std::uintptr_t kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));

// One smaps entry: the header, then the fields that matter here.
std::string mapping(const std::string& header, int rss, int anonymous = 0, int privateDirty = 0, int swap = 0,
                    const std::string& flags = "rd ex mr mw me sd")
{
    return header + "\nSize:                100 kB\nRss:   " + std::to_string(rss) + " kB\nPss:   " + std::to_string(rss)
        + " kB\nShared_Clean:          0 kB\nShared_Dirty:          0 kB\nPrivate_Clean:         0 kB\n"
          "Private_Dirty:  " + std::to_string(privateDirty) + " kB\nAnonymous:  " + std::to_string(anonymous)
        + " kB\nSwap:  " + std::to_string(swap) + " kB\nVmFlags: " + flags + "\n";
}

struct SmapsCase {
    const char* what;
    std::string entry;
    bool droppable;
};

TEST(MemoryRelease, CleanFileMappingsAreReadOnlyFilesWithoutPagesOfTheirOwn)
{
    const std::string lib = "7f0000001000-7f0000009000 r-xp 00001000 08:01 1234     /usr/lib/libQt6Gui.so.6";
    const SmapsCase cases[] = {
        {"library code holding pages", mapping(lib, 32), true},
        {"read-only data", mapping("7f0000001000-7f0000009000 r--p 00000000 08:01 1234 /usr/lib/libm.so.6", 8), true},
        {"a font mapped whole, path with a space",
         mapping("7f0000001000-7f0000009000 r--s 00000000 08:01 77 /usr/share/fonts/My Font.ttf", 4), true},
        {"holding no page", mapping(lib, 0), false},
        {"relocations written then made read-only", mapping(lib, 8, 8, 8), false},
        {"written, no anonymous count", mapping(lib, 8, 0, 4), false},
        {"swapped out", mapping(lib, 8, 0, 0, 4), false},
        {"writable data", mapping("7f0000001000-7f0000009000 rw-p 00000000 08:01 1234 /usr/lib/libm.so.6", 8), false},
        {"the heap", mapping("55d000001000-55d000009000 rw-p 00000000 00:00 0      [heap]", 8), false},
        {"anonymous", mapping("7f0000001000-7f0000009000 r--p 00000000 00:00 0 ", 8), false},
        {"a device", mapping("7f0000001000-7f0000009000 r--s 00000000 00:05 99 /dev/dri/card0", 8), false},
        {"a deleted file", mapping("7f0000001000-7f0000009000 r--p 00000000 08:01 55 /tmp/x (deleted)", 8), false},
        {"locked pages", mapping(lib, 8, 0, 0, 0, "rd ex mr mw me lo"), false},
        {"device pages", mapping(lib, 8, 0, 0, 0, "rd io pf"), false},
    };
    for (const SmapsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ranges = MemoryRelease::cleanFileMappings(QByteArrayView(c.entry.data(), c.entry.size()));
        EXPECT_EQ(ranges.size(), c.droppable ? 1u : 0u);
    }
}

TEST(MemoryRelease, CleanFileMappingsReadsEachEntryToItsEnd)
{
    // A written mapping between two clean ones, the text without a final line break.
    std::string smaps = mapping("1000-3000 r-xp 00000000 08:01 1 /usr/lib/a.so", 8)
        + mapping("3000-5000 r--p 00000000 08:01 1 /usr/lib/a.so", 8, 8, 8)
        + mapping("5000-9000 r--p 00000000 08:01 2 /usr/lib/b.so", 8);
    smaps.pop_back();
    EXPECT_EQ(MemoryRelease::cleanFileMappings(QByteArrayView(smaps.data(), smaps.size())),
              (std::vector<Range>{{0x1000, 0x3000}, {0x5000, 0x9000}}));
}

TEST(MemoryRelease, NewPagesAreThoseTheProgramDidNotHoldAtRest)
{
    const Range range{16 * kPage, 22 * kPage};
    const Resident now{range, {true, true, false, true, true, true}};
    struct Case {
        const char* what;
        std::vector<Resident> rest;
        std::vector<Range> dropped;
    };
    const Case cases[] = {
        {"nothing noted at rest: every page held",
         {},
         {{16 * kPage, 18 * kPage}, {19 * kPage, 22 * kPage}}},
        {"the pages held at rest stay", {{range, {true, false, false, false, true, false}}},
         {{17 * kPage, 18 * kPage}, {19 * kPage, 20 * kPage}, {21 * kPage, 22 * kPage}}},
        {"all held at rest", {{range, std::vector<bool>(6, true)}}, {}},
        {"another mapping then at these addresses",
         {{{16 * kPage, 20 * kPage}, std::vector<bool>(4, true)}},
         {{16 * kPage, 18 * kPage}, {19 * kPage, 22 * kPage}}},
        {"a shorter note", {{range, {true, true}}}, {{19 * kPage, 22 * kPage}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MemoryRelease::newPages(now, c.rest), c.dropped);
    }
}

// The present bit of each page of [start, start + pages * page size).
std::vector<bool> present(const void* start, std::size_t pages)
{
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    EXPECT_TRUE(pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    pagemap.seek(static_cast<qint64>(reinterpret_cast<std::uintptr_t>(start) / kPage * 8));
    std::vector<std::uint64_t> entries(pages);
    pagemap.read(reinterpret_cast<char*>(entries.data()), static_cast<qint64>(pages * 8));
    std::vector<bool> bits;
    for (const std::uint64_t entry : entries)
        bits.push_back((entry >> 63) & 1);
    return bits;
}

class MappedFile : public ::testing::Test {
protected:
    static constexpr std::size_t kPages = 8;

    void SetUp() override
    {
        if (!QCoreApplication::instance())
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        // A file on disk, as libraries are: the test's own program, written
        // back first (the pages of a file just linked are dirty until then).
        file_.setFileName(QCoreApplication::applicationFilePath());
        ASSERT_TRUE(file_.open(QIODevice::ReadOnly));
        ASSERT_EQ(::fsync(file_.handle()), 0);
        ASSERT_GE(file_.size(), static_cast<qint64>(kPages * kPage));
        contents_ = file_.read(static_cast<qint64>(kPages * kPage));
    }
    void TearDown() override
    {
        if (data_ != MAP_FAILED)
            ::munmap(data_, kPages * kPage);
    }
    char* map(int protection)
    {
        data_ = ::mmap(nullptr, kPages * kPage, protection, MAP_PRIVATE, file_.handle(), 0);
        EXPECT_NE(data_, MAP_FAILED);
        return static_cast<char*>(data_);
    }
    // Reads one byte of each page in [first, last).
    static int touch(const char* data, std::size_t first, std::size_t last)
    {
        int sum = 0;
        for (std::size_t page = first; page < last; ++page)
            sum += *static_cast<const volatile char*>(data + page * kPage);
        return sum;
    }

    int argc_ = 1;
    char name_[8] = "release";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
    QFile file_;
    QByteArray contents_;
    void* data_ = MAP_FAILED;
};

TEST_F(MappedFile, ReleaseDropsOnlyThePagesReadInSinceRest)
{
    char* data = map(PROT_READ);
    // The kernel maps a read page's neighbours too: the pages held at rest
    // are those left once the others are dropped.
    touch(data, 0, kPages);
    ASSERT_EQ(::madvise(data + 3 * kPage, (kPages - 3) * kPage, MADV_DONTNEED), 0);
    ASSERT_EQ(present(data, kPages), (std::vector<bool>{true, true, true, false, false, false, false, false}));
    MemoryRelease release;
    release.rememberRest();
    touch(data, 3, kPages);
    ASSERT_EQ(present(data, kPages), std::vector<bool>(kPages, true));
    release.now();
    EXPECT_EQ(present(data, kPages), (std::vector<bool>{true, true, true, false, false, false, false, false}));
    // Read again, the pages are the file's.
    EXPECT_EQ(QByteArray(data, static_cast<qsizetype>(kPages * kPage)), contents_);
}

TEST_F(MappedFile, PagesWrittenByTheProgramAreNeverDropped)
{
    char* data = map(PROT_READ | PROT_WRITE);
    touch(data, 0, kPages);
    data[2 * kPage] = static_cast<char>(contents_[2 * kPage] + 1);
    // Read-only again, as the loader leaves relocated data.
    ASSERT_EQ(::mprotect(data, kPages * kPage, PROT_READ), 0);
    MemoryRelease release;
    release.now();
    EXPECT_EQ(data[2 * kPage], static_cast<char>(contents_[2 * kPage] + 1));
    EXPECT_EQ(present(data, kPages), std::vector<bool>(kPages, true));
}

} // namespace
} // namespace tarvane
