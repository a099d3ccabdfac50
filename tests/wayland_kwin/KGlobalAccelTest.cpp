#include "platform/sim/SimKeyboardLayout.h"
#include "platform/wayland/HeldKeys.h"
#include "platform/wayland/KGlobalAccelHotkeys.h"
#include "platform/x11/QtMainQueue.h"
#include "shortcut/Shortcut.h"
#include "support/QtTestEnvironment.h"
#include "support/Spin.h"
#include "support/Tool.h"
#include "wayland_kwin/KWinKeys.h"

#include <QGuiApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvane {
namespace {

using e2e::runCommand;
using e2e::spinFor;
using e2e::spinUntil;

const auto* const kQtApplication = e2e::addQtTestEnvironment<QGuiApplication>("wayland_kwin");

constexpr std::uint32_t kCtrlAlt = CarbonModifiers::Command | CarbonModifiers::Option;
constexpr std::uint32_t kEscapeKey = 53;
// Qt::CTRL | Qt::ALT | Qt::Key_A, as kglobalaccel keeps it.
constexpr int kQtCtrlAltA = 0x04000000 | 0x08000000 | 0x41;

const QString kCtrl = e2e::KWinKeys::ctrl;
const QString kAlt = e2e::KWinKeys::alt;
const QString kA = e2e::KWinKeys::a;
const QString kEsc = e2e::KWinKeys::escape;
using e2e::KWinKeys::chord;
using e2e::KWinKeys::press;
using e2e::KWinKeys::release;

QDBusMessage kglobalaccel(const QString& method, const QVariantList& arguments)
{
    return e2e::KGlobalAccelRival::call(method, arguments);
}

QStringList componentActions()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        KGlobalAccelHotkeys::kService, QStringLiteral("/component/tarvane"),
        QStringLiteral("org.kde.kglobalaccel.Component"), QStringLiteral("shortcutNames"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
    return reply.arguments().value(0).toStringList();
}

// Tarvane's kglobalaccel registrations on a headless KWin, the chords typed
// through KWin's fake input the way a keyboard reaches it.
class KGlobalAccelOnKWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("KDE")
            || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !KGlobalAccelHotkeys::present())
            GTEST_SKIP() << "needs a KWin Wayland session with kglobalaccel";
        e2e::KWinKeys::allow(QStringLiteral(TARVANE_FAKE_KEYS));
        service_ = std::make_unique<KGlobalAccelHotkeys>(layout_, queue_, held_, QStringLiteral("tarvane --invoke"));
        service_->setHandler([this](HotkeyService::Identifier identifier) { presses_.push_back(identifier.id); });
    }

    void TearDown() override { service_.reset(); }

    static void type(const QStringList& steps) { e2e::KWinKeys::type(QStringLiteral(TARVANE_FAKE_KEYS), steps); }

    HotkeyService::Status registerKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id)
    {
        return service_->registerHotkey(keyCode, modifiers, {0x54415256, id});
    }

    SimKeyboardLayout layout_ = SimKeyboardLayout::us();
    QtMainQueue queue_;
    HeldKeys held_;
    std::unique_ptr<KGlobalAccelHotkeys> service_;
    std::vector<std::uint32_t> presses_;
};

TEST_F(KGlobalAccelOnKWin, TheChordTypedReachesTheProgramOncePerPressAndItsReleaseIsTold)
{
    ASSERT_EQ(registerKey(0, kCtrlAlt, 1), HotkeyService::Status::Ok);
    EXPECT_EQ(componentActions(), QStringList{QStringLiteral("ouvrir")});
    EXPECT_TRUE(held_.known());
    EXPECT_FALSE(held_.held());

    // Held: one press however long, and the keys are told down.
    type(press({kCtrl, kAlt, kA}));
    ASSERT_TRUE(spinUntil([&] { return presses_.size() == 1; }, 5));
    EXPECT_TRUE(held_.held());
    spinFor(0.7);
    EXPECT_EQ(presses_, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(held_.held());
    type(release({kCtrl, kAlt, kA}));
    ASSERT_TRUE(spinUntil([&] { return !held_.held(); }, 5));
    EXPECT_TRUE(held_.releasedAt().has_value());

    // Two quick presses, the double press of the express answer: two presses.
    type(chord({kCtrl, kAlt, kA}) + QStringList{QStringLiteral("sleep:150")} + chord({kCtrl, kAlt, kA}));
    ASSERT_TRUE(spinUntil([&] { return presses_.size() == 3; }, 5));
    EXPECT_FALSE(held_.held());
}

TEST_F(KGlobalAccelOnKWin, AKeyAloneHeldBesideTheShortcutIsToldApart)
{
    ASSERT_EQ(registerKey(0, kCtrlAlt, 1), HotkeyService::Status::Ok);
    ASSERT_EQ(registerKey(kEscapeKey, 0, 2), HotkeyService::Status::Ok);
    EXPECT_EQ(componentActions().size(), 2);
    type(chord({kEsc}));
    ASSERT_TRUE(spinUntil([&] { return !presses_.empty(); }, 5));
    type(chord({kCtrl, kAlt, kA}));
    ASSERT_TRUE(spinUntil([&] { return presses_.size() == 2; }, 5));
    EXPECT_EQ(presses_, (std::vector<std::uint32_t>{2, 1}));

    // Released, Échap is the applications' again and the shortcut works on.
    service_->unregisterHotkey({0x54415256, 2});
    EXPECT_EQ(componentActions(), QStringList{QStringLiteral("ouvrir")});
    type(chord({kEsc}) + chord({kCtrl, kAlt, kA}));
    ASSERT_TRUE(spinUntil([&] { return presses_.size() == 3; }, 5));
    spinFor(0.2);
    EXPECT_EQ(presses_, (std::vector<std::uint32_t>{2, 1, 1}));
}

TEST_F(KGlobalAccelOnKWin, AKeyAnotherComponentHoldsIsRefusedNamingItAndLeavesNothingBehind)
{
    const e2e::KGlobalAccelRival rival(kQtCtrlAltA, QStringLiteral("Rival"), QStringLiteral("Capturer l'écran"));
    ASSERT_TRUE(rival.holds());
    EXPECT_EQ(registerKey(0, kCtrlAlt, 1), HotkeyService::Status::Refused);
    EXPECT_EQ(service_->lastDetail().holder, QStringLiteral("Rival (« Capturer l'écran »)"));
    EXPECT_TRUE(componentActions().isEmpty());
    type(chord({kCtrl, kAlt, kA}));
    spinFor(0.3);
    EXPECT_TRUE(presses_.empty());

    // Another chord is free.
    EXPECT_EQ(registerKey(1, kCtrlAlt, 2), HotkeyService::Status::Ok);
    EXPECT_EQ(service_->lastDetail(), HotkeyService::Detail{});
}

TEST_F(KGlobalAccelOnKWin, EveryRegistrationIsGoneWhenTheServiceEnds)
{
    ASSERT_EQ(registerKey(0, kCtrlAlt, 1), HotkeyService::Status::Ok);
    ASSERT_EQ(registerKey(kEscapeKey, 0, 2), HotkeyService::Status::Ok);
    service_.reset();
    EXPECT_TRUE(componentActions().isEmpty());
    // The key is free for the next run, and for anyone else.
    const QDBusMessage holders = kglobalaccel(QStringLiteral("getGlobalShortcutsByKey"), {kQtCtrlAltA});
    EXPECT_NE(holders.type(), QDBusMessage::ErrorMessage);
    service_ = std::make_unique<KGlobalAccelHotkeys>(layout_, queue_, held_, QStringLiteral("tarvane --invoke"));
    EXPECT_EQ(registerKey(0, kCtrlAlt, 1), HotkeyService::Status::Ok);
}

} // namespace
} // namespace tarvane
