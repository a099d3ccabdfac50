/*
 * Checks that the items of a pasteboard can be saved, overwritten and put back unchanged, using a
 * simulated pasteboard. Each table case loads items as another application's copy, takes a
 * snapshot, writes something else, restores, then compares both the snapshot and the final items
 * with the expected list. The single tests hold that a snapshot is detached from later writes,
 * that an owner which does not answer gives no snapshot, and that a mark stops holding at the next
 * write, whoever makes it.
 */
#include "bridge/Selection.h"

#include "platform/sim/SimPasteboard.h"

#include <gtest/gtest.h>

namespace tarvane {
namespace {

using namespace Qt::Literals::StringLiterals;

// Counts the calls so a restore can be seen to write once.
class CountingPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override { return inner.changeCount(); }
    void clear() override
    {
        // Counts calls made through the wrapper alone. The test loads its content on `inner`
        // directly, so both counters are still zero when the restore starts.
        ++clears;
        inner.clear();
    }
    void setString(const QString& text) override { inner.setString(text); }
    std::optional<QString> string() override { return inner.string(); }
    std::optional<std::vector<PasteboardItemRead>> readItems() override { return inner.readItems(); }
    void writeItems(const std::vector<PasteboardItem>& items) override
    {
        ++writes;
        inner.writeItems(items);
    }
    bool ownsContent() override { return inner.ownsContent(); }
    bool keptAtExit() override { return false; }

    SimPasteboard inner;
    int clears = 0;
    int writes = 0;
};

struct SnapshotCase {
    const char* name;
    std::vector<PasteboardItem> content;
    std::vector<PasteboardItem> expected;
    // Types the owner lists but whose data cannot be read.
    QStringList unreadable = {};
};

class PasteboardSnapshotTest : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(PasteboardSnapshotTest, SnapshotAndRestoreGiveBackTheSameItems)
{
    CountingPasteboard pasteboard;
    pasteboard.inner.copyFromApplication(GetParam().content, GetParam().unreadable);
    const std::optional<Selection::PasteboardSnapshot> snapshot = Selection::snapshotPasteboard(pasteboard);
    // An assertion that stops the test, because the snapshot is dereferenced from here on.
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->items, GetParam().expected);

    pasteboard.setString(u"réponse"_s);
    // Taken after the overwrite, so a different count at the end can come from the restore alone.
    const auto changeCount = pasteboard.changeCount();
    Selection::restorePasteboard(pasteboard, *snapshot);

    EXPECT_EQ(pasteboard.inner.items(), GetParam().expected);
    EXPECT_NE(pasteboard.changeCount(), changeCount);
    EXPECT_EQ(pasteboard.clears, 1);
    // With no items to put back, the one clear is the whole restore. An item without types still
    // counts as an entry, so that case expects a write.
    EXPECT_EQ(pasteboard.writes, GetParam().expected.empty() ? 0 : 1);
}

// The length is given because the data holds NULs: without it the array would end at the first
// one, after 8 bytes instead of 12.
const QByteArray kPng("\x89PNG\r\n\x1a\n\0\0\0\0", 12);

// Of a type listed twice the later data wins in the earlier place: plain "old", html "h", plain
// "new" becomes plain "new", html "h". An item left with no readable type stays as an empty entry,
// so the items after it keep their position.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteboardSnapshotTest,
    ::testing::Values(
        SnapshotCase{"empty", {}, {}},
        SnapshotCase{"textAndHtml",
                     {{{u"text/plain"_s, "a"}, {u"text/html"_s, "<i>a</i>"}}},
                     {{{u"text/plain"_s, "a"}, {u"text/html"_s, "<i>a</i>"}}}},
        SnapshotCase{"binaryWithNuls", {{{u"image/png"_s, kPng}}}, {{{u"image/png"_s, kPng}}}},
        SnapshotCase{"severalItemsInOrder",
                     {{{u"text/plain"_s, "1"}}, {{u"text/plain"_s, "2"}}, {{u"text/uri-list"_s, "file:///x"}}},
                     {{{u"text/plain"_s, "1"}}, {{u"text/plain"_s, "2"}}, {{u"text/uri-list"_s, "file:///x"}}}},
        SnapshotCase{"typeListedTwiceKeepsTheLaterData",
                     {{{u"text/plain"_s, "old"}, {u"text/html"_s, "h"}, {u"text/plain"_s, "new"}}},
                     {{{u"text/plain"_s, "new"}, {u"text/html"_s, "h"}}}},
        SnapshotCase{"itemWithoutTypesStaysAnEntry",
                     {{}, {{u"text/plain"_s, "b"}}},
                     {{}, {{u"text/plain"_s, "b"}}}},
        SnapshotCase{"emptyBytesAreData", {{{u"text/plain"_s, QByteArray()}}}, {{{u"text/plain"_s, QByteArray()}}}},
        SnapshotCase{"unreadableTypeIsLeftOut",
                     {{{u"text/plain"_s, "a"}, {u"image/png"_s, kPng}, {u"text/html"_s, "<i>a</i>"}}},
                     {{{u"text/plain"_s, "a"}, {u"text/html"_s, "<i>a</i>"}}},
                     {u"image/png"_s}},
        SnapshotCase{"itemWithOnlyUnreadableTypesStaysAnEntry",
                     {{{u"image/png"_s, kPng}}, {{u"text/plain"_s, "b"}}},
                     {{}, {{u"text/plain"_s, "b"}}},
                     {u"image/png"_s}},
        SnapshotCase{"invalidUtf8TextKeepsItsBytes",
                     {{{u"text/plain"_s, QByteArray("\xff\xfe", 2)}}},
                     {{{u"text/plain"_s, QByteArray("\xff\xfe", 2)}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasteboardSnapshot, DoesNotDependOnThePasteboardAfterwards)
{
    SimPasteboard pasteboard;
    pasteboard.setString(u"avant"_s);
    const std::optional<Selection::PasteboardSnapshot> snapshot = Selection::snapshotPasteboard(pasteboard);
    // Written between the snapshot and its check: a snapshot that fetched its data only on use
    // would show this text instead of "avant".
    pasteboard.writeItems({{{u"text/plain"_s, "après"}}});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->items, (std::vector<PasteboardItem>{{{u"text/plain"_s, "avant"}}}));
}

TEST(PasteboardSnapshot, OwnerThatDoesNotAnswerGivesNoSnapshotNotAnEmptyOne)
{
    SimPasteboard pasteboard;
    pasteboard.copyFromApplication({{{u"text/plain"_s, "du propriétaire"}}});
    pasteboard.setOwnerAnswers(false);
    // No value must stay distinct from an empty snapshot, since restoring an empty one would wipe
    // content that was there but could not be read.
    EXPECT_EQ(Selection::snapshotPasteboard(pasteboard), std::nullopt);

    pasteboard.copyFromApplication({});
    const auto empty = Selection::snapshotPasteboard(pasteboard);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.empty());
}

TEST(PasteboardMark, HoldsUntilAnyoneWritesAgain)
{
    SimPasteboard pasteboard;
    pasteboard.setString(u"réponse"_s);
    // The writes in this test all put the same text there, so a mark based on content would hold
    // to the end. It has to follow the write itself.
    const Selection::PasteboardMark mark = Selection::markPasteboard(pasteboard);
    EXPECT_TRUE(Selection::stillHolds(pasteboard, mark));

    pasteboard.copyFromApplication({{{u"text/plain"_s, "réponse"}}});
    EXPECT_FALSE(Selection::stillHolds(pasteboard, mark)) << "same text, but another owner";

    pasteboard.setString(u"réponse"_s);
    EXPECT_FALSE(Selection::stillHolds(pasteboard, mark)) << "a later write of our own is not the marked one";
}

} // namespace
} // namespace tarvane
