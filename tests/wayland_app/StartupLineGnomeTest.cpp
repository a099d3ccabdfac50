/*
 * Checks what the program says and does about its shortcut on GNOME, where it cannot register one
 * itself. The first test reads the start-up line; the second creates the keybinding through
 * GnomeHotkeys and reads it back with the gsettings tool. The second changes the session's real
 * settings, so it saves the list first and puts it back at the end.
 */
#include "StartupLine.h"

#include "support/QtTestEnvironment.h"

#include <QGuiApplication>

namespace tarvane::e2e {
namespace {

// Initialised at namespace scope, so the call is made before any test here runs.
const auto* const kQt = addQtTestEnvironment<QGuiApplication>("wayland_mutter_app_tests");

TEST_F(StartupLine, OnGnomeTheWayToSetItUpIsGiven)
{
    TarvaneApp app({}, desktopSession());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(startState(app),
              QStringLiteral("NON ENREGISTRÉ (GNOME ne transmet pas les raccourcis aux programmes : créez-le depuis "
                             "les réglages de Tarvane, ou associez-lui la commande « %1 --invoke » dans Paramètres › "
                             "Clavier › Raccourcis personnalisés)")
                  .arg(kProgram));
}

// The settings' button on GNOME, through the real gsettings and dconf: the
// keybinding is written, read back by another process, and counts from then
// on; the keybindings the user had stay. (gsd-media-keys cannot run it
// without gnome-shell, so the key itself is not typed here.)
TEST_F(StartupLine, OnGnomeTheButtonWritesAKeybindingGsettingsReadsBack)
{
    const QString list = GnomeHotkeys::kListSchema;
    const auto before = runTool(QStringLiteral("gsettings"), {QStringLiteral("get"), list, QStringLiteral("custom-keybindings")});
    ASSERT_TRUE(before) << "gsettings cannot read GNOME's settings here";
    // Its destructor also runs when a later ASSERT returns early. It is created only once the old
    // list was read, since without that value there would be nothing to put back.
    struct Restore {
        QString list, value;
        ~Restore()
        {
            runTool(QStringLiteral("gsettings"), {QStringLiteral("set"), list, QStringLiteral("custom-keybindings"), value});
            runTool(QStringLiteral("gsettings"),
                    {QStringLiteral("reset-recursively"), GnomeHotkeys::kEntrySchema + u':' + GnomeHotkeys::kOurPath});
        }
    } restore{list, QString::fromUtf8(*before).trimmed()};

    const SimKeyboardLayout us = SimKeyboardLayout::us();
    constexpr std::uint32_t ctrlAlt = CarbonModifiers::Command | CarbonModifiers::Option;
    GnomeHotkeys service(us, kProgram);
    // No keybinding exists yet, so registering must report Unsupported; the same call returns Ok
    // at the end.
    EXPECT_EQ(service.registerHotkey(0, ctrlAlt, {0, 1}), HotkeyService::Status::Unsupported);
    ASSERT_EQ(service.createDesktopShortcut(0, ctrlAlt), HotkeyService::Status::Ok);
    const QString entry = GnomeHotkeys::kEntrySchema + u':' + GnomeHotkeys::kOurPath;
    // gsettings prints a string in single quotes with a newline after it, and both belong to the
    // expected bytes.
    EXPECT_EQ(runTool(QStringLiteral("gsettings"), {QStringLiteral("get"), entry, QStringLiteral("command")}),
              QByteArray("'" + kProgram.toUtf8() + " --invoke'\n"));
    // Key 0 is a in the US layout, Command becomes Control and Option becomes Alt.
    EXPECT_EQ(runTool(QStringLiteral("gsettings"), {QStringLiteral("get"), entry, QStringLiteral("binding")}),
              QByteArray("'<Control><Alt>a'\n"));
    const auto after = runTool(QStringLiteral("gsettings"), {QStringLiteral("get"), list, QStringLiteral("custom-keybindings")});
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->contains(GnomeHotkeys::kOurPath.toUtf8())) << after->toStdString();
    // A new object, so the Ok has to come from the stored settings and not from what the first one
    // remembers.
    EXPECT_EQ(GnomeHotkeys(us, kProgram).registerHotkey(0, ctrlAlt, {0, 1}), HotkeyService::Status::Ok);
}

} // namespace
} // namespace tarvane::e2e
