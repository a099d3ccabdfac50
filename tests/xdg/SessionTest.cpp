/*
 * Checks two small lookups that take their input as arguments: the user's display name from a
 * passwd comment field, and the command that opens the desktop's accessibility settings. Both run
 * through tables of cases, so a new rule needs only a new row.
 */
#include "platform/xdg/SessionApps.h"
#include "platform/xdg/UserAccount.h"

#include <gtest/gtest.h>

namespace tarvane {
namespace {

TEST(UserAccount, FullUserNameFromPasswd)
{
    struct Case {
        const char* gecos;
        const char* expected;
    };
    // The name is the text before the first comma, trimmed, and the login name stands in when
    // nothing is left. "  Zoé Ünal ,Bureau 3" is cut to "  Zoé Ünal " and then trimmed; ",,,"
    // leaves an empty text and gives jdupont.
    const Case cases[] = {
        {"Jeanne Dupont,,,", "Jeanne Dupont"},
        {"Jeanne Dupont", "Jeanne Dupont"},
        {"", "jdupont"},
        {",,,", "jdupont"},
        {"  Zoé Ünal ,Bureau 3", "Zoé Ünal"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(userNameFromPasswd(QString::fromUtf8(c.gecos), QStringLiteral("jdupont")),
                  QString::fromUtf8(c.expected));
}

TEST(SessionApps, AccessibilityPanelOfTheCurrentDesktopOnly)
{
    const QStringList everything{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings"),
                                 QStringLiteral("systemsettings5"), QStringLiteral("kcmshell5"),
                                 QStringLiteral("xfce4-accessibility-settings")};
    struct Case {
        const char* desktops;
        QStringList installed;
        std::optional<QStringList> command;
    };
    // The desktop list is split at colons and compared without regard to case. For KDE,
    // systemsettings comes before kcmshell5, which serves when it is the only one installed.
    const Case cases[] = {
        {"GNOME", everything, QStringList{"gnome-control-center", "universal-access"}},
        {"ubuntu:GNOME", everything, QStringList{"gnome-control-center", "universal-access"}},
        {"KDE", everything, QStringList{"systemsettings", "kcm_access"}},
        {"KDE", {QStringLiteral("kcmshell5")}, QStringList{"kcmshell5", "kcm_access"}},
        {"xfce", everything, QStringList{"xfce4-accessibility-settings"}},
        {"XFCE", {QStringLiteral("gnome-control-center")}, std::nullopt},
        {"GNOME", {QStringLiteral("xfce4-accessibility-settings")}, std::nullopt},
        {"", everything, std::nullopt},
        {"X-Cinnamon", everything, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktops);
        const auto installed = [&](const QString& program) { return c.installed.contains(program); };
        EXPECT_EQ(accessibilityPanel(QString::fromUtf8(c.desktops), installed), c.command);
    }
}

} // namespace
} // namespace tarvane
