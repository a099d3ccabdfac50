// Synthetic keys held until the seat has had a keyboard for a moment, on a
// virtual clock.
#include "platform/sim/SimQueue.h"
#include "platform/wayland/SeatKeyboardGate.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarvane {
namespace {

constexpr double kSettle = SeatKeyboardGate::kSettleSeconds;
constexpr double kGiveUp = SeatKeyboardGate::kGiveUpSeconds;

struct GateCase {
    const char* name;
    // What the seat says before the keys, and when.
    std::vector<std::pair<double, bool>> seat;
    // When the key is asked for.
    double keyAt;
    // Whether it went at once, and when it went (nothing: dropped).
    bool atOnce;
    std::optional<double> sentAt;
};

void PrintTo(const GateCase& c, std::ostream* out)
{
    *out << c.name;
}

class SeatKeyboardGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(SeatKeyboardGateTest, SendsWhenTheSeatsKeyboardHasSettled)
{
    const GateCase& c = GetParam();
    SimQueue queue;
    SeatKeyboardGate gate(queue);
    int dropped = 0;
    gate.setDroppedHandler([&] { ++dropped; });
    for (const auto& [at, present] : c.seat) {
        queue.advance(at - queue.now());
        gate.setSeatKeyboard(present);
    }
    queue.advance(c.keyAt - queue.now());
    std::optional<double> sentAt;
    EXPECT_EQ(gate.whenReady([&] { sentAt = queue.now(); }), c.atOnce);
    queue.runUntilIdle();
    if (c.sentAt) {
        ASSERT_TRUE(sentAt);
        EXPECT_NEAR(*sentAt, *c.sentAt, 1e-9);
        EXPECT_EQ(dropped, 0);
    } else {
        EXPECT_FALSE(sentAt);
        EXPECT_EQ(dropped, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeatKeyboardGateTest,
    ::testing::Values(
        // A desktop with a keyboard of its own: no wait.
        GateCase{"neverTold", {}, 1, true, 1},
        GateCase{"keyboardFromTheStart", {{0, true}}, 0, true, 0},
        // Ours is the seat's first keyboard: the key waits for the
        // applications to take it.
        GateCase{"keyboardJustAppeared", {{0, false}, {1, true}}, 1, false, 1 + kSettle},
        GateCase{"askedBeforeItAppears", {{0, false}}, 0.5, false, std::nullopt},
        GateCase{"settledLongAgo", {{0, false}, {1, true}}, 5, true, 5},
        GateCase{"keyboardGoneAgain", {{0, true}, {1, false}}, 2, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SeatKeyboardGate, KeysAskedWhileWaitingGoInOrderOnceTheKeyboardAppears)
{
    SimQueue queue;
    SeatKeyboardGate gate(queue);
    gate.setSeatKeyboard(false);
    std::vector<std::string> sent;
    EXPECT_FALSE(gate.whenReady([&] {
        sent.push_back("copie");
        // Asked for by a send while others still wait: it goes after them.
        gate.whenReady([&] { sent.push_back("après la copie"); });
    }));
    queue.advance(0.5);
    EXPECT_FALSE(gate.whenReady([&] { sent.push_back("collage"); }));
    gate.setSeatKeyboard(true);
    queue.advance(kSettle / 2);
    EXPECT_TRUE(sent.empty()) << "sent before the applications took the keyboard";
    queue.advance(kSettle / 2 + 0.01);
    EXPECT_EQ(sent, (std::vector<std::string>{"copie", "collage", "après la copie"}));
}

TEST(SeatKeyboardGate, KeysThatWaitedTooLongAreDroppedAndLaterOnesStillGo)
{
    SimQueue queue;
    SeatKeyboardGate gate(queue);
    int dropped = 0;
    gate.setDroppedHandler([&] { ++dropped; });
    gate.setSeatKeyboard(false);
    int sent = 0;
    gate.whenReady([&] { ++sent; });
    queue.advance(kGiveUp);
    EXPECT_EQ(dropped, 1);
    gate.setSeatKeyboard(true);
    queue.advance(kSettle);
    EXPECT_EQ(sent, 0) << "a dropped key stays dropped";
    EXPECT_TRUE(gate.whenReady([&] { ++sent; }));
    EXPECT_EQ(sent, 1);
}

TEST(SeatKeyboardGate, AGateGoneBeforeItsCheckLeavesNothingBehind)
{
    SimQueue queue;
    int sent = 0;
    {
        SeatKeyboardGate gate(queue);
        gate.setSeatKeyboard(false);
        gate.whenReady([&] { ++sent; });
    }
    queue.runUntilIdle();
    EXPECT_EQ(sent, 0);
}

} // namespace
} // namespace tarvane
