/*
 * Checks the shortcut on KWin from start-up to key press: registered and reached by a typed chord,
 * told apart when pressed twice, and refused with the rival's name when taken. Results are read
 * from the program's log.
 */
#include "StartupLine.h"

#include "support/QtTestEnvironment.h"

#include <QGuiApplication>

namespace tarvane::e2e {
namespace {

const auto* const kQt = addQtTestEnvironment<QGuiApplication>("wayland_kwin_app_tests");

TEST_F(StartupLine, OnKWinTheShortcutIsRegisteredAndAPressReachesTheProgram)
{
    KWinKeys::allow(QStringLiteral(TARVANE_FAKE_KEYS));
    TarvaneApp app({}, desktopSession());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(startState(app), QStringLiteral("enregistré"));
    // Typed only after the start-up line is seen, so the shortcut is already registered when the
    // keys arrive.
    KWinKeys::type(QStringLiteral(TARVANE_FAKE_KEYS), KWinKeys::chord({KWinKeys::ctrl, KWinKeys::alt, KWinKeys::a}));
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("raccourci frappé "), 5)) << app.logLines().join(u'\n').toStdString();
}

// Two quick presses through KWin are the double press of the express answer.
TEST_F(StartupLine, OnKWinADoublePressIsTold)
{
    KWinKeys::allow(QStringLiteral(TARVANE_FAKE_KEYS));
    TarvaneApp app({}, desktopSession());
    ASSERT_TRUE(app.start());
    const QStringList chord = KWinKeys::chord({KWinKeys::ctrl, KWinKeys::alt, KWinKeys::a});
    // Both chords and the pause go in one call, so the gap between the presses does not depend on
    // a second call.
    KWinKeys::type(QStringLiteral(TARVANE_FAKE_KEYS), chord + QStringList{QStringLiteral("sleep:150")} + chord);
    EXPECT_TRUE(app.waitForLog([](const QString& line) { return line.startsWith(QStringLiteral("raccourci frappé "))
                                                                && line.contains(QStringLiteral("DOUBLE FRAPPE")); },
                               5))
        << app.logLines().join(u'\n').toStdString();
}

TEST_F(StartupLine, OnKWinARivalIsNamed)
{
    // Qt's key code for Ctrl+Alt+A, the program's own shortcut. The rival must hold it before the
    // program starts, and as the earlier local it outlives the program.
    const KGlobalAccelRival rival(0x04000000 | 0x08000000 | 0x41, QStringLiteral("Rival"),
                                  QStringLiteral("Capturer l'écran"));
    ASSERT_TRUE(rival.holds());
    TarvaneApp app({}, desktopSession());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(startState(app), QStringLiteral("REFUSÉ (déjà pris par Rival (« Capturer l'écran »))"));
}

} // namespace
} // namespace tarvane::e2e
