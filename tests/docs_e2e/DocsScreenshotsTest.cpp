// What the README shows: the popup with an answer over a text editor, the tray
// menu and the settings window, each taken of the real program as a person
// drives it. scripts/docs-screenshots.sh copies them into docs/.
#include "MessagesServer.h"
#include "TarvaneApp.h"
#include "TrayMenu.h"

#include "support/AppProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace tarvane::e2e {
namespace {

const auto* const kQtApplication = addQtTestEnvironment<QGuiApplication>("docs_e2e");

const QString kMail = u"Bonjour Marie,\n\n"
                      "je voulais savoir si tu etais dispo demain pour la reunion de 10h,\n"
                      "on pourait faire le point sur le budget. dis moi vite\n\n"
                      "Paul\n"_s;

std::optional<QRect> windowGeometry(const QString& window)
{
    const auto out = runTool(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, window});
    if (!out)
        return std::nullopt;
    QMap<QString, int> values;
    for (const QByteArray& line : out->split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values[QString::fromLatin1(pair[0])] = pair[1].toInt();
    }
    return QRect(values.value(u"X"_s), values.value(u"Y"_s), values.value(u"WIDTH"_s), values.value(u"HEIGHT"_s));
}

// A picture worth showing has more than a few colours in it.
int colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

class DocsScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
        if (!QFileInfo(QStringLiteral(CLAUDE_CLI)).isExecutable())
            GTEST_SKIP() << "the claude CLI is not installed at " << CLAUDE_CLI;
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
        ASSERT_TRUE(server.listen());
        QProcessEnvironment environment;
        environment.insert(u"ANTHROPIC_BASE_URL"_s, server.baseUrl());
        environment.insert(u"ANTHROPIC_API_KEY"_s, u"sk-ant-test"_s);
        environment.insert(u"DISABLE_TELEMETRY"_s, u"1"_s);
        environment.insert(u"DISABLE_AUTOUPDATER"_s, u"1"_s);
        environment.insert(u"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"_s, u"1"_s);
        environment.insert(u"LANG"_s, u"fr_FR.UTF-8"_s);
        app = std::make_unique<TarvaneApp>(QJsonObject{{u"claudePath"_s, QStringLiteral(CLAUDE_CLI)},
                                                       {u"userName"_s, u"Paul"_s}},
                                           environment);
        ASSERT_TRUE(app->start());

        ASSERT_TRUE(files.isValid());
        QFile mail(files.path() + u"/message.txt"_s);
        ASSERT_TRUE(mail.open(QIODevice::WriteOnly));
        mail.write(kMail.toUtf8());
        mail.close();
        // A home of its own: no session of an earlier run to restore.
        QProcessEnvironment editor = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            editor.insert(QLatin1String(name), files.path() + u"/"_s + QLatin1String(name));
        mousepad = std::make_unique<AppProcess>(u"mousepad"_s, QStringList{u"--disable-server"_s, mail.fileName()},
                                                editor);
        const auto window = activateWindowOf(mousepad->pid());
        ASSERT_TRUE(window) << "mousepad showed no window";
        mousepadWindow = *window;
        runTool(u"xdotool"_s, {u"windowsize"_s, mousepadWindow, u"720"_s, u"420"_s});
        runTool(u"xdotool"_s, {u"windowmove"_s, mousepadWindow, u"120"_s, u"120"_s});
        spinFor(0.6);
    }

    void key(const QString& keys) { ASSERT_TRUE(runTool(u"xdotool"_s, {u"key"_s, keys})); }

    QImage save(const QImage& whole, const QRect& area, const QString& name)
    {
        const QImage part = whole.copy(area.intersected(whole.rect()));
        EXPECT_TRUE(part.save(QStringLiteral(SCREENSHOT_DIR "/") + name)) << name.toStdString();
        return part;
    }

    test::MessagesServer server;
    std::unique_ptr<TarvaneApp> app;
    QTemporaryDir files;
    std::unique_ptr<AppProcess> mousepad;
    QString mousepadWindow;
};

TEST_F(DocsScreenshots, ThePopupWithItsAnswerOverTheEditor)
{
    server.script({{{u"Bonjour Marie,\n\nJe voulais savoir si tu étais "_s, u"disponible demain pour la réunion de 10 h ; "_s,
                     u"on pourrait faire le point sur le budget. "_s, u"Dis-moi vite !\n\nPaul"_s},
                    40, std::nullopt}});
    // The paragraph under the greeting, as a person selects it.
    key(u"ctrl+Home"_s);
    key(u"Down"_s);
    key(u"Down"_s);
    key(u"shift+Down"_s);
    key(u"shift+End"_s);
    spinFor(0.3);

    key(u"ctrl+alt+a"_s);
    ASSERT_TRUE(app->waitForLog([](const QString& line) { return line.startsWith(u"popup : affiché=true clé=true"_s); }))
        << app->logLines().join(u'\n').toStdString();
    spinFor(0.5);
    const auto mousepadArea = windowGeometry(mousepadWindow);
    ASSERT_TRUE(mousepadArea);
    // The editor with its title bar, and the popup below the selection.
    const QRect area = mousepadArea->adjusted(-20, -40, 20, 120);
    EXPECT_GT(colours(save(screenshot(), area, u"popup-menu.png"_s)), 20);

    key(u"3"_s); // Corriger
    ASSERT_TRUE(app->waitForLogStartingWith(u"claude : fin (code 0"_s, 30)) << app->logLines().join(u'\n').toStdString();
    spinFor(0.8);
    EXPECT_GT(colours(save(screenshot(), area, u"popup.png"_s)), 20);
    key(u"Escape"_s);
}

TEST_F(DocsScreenshots, TheSettingsWindow)
{
    // What a second start asks of the running program.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        u"org.tarvane.Tarvane"_s, u"/org/tarvane/Tarvane"_s, u"org.tarvane.Tarvane"_s, u"Activate"_s));
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    std::optional<QString> window;
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto found =
                runTool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"glages de Tarvane$"_s});
            if (found && !found->trimmed().isEmpty())
                window = QString::fromLatin1(found->trimmed().split('\n').first());
            return window.has_value();
        },
        5))
        << app->logLines().join(u'\n').toStdString() << app->errors().toStdString();
    spinFor(0.8);
    const auto area = windowGeometry(*window);
    ASSERT_TRUE(area);
    // With the window manager's title bar.
    EXPECT_GT(colours(save(screenshot(), area->adjusted(-6, -36, 6, 6), u"settings.png"_s)), 10);
}

// Where the panel draws our icon: the pixels of its blue tile in the panel's strip.
std::optional<QPoint> trayIconIn(const QImage& screen)
{
    QRect found;
    for (int y = 0; y < std::min(40, screen.height()); ++y) {
        for (int x = screen.width() / 2; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (c.blue() > 170 && c.red() > 40 && c.red() < 110 && c.green() > 60 && c.green() < 140)
                found |= QRect(x, y, 1, 1);
        }
    }
    if (found.isEmpty())
        return std::nullopt;
    return found.center();
}

TEST_F(DocsScreenshots, TheTrayMenu)
{
    if (!TrayItem::hostRegistered())
        GTEST_SKIP() << "no tray host (TARVANE_DESKTOP_TRAY=1 starts one)";
    ASSERT_TRUE(spinUntil([&] { return TrayItem::of(app->pid()).has_value(); }, 5));
    spinFor(1.0);
    const auto icon = trayIconIn(screenshot());
    ASSERT_TRUE(icon) << "the panel shows no Tarvane icon";
    runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(icon->x()), QString::number(icon->y()), u"click"_s, u"1"_s});
    spinFor(1.0);
    const QImage screen = screenshot();
    const QRect area(std::max(0, icon->x() - 300), 0, screen.width(), 180);
    const QImage menu = save(screen, area, u"tray-menu.png"_s);
    EXPECT_GT(colours(menu), 10);
    key(u"Escape"_s);
}

} // namespace
} // namespace tarvane::e2e
