#include "platform/sim/SimKeyboardLayout.h"
#include "platform/wayland/HeldKeys.h"
#include "platform/wayland/KGlobalAccelHotkeys.h"
#include "platform/x11/QtMainQueue.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"
#include "support/AppProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/Spin.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace tarvane {
namespace {

using e2e::AppProcess;
using e2e::spinFor;
using e2e::spinUntil;

const auto* const kQtApplication = e2e::addQtTestEnvironment<QGuiApplication>("kglobalaccel_e2e");

constexpr Shortcut kCtrlAltA{0, CarbonModifiers::Command | CarbonModifiers::Option};
// Qt::CTRL | Qt::ALT | Qt::Key_A.
const QString kSetCtrlAltA = QStringLiteral("set ouvrir 201326657");

std::unique_ptr<AppProcess> startFake()
{
    auto fake = std::make_unique<AppProcess>(QStringLiteral(TARVANE_FAKE_KGLOBALACCEL), QStringList{});
    if (!fake->started() || !fake->waitForLine(QStringLiteral("ready")))
        return nullptr;
    return fake;
}

void pressOn(const QString& action)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/test"),
                                                          QStringLiteral("org.tarvane.Test"), QStringLiteral("press"));
    message << QStringLiteral("tarvane") << action;
    QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
}

// The program's manager over kglobalaccel, as on Plasma, with a stand-in
// for kglobalaccel that the test stops, ends and starts again as KWin would.
class KGlobalAccelService : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!e2e::haveDisplay() || !bus.isConnected())
            GTEST_SKIP() << "needs the desktop's session bus";
        if (bus.interface()->isServiceRegistered(KGlobalAccelHotkeys::kService))
            GTEST_SKIP() << "a real kglobalaccel runs here";
        fake_ = startFake();
        ASSERT_TRUE(fake_);
        service_ = std::make_unique<KGlobalAccelHotkeys>(layout_, queue_, held_, QStringLiteral("tarvane --invoke"));
        registry_ = std::make_unique<HotkeyRegistry>(*service_);
        manager_ = std::make_unique<HotkeyManager>(*registry_, [] { return kCtrlAltA; }, [this] { ++presses_; });
        manager_->setOutcomeHandler([this](const HotkeyManager::Outcome& outcome) { outcomes_.push_back(outcome); });
    }

    void TearDown() override
    {
        manager_.reset();
        registry_.reset();
        service_.reset();
        if (fake_)
            fake_->resume();
    }

    bool registeredNow() const { return manager_->outcome() && !manager_->outcome()->refused; }

    SimKeyboardLayout layout_ = SimKeyboardLayout::us();
    QtMainQueue queue_;
    HeldKeys held_;
    std::unique_ptr<AppProcess> fake_;
    std::unique_ptr<KGlobalAccelHotkeys> service_;
    std::unique_ptr<HotkeyRegistry> registry_;
    std::unique_ptr<HotkeyManager> manager_;
    std::vector<HotkeyManager::Outcome> outcomes_;
    int presses_ = 0;
};

// KWin restarted: the new kglobalaccel knows nothing of ours; the shortcut
// is registered there by itself, said gone meanwhile, and presses come once.
TEST_F(KGlobalAccelService, AServiceThatComesBackHasTheShortcutRegisteredAgain)
{
    manager_->reload();
    ASSERT_TRUE(registeredNow());
    EXPECT_TRUE(fake_->waitForLine(kSetCtrlAltA));
    pressOn(QStringLiteral("ouvrir"));
    ASSERT_TRUE(spinUntil([&] { return presses_ == 1; }, 5));

    fake_.reset();
    ASSERT_TRUE(spinUntil([&] { return manager_->failed(); }, 5)) << "the shortcut is said gone";
    EXPECT_EQ(manager_->outcome()->status, HotkeyService::Status::Failed);
    EXPECT_TRUE(manager_->outcome()->detail.advice.contains(QStringLiteral("kglobalaccel")));

    fake_ = startFake();
    ASSERT_TRUE(fake_);
    ASSERT_TRUE(spinUntil([&] { return registeredNow(); }, 5));
    EXPECT_TRUE(fake_->waitForLine(kSetCtrlAltA));
    pressOn(QStringLiteral("ouvrir"));
    ASSERT_TRUE(spinUntil([&] { return presses_ == 2; }, 5));
    spinFor(0.3);
    EXPECT_EQ(presses_, 2) << "one press, however many times the service came";
    ASSERT_EQ(outcomes_.size(), 3u);
    EXPECT_FALSE(outcomes_[0].refused);
    EXPECT_TRUE(outcomes_[1].refused);
    EXPECT_FALSE(outcomes_[2].refused);
}

// A kglobalaccel that hangs fails the registration after its time-out, with
// what to do, and is not waited for again at every reload; once it answers
// again (its owner changed, or a while passed) it is asked again.
TEST_F(KGlobalAccelService, AHungServiceFailsTheShortcutWithoutHoldingTheProgram)
{
    fake_->stop();
    manager_->reload();
    ASSERT_TRUE(manager_->failed());
    EXPECT_EQ(manager_->outcome()->status, HotkeyService::Status::Failed);
    EXPECT_EQ(manager_->outcome()->detail.advice,
              QStringLiteral("le service de raccourcis de KDE (kglobalaccel) ne répond pas : associez-lui la commande "
                             "« tarvane --invoke » dans Configuration du système › Raccourcis"));
    fake_->resume();
    // Not asked again at once: the reload gives the same answer.
    manager_->reload();
    EXPECT_TRUE(manager_->failed());

    // A new owner is asked at once.
    fake_.reset();
    fake_ = startFake();
    ASSERT_TRUE(fake_);
    ASSERT_TRUE(spinUntil([&] { return registeredNow(); }, 5));
    pressOn(QStringLiteral("ouvrir"));
    EXPECT_TRUE(spinUntil([&] { return presses_ == 1; }, 5));
}

} // namespace
} // namespace tarvane
