#pragma once

// The program on a headless Wayland desktop says the truth of its shortcut
// at start: registered where the desktop passes one (KWin), refused only when
// a rival holds it, and elsewhere what to do, never "déjà pris".
#include "TarvaneApp.h"
#include "platform/wayland/GnomeHotkeys.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "shortcut/Shortcut.h"
#include "support/QtTestEnvironment.h"
#include "support/Spin.h"
#include "support/Tool.h"
#include "wayland_kwin/KWinKeys.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace tarvane::e2e {

inline const QString kStartup = QStringLiteral("démarrage — raccourci Ctrl+Alt+A ");
inline const QString kProgram = QStringLiteral(TARVANE_BIN);

inline std::optional<Compositor> sessionCompositor()
{
    const auto session = WaylandSession::detect(QProcessEnvironment::systemEnvironment());
    return session ? std::optional(session->compositor) : std::nullopt;
}

// The program started as a user starts it, in the desktop's session.
inline QProcessEnvironment desktopSession()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    return environment;
}

// Each compositor's tests are built apart, for its label; they skip
// elsewhere.
class StartupLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (sessionCompositor() != Compositor::TARVANE_TEST_COMPOSITOR)
            GTEST_SKIP() << "needs a headless " << compositorName(Compositor::TARVANE_TEST_COMPOSITOR).toStdString()
                         << " session";
    }

    // The start-up line's state, after "raccourci Ctrl+Alt+A ".
    static std::optional<QString> startState(const TarvaneApp& app)
    {
        const auto line = app.waitForLogStartingWith(kStartup);
        if (!line)
            return std::nullopt;
        return line->mid(kStartup.size()).section(QStringLiteral(", accessibilité="), 0, 0);
    }
};

} // namespace tarvane::e2e
