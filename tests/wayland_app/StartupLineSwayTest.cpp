#include "StartupLine.h"

#include "support/QtTestEnvironment.h"

#include <QGuiApplication>

namespace tarvane::e2e {
namespace {

const auto* const kQt = addQtTestEnvironment<QGuiApplication>("wayland_sway_app_tests");

TEST_F(StartupLine, OnSwayTheLineToAddIsGiven)
{
    TarvaneApp app({}, desktopSession());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(startState(app),
              QStringLiteral("NON ENREGISTRÉ (sway ne transmet pas les raccourcis aux programmes : ajoutez à sa "
                             "configuration la ligne « bindsym Ctrl+Alt+a exec %1 --invoke », puis rechargez-la "
                             "(swaymsg reload))")
                  .arg(kProgram));
}

} // namespace
} // namespace tarvane::e2e
