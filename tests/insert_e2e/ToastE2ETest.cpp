#include "E2EDesktop.h"

#include "insert/Toast.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace tarvane::e2e {
namespace {

// "Rien n'est surligné" is shown exactly when nothing may be active: the
// notice then belongs on the primary screen, not in a corner of the desktop.
TEST(ToastE2E, WithNoActiveWindowTheNoticeSitsLowInTheMiddleOfThePrimaryScreen)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh)";
    E2EDesktop desk;
    Desktop& desktop = desk.desktop();
    // Unset at start; after a test the window manager may leave the id of a
    // window that is gone.
    const auto active = runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    ASSERT_TRUE(active);
    const QString id = QString::fromUtf8(*active).section(u'#', 1).trimmed();
    ASSERT_TRUE(id.isEmpty() || id == QStringLiteral("0x0")
                || !runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}))
        << "no window is active: " << active->data();

    const auto screens = desktop.screens.screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(desktop.screens.mainScreen(), screens.front());

    Toast::show(desktop, QStringLiteral("Rien n'est surligné"), QStringLiteral("exclamationmark.triangle"), 1);
    QWidget* shown = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible())
                    shown = widget;
            return shown != nullptr;
        },
        2));
    spinFor(0.2);
    screenshot(QStringLiteral("/tmp/toast-no-active-window.png"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = shown->geometry();
    EXPECT_NEAR(placed.center().x(), available.center().x(), 1);
    EXPECT_NEAR(placed.bottom() + 1, available.bottom() + 1 - 0.22 * available.height(), 1)
        << "its bottom 22 % of the way up";
    const QPointer<QWidget> toast(shown);
    EXPECT_TRUE(spinUntil([&] { return !toast || !toast->isVisible(); }, 3));
}

} // namespace
} // namespace tarvane::e2e
