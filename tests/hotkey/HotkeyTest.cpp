#include "platform/sim/SimHotkeyService.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvane {
namespace {

using Call = SimHotkeyService::Call;
using Identifier = HotkeyService::Identifier;

// Key code 0 is a real key here, not a missing one. The two shortcuts differ in key and modifiers,
// so holding one elsewhere leaves the other free.
constexpr Shortcut kDefault{0, CarbonModifiers::Command | CarbonModifiers::Option};
constexpr Shortcut kOther{12, CarbonModifiers::Control | CarbonModifiers::Shift};

Identifier tarv(std::uint32_t id)
{
    return {Hotkey::signature, id};
}

TEST(HotkeyIdentifier, SignatureIsTarvAsABigEndianCode)
{
    // A list of characters, not a string literal, whose closing zero byte would be shifted in as a
    // fifth and push the T out. The code grows as 0x54, 0x5441, 0x544152, 0x54415256.
    const char bytes[] = {'T', 'A', 'R', 'V'};
    std::uint32_t code = 0;
    for (const char byte : bytes)
        code = (code << 8) | static_cast<unsigned char>(byte);
    EXPECT_EQ(Hotkey::signature, code);
}

// Each creation takes the next number, refused or not; numbers never return.
TEST(HotkeyCreation, NumbersAreTakenInOrderAndRefusalsUseThemUp)
{
    const struct {
        Shortcut shortcut;
        bool refused;
    } creations[] = {
        {kDefault, false}, {kOther, true}, {kDefault, false}, {kOther, true}, {kOther, true}, {kDefault, false},
    };
    SimHotkeyService service;
    service.holdElsewhere(kOther.keyCode, kOther.modifiers);
    HotkeyRegistry registry(service);

    std::uint32_t expectedID = 1;
    for (const auto& creation : creations) {
        SCOPED_TRACE(expectedID);
        // Lives for one pass only, so kDefault is free again for the next row. Its Unregister is
        // recorded when the pass ends, after the checks, which is why the last call read below is
        // still the Register.
        const auto hotkey = Hotkey::create(registry, creation.shortcut, [] {});
        EXPECT_EQ(hotkey == nullptr, creation.refused);
        if (hotkey) {
            EXPECT_EQ(hotkey->id(), expectedID);
        }
        ASSERT_FALSE(service.calls().empty());
        // A refused creation has no object to ask for its number, so the number is read from the
        // call the service received.
        EXPECT_EQ(service.calls().back(), (Call{Call::Kind::Register, tarv(expectedID)}));
        ++expectedID;
        EXPECT_EQ(registry.nextID(), expectedID);
    }
}

TEST(HotkeyCreation, RegistersTheShortcutsKeyCodeAndModifiers)
{
    SimHotkeyService service;
    HotkeyRegistry registry(service);
    const auto hotkey = Hotkey::create(registry, kOther, [] {});
    ASSERT_TRUE(hotkey);
    EXPECT_EQ(service.registrations(),
              (std::vector<SimHotkeyService::Registration>{{kOther.keyCode, kOther.modifiers, tarv(1)}}));
}

TEST(HotkeyCreation, DiscardingUnregistersAtOnceAndARefusalReleasesNothing)
{
    SimHotkeyService service;
    service.holdElsewhere(kOther.keyCode, kOther.modifiers);
    HotkeyRegistry registry(service);
    int runs = 0;
    auto hotkey = Hotkey::create(registry, kDefault, [&] { ++runs; });
    EXPECT_FALSE(Hotkey::create(registry, kOther, [&] { ++runs; }));
    EXPECT_TRUE(registry.hasAction(1));
    EXPECT_FALSE(registry.hasAction(2));

    hotkey.reset();
    EXPECT_TRUE(service.registrations().empty());
    EXPECT_FALSE(registry.hasAction(1));
    // Number 2 was asked for but never granted, so no Unregister may follow for it.
    EXPECT_EQ(service.calls(), (std::vector<Call>{{Call::Kind::Register, tarv(1)},
                                                  {Call::Kind::Register, tarv(2)},
                                                  {Call::Kind::Unregister, tarv(1)}}));
    // Sends the identifier directly, without needing a live registration, so only the registry can
    // stop the action from running.
    service.press(tarv(1));
    EXPECT_EQ(runs, 0);
}

class Dispatcher : public ::testing::Test {
protected:
    SimHotkeyService service;
    // Must stay declared after service: the registry takes its handler off the service when it is
    // destroyed, so the service has to outlive it.
    HotkeyRegistry registry{service};
};

TEST_F(Dispatcher, IsInstalledOnceOnTheFirstCreationEvenWhenItIsRefused)
{
    EXPECT_FALSE(registry.installed());
    EXPECT_FALSE(service.hasHandler());
    service.holdElsewhere(kDefault.keyCode, kDefault.modifiers);
    // The handler goes in although the registration is refused, and stays for later creations,
    // hence the single installation counted at the end.
    EXPECT_FALSE(Hotkey::create(registry, kDefault, [] {}));
    EXPECT_TRUE(registry.installed());
    service.releaseElsewhere(kDefault.keyCode, kDefault.modifiers);
    const auto first = Hotkey::create(registry, kDefault, [] {});
    const auto second = Hotkey::create(registry, kOther, [] {});
    EXPECT_EQ(service.handlerInstallations(), 1);
}

TEST_F(Dispatcher, RunsTheActionOfThePressedNumberOnly)
{
    std::vector<std::string> runs;
    const auto a = Hotkey::create(registry, kDefault, [&] { runs.push_back("a"); });
    const auto b = Hotkey::create(registry, kOther, [&] { runs.push_back("b"); });

    const struct {
        Identifier identifier;
        std::vector<std::string> runs;
    } presses[] = {
        {tarv(2), {"b"}},
        {tarv(1), {"a"}},
        {tarv(3), {}},           // no such registration: ignored
        {{0, 1}, {"a"}},         // the signature is not compared
        {{0x41424344, 2}, {"b"}},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.identifier.id);
        // Both actions append to the same list, so a run left over from the row before would be
        // counted again.
        runs.clear();
        service.press(press.identifier);
        EXPECT_EQ(runs, press.runs);
    }
}

TEST_F(Dispatcher, APressAfterItsRegistrationWasReleasedIsIgnored)
{
    int runs = 0;
    auto hotkey = Hotkey::create(registry, kDefault, [&] { ++runs; });
    hotkey.reset();
    service.press(tarv(1));
    EXPECT_EQ(runs, 0);
}

TEST_F(Dispatcher, IsTakenOffTheServiceWhenTheRegistryEnds)
{
    // A service of its own, because the fixture's registry lives until the test is over and its
    // end could not be observed.
    SimHotkeyService outliving;
    {
        HotkeyRegistry shortLived(outliving);
        // The returned hotkey is dropped at the end of this statement. The handler is still there
        // afterwards, so it belongs to the registry and not to a single hotkey.
        Hotkey::create(shortLived, kDefault, [] {});
        EXPECT_TRUE(outliving.hasHandler());
    }
    EXPECT_FALSE(outliving.hasHandler());
    outliving.press(tarv(1)); // must not reach the destroyed registry
}

// A manager on a simulated service, driven by a script of steps: R reload,
// S suspend, X another application takes the stored shortcut, F it frees it,
// O another application takes the shortcut that is not stored, C the stored
// shortcut changes to the other one, T the settings try the other one and
// store it when accepted, Y retry, U the desktop turns out to pass no shortcut
// to programs, G the service says its registrations changed.
struct ManagerRig {
    ManagerRig()
    {
        manager.setOutcomeHandler([this](const HotkeyManager::Outcome& outcome) {
            told.push_back(outcome.shortcut.storageValue().toStdString()
                           + (outcome.refused ? " refused" : " registered"));
        });
    }

    Shortcut other() const { return stored == kDefault ? kOther : kDefault; }

    void run(const std::string& script)
    {
        for (const char step : script) {
            switch (step) {
            case 'R': manager.reload(); break;
            case 'S': manager.suspend(); break;
            case 'X': service.holdElsewhere(stored.keyCode, stored.modifiers); break;
            case 'F': service.releaseElsewhere(stored.keyCode, stored.modifiers); break;
            case 'O': service.holdElsewhere(other().keyCode, other().modifiers); break;
            case 'C': stored = other(); break;
            case 'T':
                if (manager.tryShortcut(other()))
                    stored = other();
                break;
            case 'Y': manager.retry(); break;
            case 'U': service.answerEvery(HotkeyService::Status::Unsupported, QStringLiteral("bind it")); break;
            case 'G': service.change(); break;
            default: ADD_FAILURE() << "unknown step " << step;
            }
        }
    }

    SimHotkeyService service;
    HotkeyRegistry registry{service};
    Shortcut stored = kDefault;
    int handled = 0;
    HotkeyManager manager{registry, [this] { return stored; }, [this] { ++handled; }};
    std::vector<std::string> told;
};

class ManagerScript : public ::testing::Test, protected ManagerRig {};

TEST(ManagerStates, AfterEachScript)
{
    const struct {
        std::string script;
        bool failed;
        bool suspended;
        std::uint32_t liveID; // 0: no registration
        std::uint32_t nextID;
    } cases[] = {
        {"", false, false, 0, 1},
        {"R", false, false, 1, 2},
        {"RR", false, false, 2, 3},      // same shortcut again: a new number, still one registration
        {"RRR", false, false, 3, 4},
        {"XR", true, false, 0, 2},       // refused: the number is used up
        {"RXR", true, false, 0, 3},      // refused after a success: the old one is gone too
        {"RXRFR", false, false, 3, 4},
        {"RS", false, true, 0, 2},
        {"XRS", true, true, 0, 2},       // suspend keeps failed
        {"RSR", false, false, 2, 3},
        {"RSSR", false, false, 2, 3},
        {"RCR", false, false, 2, 3},
        {"XRCR", false, false, 2, 3},    // the new shortcut is free
        // The settings try a shortcut while the recorder holds the old one off.
        {"RST", false, false, 2, 3},
        {"XRST", false, false, 2, 3},    // a free one ends the refusal
        {"RSOT", false, true, 0, 3},     // refused: still off, failed untouched
        {"XRSOT", true, true, 0, 3},
        {"RSOTR", false, false, 3, 4},   // the reload at the end of recording brings the stored one back
        {"RSOTY", false, true, 0, 3},
        // Retries reload only a refused shortcut that nothing holds off.
        {"RY", false, false, 1, 2},
        {"XRY", true, false, 0, 3},
        {"XRFY", false, false, 2, 3},
        {"XRSFY", true, true, 0, 2},
        {"XRFYY", false, false, 2, 3},
        // A desktop that passes no shortcut: nothing registered, but a tried
        // shortcut is taken, for the user to bind there.
        {"UR", true, false, 0, 2},
        {"URST", true, false, 0, 3},
        {"RSUT", true, false, 0, 3},
        // The service's own news: a reload, unless held off.
        {"XRFG", false, false, 2, 3},
        {"RG", false, false, 2, 3},
        {"RSG", false, true, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ManagerRig rig;
        rig.run(c.script);
        EXPECT_EQ(rig.manager.failed(), c.failed);
        EXPECT_EQ(rig.manager.suspended(), c.suspended);
        EXPECT_EQ(rig.manager.hotkey() ? rig.manager.hotkey()->id() : 0u, c.liveID);
        EXPECT_EQ(rig.registry.nextID(), c.nextID);
        EXPECT_EQ(rig.service.registrations().size(), c.liveID ? 1u : 0u);
    }
}

// What the owner is told, so that it says so once: a refusal when it starts,
// a registration when it ends; the same refusal again is not news.
TEST(ManagerOutcomes, AreToldWhenTheyChange)
{
    const std::string a = "0:2304 ", b = "12:4608 ";
    const struct {
        std::string script;
        std::vector<std::string> told;
    } cases[] = {
        {"", {}},
        {"R", {a + "registered"}},
        {"RRSR", {a + "registered"}},
        {"XR", {a + "refused"}},
        {"XRRYR", {a + "refused"}},
        {"XRFR", {a + "refused", a + "registered"}},
        {"XRFY", {a + "refused", a + "registered"}},
        {"RXR", {a + "registered", a + "refused"}},
        {"XRCR", {a + "refused", b + "registered"}},
        {"XRCXR", {a + "refused", b + "refused"}},   // another shortcut refused is news
        {"RCR", {a + "registered"}},                 // a registered one replaced: nothing to say
        {"XRST", {a + "refused", b + "registered"}}, // a tried one taken ends the refusal
        {"RSOT", {a + "registered"}},                // a refused try is the settings' to say
        {"XRSOTR", {a + "refused"}},
        {"RUR", {a + "registered", a + "refused"}},
        {"URST", {a + "refused", b + "refused"}},  // taken, not registered: said with the new shortcut
        {"XRUR", {a + "refused", a + "refused"}},  // another reason is news
        {"XRFG", {a + "refused", a + "registered"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ManagerRig rig;
        rig.run(c.script);
        EXPECT_EQ(rig.told, c.told);
    }
}

TEST_F(ManagerScript, ReloadReleasesTheOldRegistrationBeforeAskingForTheNewOne)
{
    // With an unchanged shortcut, the opposite order would ask for a combination the manager
    // itself still holds.
    run("RR");
    EXPECT_EQ(service.calls(), (std::vector<Call>{{Call::Kind::Register, tarv(1)},
                                                  {Call::Kind::Unregister, tarv(1)},
                                                  {Call::Kind::Register, tarv(2)}}));
}

TEST_F(ManagerScript, PressesRunTheHandlerOnlyWhileRegistered)
{
    const struct {
        std::string script;
        bool runs;
    } cases[] = {
        {"", false}, {"R", true}, {"RS", false}, {"RSR", true}, {"RXR", false}, {"RXRFR", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        run(c.script);
        handled = 0;
        EXPECT_EQ(service.pressCombination(stored.keyCode, stored.modifiers), c.runs);
        EXPECT_EQ(handled, c.runs ? 1 : 0);
        // The rows share one rig, so each must leave it idle. Without these two steps the hold set
        // by X in "RXR" would last into the next row, and a live registration would answer for the
        // row "".
        manager.suspend();
        service.releaseElsewhere(stored.keyCode, stored.modifiers);
    }
}

TEST_F(ManagerScript, AfterAShortcutChangeOnlyTheNewCombinationWorks)
{
    run("RCR");
    EXPECT_FALSE(service.pressCombination(kDefault.keyCode, kDefault.modifiers));
    EXPECT_TRUE(service.pressCombination(kOther.keyCode, kOther.modifiers));
    EXPECT_EQ(handled, 1);
}

TEST_F(ManagerScript, AHandlerMayReloadDuringItsOwnPress)
{
    // The handler refers to the manager being built, which is fine because it runs only on a
    // press, after construction. The fixture's own manager is never reloaded here, so it takes no
    // number.
    HotkeyManager reloading(registry, [this] { return stored; }, [&] {
        ++handled;
        reloading.reload(); // discards the registration that is being dispatched
    });
    reloading.reload();
    EXPECT_TRUE(service.pressCombination(stored.keyCode, stored.modifiers));
    EXPECT_TRUE(service.pressCombination(stored.keyCode, stored.modifiers));
    EXPECT_EQ(handled, 2);
    ASSERT_TRUE(reloading.hotkey());
    // The first reload took 1, and the reload inside each of the two presses took 2 and then 3.
    EXPECT_EQ(reloading.hotkey()->id(), 3u);
}

} // namespace
} // namespace tarvane
