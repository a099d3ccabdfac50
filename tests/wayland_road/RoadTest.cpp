// The whole road on a headless Wayland desktop, as a person meets it: on
// KWin the chord typed through KWin's fake input reaches the resident program
// through kglobalaccel; on sway a bindsym runs `tarvane --invoke`, the keys
// coming from a virtual keyboard. The selection in a native Wayland editor
// (gedit, a Qt 6 window), moved off the screen's corner, is read through
// accessibility, the popup opens beside it, 3 asks the real claude CLI
// (against the loopback Messages API server) to correct it, and Return writes
// the answer in its place, verified; the whole document is read afterwards
// and the user's clipboard is as it was. Built once per compositor.
#include "KWinKeys.h"
#include "MessagesServer.h"
#include "TarvaneApp.h"

#include "platform/wayland/CompositorWindows.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"
#include "platform/wayland/WaylandDesktop.h"
#include "platform/wayland/WaylandSession.h"
#include "insert/Insert.h"
#include "support/AccessibilityBus.h"
#include "support/AppProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace tarvane {
namespace {

// The program's windows live on Xwayland, as the program's do.
const bool kOnXwayland = qputenv("QT_QPA_PLATFORM", "xcb");
const auto* const kQtEnvironment = e2e::addQtTestEnvironment<QApplication>("road-on-kwin");

const QString kDocument = QStringLiteral("Bonjour Marie,\nje voulais savoir si tu etais dispo demain.\nPaul\n");
const QString kSelected = QStringLiteral("je voulais savoir si tu etais dispo demain.");
const QString kAnswer = QStringLiteral("Je voulais savoir si tu étais disponible demain.");
const QString kUsersClipboard = QStringLiteral("ce que la personne avait copié");

const bool kOnKWin = QLatin1String(TARVANE_TEST_COMPOSITOR) == QLatin1String("kwin");
// GNOME (mutter) tells no window's place and passes no key to programs: the
// desktop's own shortcut runs `tarvane --invoke`, and the popup, on Xwayland,
// takes X11 keys.
const bool kOnGnome = QLatin1String(TARVANE_TEST_COMPOSITOR) == QLatin1String("mutter");
const Compositor kCompositor = kOnKWin ? Compositor::kwin : kOnGnome ? Compositor::gnome : Compositor::sway;

// A person's keys: KWin's fake input (evdev codes), or on sway a wlroots
// virtual keyboard (wtype, by key name).
struct Key {
    QString evdev;
    QString name;
};
const Key kCtrl{e2e::KWinKeys::ctrl, QStringLiteral("ctrl")};
const Key kAlt{e2e::KWinKeys::alt, QStringLiteral("alt")};
const Key kShift{QStringLiteral("42"), QStringLiteral("shift")};
const Key kA{e2e::KWinKeys::a, QStringLiteral("a")};
const Key kHome{QStringLiteral("102"), QStringLiteral("Home")};
const Key kEnd{QStringLiteral("107"), QStringLiteral("End")};
const Key kDown{QStringLiteral("108"), QStringLiteral("Down")};
const Key kThree{QStringLiteral("4"), QStringLiteral("3")};
const Key kReturn{QStringLiteral("28"), QStringLiteral("Return")};

// One chord: the modifiers held around the last key.
void press(std::initializer_list<Key> keys)
{
    const std::vector<Key> all(keys);
    if (kOnGnome) {
        QStringList names;
        for (const Key& key : all)
            names << key.name;
        ASSERT_TRUE(e2e::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), names.join(u'+')}));
        return;
    }
    if (kOnKWin) {
        QStringList steps;
        for (const Key& key : all)
            steps << u'+' + key.evdev;
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            steps << u'-' + it->evdev;
        e2e::KWinKeys::type(QStringLiteral(TARVANE_FAKE_KEYS), steps);
        return;
    }
    QStringList arguments;
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        arguments << QStringLiteral("-M") << all[i].name;
    arguments << QStringLiteral("-k") << all.back().name;
    for (std::size_t i = all.size() - 1; i-- > 0;)
        arguments << QStringLiteral("-m") << all[i].name;
    ASSERT_TRUE(e2e::runTool(QStringLiteral("wtype"), arguments));
    // Each wtype is a keyboard of its own; the compositor takes a moment.
    e2e::spinFor(0.15);
}

QProcessEnvironment nativeWayland()
{
    QProcessEnvironment environment = e2e::qtAppEnvironment(e2e::QtAccessibility::on);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    return environment;
}

// KWin gives fake input to the binary a desktop file names.
void allowFakeInput(const QString& name, const QString& binary)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name + QStringLiteral(".desktop"));
    if (file.exists() || !file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nNoDisplay=true\n"
                              "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
                   .arg(name, binary)
                   .toUtf8());
}

// Moves the process's window through a KWin script or sway's command, as a
// person drags it:
// away from the screen's corner, where window and screen coordinates agree.
bool moveWindowOf(std::int64_t pid, const QRect& to)
{
    if (!kOnKWin) {
        return e2e::runTool(QStringLiteral("swaymsg"),
                            {QStringLiteral("[pid=%1] floating enable, resize set %2 %3, move position %4 %5")
                                 .arg(pid)
                                 .arg(to.width())
                                 .arg(to.height())
                                 .arg(to.x())
                                 .arg(to.y())})
            .has_value();
    }
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/move-XXXXXX.js"));
    if (!script.open())
        return false;
    script.write(QStringLiteral("for (const c of workspace.clientList()) if (c.pid === %1) "
                                "c.frameGeometry = {x: %2, y: %3, width: %4, height: %5};\n")
                     .arg(pid)
                     .arg(to.x())
                     .arg(to.y())
                     .arg(to.width())
                     .arg(to.height())
                     .toUtf8());
    script.flush();
    const QString plugin = QStringLiteral("tarvane-test-move-%1").arg(pid);
    QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
    load.setArguments({script.fileName(), plugin});
    const QDBusMessage id = QDBusConnection::sessionBus().call(load, QDBus::Block, 2000);
    if (id.type() != QDBusMessage::ReplyMessage || id.arguments().isEmpty())
        return false;
    // KWin 5.27 puts a loaded script at /N, Plasma 6 at /Scripting/ScriptN.
    bool ran = false;
    for (const QString& path : {QStringLiteral("/%1"), QStringLiteral("/Scripting/Script%1")}) {
        const QDBusMessage run =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path.arg(id.arguments().constFirst().toInt()),
                                           QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        ran = ran || QDBusConnection::sessionBus().call(run, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
    }
    QDBusMessage unload = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                         QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"));
    unload.setArguments({plugin});
    QDBusConnection::sessionBus().call(unload, QDBus::Block, 2000);
    return ran;
}

struct Editor {
    const char* name;
    // Started with the document, the selection made as a person would.
    std::function<std::unique_ptr<e2e::AppProcess>(const QString& file)> start;
};

std::ostream& operator<<(std::ostream& out, const Editor& editor)
{
    return out << editor.name;
}

void selectSecondLine()
{
    press({kCtrl, kHome});
    press({kDown});
    press({kHome});
    press({kShift, kEnd});
}

const Editor kEditors[] = {
    {"Gedit",
     [](const QString& file) {
         return std::make_unique<e2e::AppProcess>(QStringLiteral("gedit"),
                                                  QStringList{QStringLiteral("--new-window"), file}, nativeWayland());
     }},
    {"Qt6",
     [](const QString&) {
         return std::make_unique<e2e::AppProcess>(
             QStringLiteral(TARVANE_TESTAPP),
             QStringList{QStringLiteral("--title"), QStringLiteral("Lettre"), QStringLiteral("--text"), kDocument},
             nativeWayland());
     }},
};

class RoadOnWayland : public ::testing::TestWithParam<Editor> {
protected:
    static void SetUpTestSuite()
    {
        const auto session = WaylandSession::detect(QProcessEnvironment::systemEnvironment());
        if (!e2e::haveDisplay() || !session || session->compositor != kCompositor)
            return;
        if (kOnKWin) {
            allowFakeInput(QStringLiteral("tarvane-fake-keys"), QStringLiteral(TARVANE_FAKE_KEYS));
            allowFakeInput(QStringLiteral("org.tarvane.Tarvane"),
                           QFileInfo(QStringLiteral(TARVANE_BIN)).canonicalFilePath());
        }
        desktop_ = std::make_unique<WaylandDesktop>(*session);
    }
    static void TearDownTestSuite() { desktop_.reset(); }

    void SetUp() override
    {
        if (!desktop_)
            GTEST_SKIP() << "needs a headless " TARVANE_TEST_COMPOSITOR " (TARVANE_WAYLAND=" TARVANE_TEST_COMPOSITOR
                            " scripts/wayland-desktop.sh run -- ...)";
        if (!QFileInfo(QStringLiteral(CLAUDE_CLI)).isExecutable())
            GTEST_SKIP() << "the claude CLI is not installed; run scripts/install-claude.sh";
        ASSERT_TRUE(server_.listen());
    }

    Desktop& desktop() { return desktop_->desktop(); }

    std::optional<Insert::Composer> composerOf(std::int64_t pid)
    {
        const auto front = desktop().workspace.frontmostApplication();
        if (!front || front->pid != pid)
            return std::nullopt;
        return Insert::findComposer(desktop().accessibility, *front);
    }
    std::optional<QString> text(std::int64_t pid, const QString& attribute)
    {
        const auto composer = composerOf(pid);
        return composer ? axGet<QString>(desktop().accessibility, composer->element, attribute) : std::nullopt;
    }
    std::optional<QRectF> selectionOnScreen(std::int64_t pid)
    {
        const auto composer = composerOf(pid);
        if (!composer)
            return std::nullopt;
        const auto range = axGet<AXRange>(desktop().accessibility, composer->element, QStringLiteral("AXSelectedTextRange"));
        if (!range)
            return std::nullopt;
        const auto value = desktop().accessibility.parameterizedAttribute(
            composer->element, QStringLiteral("AXBoundsForRange"), AXRange{range->location, range->length});
        const QRectF* rect = value ? std::get_if<QRectF>(&*value) : nullptr;
        return rect ? std::optional<QRectF>(*rect) : std::nullopt;
    }

    // The popup's frame on screen, as the X server (Xwayland) has it.
    static std::optional<QRect> popupOnScreen(const e2e::TarvaneApp& app)
    {
        const auto found = e2e::runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--pid"), QString::number(app.pid())});
        const QStringList ids = found ? QString::fromUtf8(*found).split(u'\n', Qt::SkipEmptyParts) : QStringList{};
        if (ids.size() != 1)
            return std::nullopt;
        const auto shell = e2e::runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), ids.front()});
        if (!shell)
            return std::nullopt;
        QMap<QString, int> values;
        for (const QString& line : QString::fromUtf8(*shell).split(u'\n', Qt::SkipEmptyParts))
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }

    // 8 points below the selection, or above it, never over it; a few
    // pixels' slack for the editors' rounding.
    static void expectBeside(const QRect& popup, const QRectF& selection, const std::string& log)
    {
        const bool below = std::abs(popup.top() - (selection.bottom() + 8)) <= 4;
        const bool above = std::abs(popup.bottom() + 1 - (selection.top() - 8)) <= 4;
        EXPECT_TRUE(below || above) << "popup (" << popup.x() << "," << popup.y() << " " << popup.width() << "x"
                                    << popup.height() << "), selection (" << selection.x() << "," << selection.y()
                                    << " " << selection.width() << "x" << selection.height() << ")\n" << log;
        EXPECT_FALSE(QRectF(popup).intersects(selection));
    }

    static std::optional<QString> clipboard()
    {
        const auto out = kOnGnome ? e2e::runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                                          QStringLiteral("clipboard")})
                                  : e2e::runTool(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        return out ? std::optional<QString>(QString::fromUtf8(*out)) : std::nullopt;
    }

    static inline std::unique_ptr<WaylandDesktop> desktop_;
    X11Connection connection_;
    X11Windows x11_{connection_};
    test::MessagesServer server_;
    QTemporaryDir files_;
};

TEST_P(RoadOnWayland, TheChordInANativeEditorWritesTheAnswerWhereTheSelectionWas)
{
    // The user's own clipboard, served by wl-copy until something replaces it.
    // GNOME's clipboard is read through Xwayland's, which mutter keeps in step.
    if (kOnGnome) {
        QProcess copy;
        copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        ASSERT_TRUE(copy.waitForStarted());
        copy.write(kUsersClipboard.toUtf8());
        copy.closeWriteChannel();
        ASSERT_TRUE(copy.waitForFinished());
    } else {
        ASSERT_TRUE(e2e::runTool(QStringLiteral("wl-copy"), {kUsersClipboard}));
    }
    ASSERT_TRUE(e2e::spinUntil([] { return clipboard() == kUsersClipboard; }, 5));

    const QString file = files_.filePath(QStringLiteral("lettre.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(kDocument.toUtf8());
    out.close();
    const auto editor = GetParam().start(file);
    ASSERT_TRUE(editor->started());
    // Gedit keeps the file's last line break out of its text.
    std::optional<QString> shown;
    ASSERT_TRUE(e2e::spinUntil(
        [&] {
            shown = text(editor->pid(), QStringLiteral("AXValue"));
            return shown && (*shown == kDocument || *shown + u'\n' == kDocument);
        },
        20))
        << "the editor never showed its document in front: " << shown.value_or(QStringLiteral("(none)")).toStdString();
    const QRect placed(180, 140, 720, 460);
    std::optional<QRectF> frame;
    ASSERT_TRUE(kOnGnome || moveWindowOf(editor->pid(), placed));
    ASSERT_TRUE(kOnGnome || e2e::spinUntil(
        [&] {
            // A fresh list: KWin tells a user's moves, not a script's.
            const auto windows = compositorWindows(kCompositor, x11_);
            e2e::spinFor(0.2);
            for (const CompositorWindow& window : windows->windows()) {
                if (window.pid == editor->pid())
                    frame = window.frame;
            }
            // sway puts its title bar and border above and around the window.
            const QPointF shift = frame ? frame->topLeft() - QPointF(placed.topLeft()) : QPointF();
            return frame && std::abs(shift.x()) <= 8 && shift.y() >= 0 && shift.y() <= 32;
        },
        5))
        << "the editor was not moved: " << (frame ? frame->x() : -1) << "," << (frame ? frame->y() : -1);
    if (kOnKWin) {
        selectSecondLine();
    } else if (const auto composer = composerOf(editor->pid())) {
        // wtype's chords do not reach gedit whole: the selection is made
        // through accessibility, as a person's would read.
        desktop().accessibility.setAttribute(composer->element, QStringLiteral("AXSelectedTextRange"),
                                             AXRange{shown->indexOf(kSelected), kSelected.size()});
    }
    ASSERT_TRUE(e2e::spinUntil([&] { return text(editor->pid(), QStringLiteral("AXSelectedText")) == kSelected; }, 5));
    // GNOME tells no window's place: the selection's is not known on screen.
    const auto selection = kOnGnome ? std::nullopt : selectionOnScreen(editor->pid());
    ASSERT_TRUE(selection || kOnGnome);

    server_.script({{{kAnswer}, 0, std::nullopt}});
    QProcessEnvironment claude;
    claude.insert(QStringLiteral("ANTHROPIC_BASE_URL"), server_.baseUrl());
    claude.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-ant-test"));
    claude.insert(QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1"));
    claude.insert(QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1"));
    // The program tells the desktop by it.
    claude.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    e2e::TarvaneApp app(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_CLI)}, {"insertMode", "replace"}}, claude);
    ASSERT_TRUE(app.start()) << app.errors().toStdString();
    const auto log = [&] { return app.logLines().join(u'\n').toStdString(); };
    if (kOnKWin) {
        ASSERT_TRUE(
            app.logLines().contains(QStringLiteral("démarrage — raccourci Ctrl+Alt+A enregistré, accessibilité=true")))
            << log();
    } else if (!kOnGnome) {
        // What the start-up line tells the user to add to sway's configuration.
        ASSERT_TRUE(e2e::runTool(QStringLiteral("swaymsg"), {QStringLiteral("bindsym Ctrl+Alt+a exec %1 --invoke")
                                                                  .arg(QStringLiteral(TARVANE_BIN))}));
    }

    // The program learns where the windows are from the compositor's first
    // report, which a busy KWin sends a moment after the start.
    e2e::spinFor(1.5);
    if (kOnGnome)
        ASSERT_EQ(app.send({QStringLiteral("--invoke")}), 0); // as GNOME's custom shortcut runs it
    else
        press({kCtrl, kAlt, kA});
    ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("popup : affiché=true clé=true"))) << log();
    EXPECT_FALSE(app.logLines().filter(QRegularExpression(QStringLiteral("^lecture : %1 caractères par accessibilité")
                                                               .arg(kSelected.size()))).isEmpty())
        << log();
    const auto popup = popupOnScreen(app);
    ASSERT_TRUE(popup) << "no popup on screen";
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(*popup)) << "not whole on screen";
    // Beside the selection where the program can know where it is.
    if (selection)
        expectBeside(*popup, *selection, log());

    press({kThree});
    ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("claude : fin (code 0"), 30)) << log();
    ASSERT_FALSE(server_.streamedMessages().isEmpty());
    EXPECT_TRUE(server_.streamedMessages().front().body.contains(kSelected.toUtf8()));
    press({kReturn});
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("insertion : vérification — texte présent"), 10)) << log();

    const QString expected = QString(*shown).replace(kSelected, kAnswer);
    EXPECT_TRUE(e2e::spinUntil([&] { return text(editor->pid(), QStringLiteral("AXValue")) == expected; }, 5))
        << text(editor->pid(), QStringLiteral("AXValue")).value_or(QStringLiteral("(none)")).toStdString();
    e2e::spinFor(1);
    EXPECT_EQ(text(editor->pid(), QStringLiteral("AXValue")).value_or(QString()), expected) << "written once";
    EXPECT_EQ(clipboard().value_or(QStringLiteral("(none)")), kUsersClipboard);
}

INSTANTIATE_TEST_SUITE_P(Editors, RoadOnWayland, ::testing::ValuesIn(kEditors),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvane
