#include "platform/atspi/AtspiAccessibility.h"
#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/SwayWindows.h"
#include "platform/wayland/WaylandDesktop.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/wayland/WaylandTerminals.h"
#include "platform/wayland/WaylandWindowFocus.h"
#include "platform/wayland/WaylandWorkspace.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowFocus.h"
#include "platform/x11/X11Windows.h"
#include "popup/PopupPanel.h"
#include "support/AppProcess.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QLabel>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

// Built once per compositor; each build runs only on its own desktop.
namespace tarvane {
namespace {

Compositor wanted()
{
    const QLatin1String name(TARVANE_TEST_COMPOSITOR);
    return name == QLatin1String("kwin") ? Compositor::kwin
           : name == QLatin1String("sway") ? Compositor::sway
                                           : Compositor::gnome;
}

// What the program makes of a Wayland session, for these tests alone.
struct Parts {
    X11Connection connection;
    X11Windows x11{connection};
    AtspiAccessibility accessibility;
    std::unique_ptr<CompositorWindows> windows = compositorWindows(wanted(), x11);
    WaylandWorkspace workspace{*windows, accessibility};
    WaylandTerminals terminals{*windows, accessibility};
    X11WindowFocus x11Focus{connection};
    WaylandWindowFocus focus{x11Focus, dynamic_cast<SwayWindows*>(windows.get())};
};

// The whole screen as the compositor draws it: grim on sway, KWin's
// ScreenShot2 (the test desktop lets anyone ask).
QImage waylandScreenshot()
{
    if (wanted() == Compositor::sway) {
        const auto png = e2e::runTool(QStringLiteral("grim"), {QStringLiteral("-")});
        return png ? QImage::fromData(*png, "PNG") : QImage();
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    // KWin may write before it replies: the pipe is drained meanwhile.
    QByteArray data;
    std::thread reader([&data, in = fds[0]] {
        char chunk[65536];
        for (ssize_t got; (got = ::read(in, chunk, sizeof chunk)) > 0;)
            data.append(chunk, got);
    });
    // Our copies of the write end go with the message, so the reader sees
    // the end of the data once KWin closes its own.
    const QDBusMessage reply = [&fds] {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"),
                                                           QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                                           QStringLiteral("org.kde.KWin.ScreenShot2"),
                                                           QStringLiteral("CaptureActiveScreen"));
        call.setArguments({QVariantMap{{QStringLiteral("native-resolution"), true}},
                           QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))});
        ::close(fds[1]);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }();
    reader.join();
    ::close(fds[0]);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariantMap meta = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    const int width = meta.value(QStringLiteral("width")).toInt(), height = meta.value(QStringLiteral("height")).toInt();
    const int stride = meta.value(QStringLiteral("stride")).toInt();
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height)
        return {};
    return QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, stride,
                  static_cast<QImage::Format>(meta.value(QStringLiteral("format")).toInt()))
        .copy();
}

// The box of selection-blue pixels (GTK's and Qt's highlight) near `around`;
// close, since a window's decoration may be of the same blue.
std::optional<QRect> highlightNear(const QImage& shot, const QRect& around, int margin = 8)
{
    const QRect area = around.adjusted(-margin, -margin, margin, margin).intersected(shot.rect());
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 110 && c.green() > 90 && c.green() < 190)
                found |= QRect(x, y, 1, 1);
        }
    }
    return found.isNull() ? std::nullopt : std::optional<QRect>(found);
}

class WaylandWindows : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        const auto session = WaylandSession::detect(QProcessEnvironment::systemEnvironment());
        if (session && session->compositor == wanted() && session->xwayland && qApp)
            parts_ = std::make_unique<Parts>();
    }
    static void TearDownTestSuite() { parts_.reset(); }

    void SetUp() override
    {
        if (!parts_)
            GTEST_SKIP() << "needs headless " TARVANE_TEST_COMPOSITOR " (TARVANE_WAYLAND=" TARVANE_TEST_COMPOSITOR
                            " scripts/wayland-desktop.sh run -- ...)";
    }

    static QProcessEnvironment native()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        return environment;
    }

    std::unique_ptr<e2e::AppProcess> startGedit()
    {
        const QString file = dir_.filePath(QStringLiteral("notes-%1.txt").arg(++files_));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Une ligne de texte.\n");
        out.close();
        return std::make_unique<e2e::AppProcess>(QStringLiteral("gedit"),
                                                 QStringList{QStringLiteral("--new-window"), file}, native());
    }

    std::unique_ptr<e2e::AppProcess> startQt(const QString& title)
    {
        return std::make_unique<e2e::AppProcess>(
            QStringLiteral(TARVANE_TESTAPP),
            QStringList{QStringLiteral("--title"), title, QStringLiteral("--text"), QStringLiteral("Un texte"),
                        QStringLiteral("--select"), QStringLiteral("texte")},
            native());
    }

    // The application's active frame as the accessibility bus (not the
    // compositor) shows it.
    static std::optional<AccessibleFrame> activeFrame(std::int64_t pid)
    {
        Accessibility& ax = parts_->accessibility;
        const auto frame = axGet<AXElement>(ax, ax.application(pid), QStringLiteral("AXFocusedWindow"));
        if (!frame || frame->isNull())
            return std::nullopt;
        const auto extents = axGet<QRectF>(ax, *frame, QStringLiteral("AXFrame"));
        if (!extents)
            return std::nullopt;
        return AccessibleFrame{pid, axGet<QString>(ax, *frame, QStringLiteral("AXTitle")).value_or(QString()),
                               extents->size(), std::nullopt};
    }

    static bool inFront(std::int64_t pid)
    {
        const auto front = parts_->workspace.frontmostApplication();
        return front && front->pid == pid;
    }

    // Started, its frame active on the bus (it has the keyboard) and named
    // in front.
    static void waitForFront(const e2e::AppProcess& app)
    {
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(e2e::spinUntil([&] { return activeFrame(app.pid()).has_value(); }, 20)) << "never active";
        ASSERT_TRUE(e2e::spinUntil([&] { return inFront(app.pid()); }, 10)) << "never named in front";
    }

    // The frame's content offset, as the accessibility side reads it: the
    // top-left of its visible children's extents.
    static std::optional<QPointF> contentOffset(const AXElement& frame)
    {
        Accessibility& ax = parts_->accessibility;
        const auto extents = axGet<QRectF>(ax, frame, QStringLiteral("AXFrame"));
        const auto children = axGet<std::vector<AXElement>>(ax, frame, QStringLiteral("AXChildren"));
        if (!extents || !children)
            return std::nullopt;
        QRectF content;
        for (const AXElement& child : *children) {
            const auto box = axGet<QRectF>(ax, child, QStringLiteral("AXFrame"));
            if (box && box->x() > -1e6 && box->y() > -1e6 && !box->isEmpty())
                content |= *box;
        }
        return content.isNull() ? std::nullopt : std::optional<QPointF>(content.topLeft() - extents->topLeft());
    }

    // The selection (the app's own, else one made now) is drawn on screen
    // where its accessible bounds, from the compositor's origin, say.
    static void expectSelectionDrawnWhereTold(const e2e::AppProcess& app, bool selects)
    {
        Accessibility& ax = parts_->accessibility;
        std::optional<AXElement> text;
        ASSERT_TRUE(e2e::spinUntil(
            [&] {
                text = axGet<AXElement>(ax, ax.application(app.pid()), QStringLiteral("AXFocusedUIElement"));
                return text && !text->isNull();
            },
            10));
        AXRange word;
        e2e::spinUntil(
            [&] {
                word = axGet<AXRange>(ax, *text, QStringLiteral("AXSelectedTextRange")).value_or(AXRange{});
                return word.length > 0;
            },
            selects ? 5 : 0);
        if (word.length == 0) {
            word = AXRange{4, 5};
            ASSERT_TRUE(ax.setAttribute(*text, QStringLiteral("AXSelectedTextRange"), word));
        }
        e2e::spinFor(0.5);
        const auto bounds = ax.parameterizedAttribute(*text, QStringLiteral("AXBoundsForRange"), word);
        ASSERT_TRUE(bounds && std::holds_alternative<QRectF>(*bounds));
        auto frame = activeFrame(app.pid());
        ASSERT_TRUE(frame);
        const auto element = axGet<AXElement>(ax, ax.application(app.pid()), QStringLiteral("AXFocusedWindow"));
        ASSERT_TRUE(element);
        frame->contentOffset = contentOffset(*element);
        const auto origin = parts_->windows->originOf(*frame);
        ASSERT_TRUE(origin);
        const QRect expected = std::get<QRectF>(*bounds).translated(*origin).toRect();

        const QImage shot = waylandScreenshot();
        ASSERT_FALSE(shot.isNull());
        const auto drawn = highlightNear(shot, expected);
        ASSERT_TRUE(drawn) << "nothing drawn near " << expected.x() << "," << expected.y();
        // Qt 6.4 reports its ranges 4 px too high, whatever the platform.
        EXPECT_LE(std::abs(drawn->x() - expected.x()), 4) << drawn->x() << " for " << expected.x();
        EXPECT_LE(std::abs(drawn->y() - expected.y()), 5) << drawn->y() << " for " << expected.y();
    }

    static inline std::unique_ptr<Parts> parts_;
    QTemporaryDir dir_;
    int files_ = 0;
};

// One suite name per compositor, so that each build's tests have names of
// their own.
using TARVANE_TEST_SUITE = WaylandWindows;

const struct App {
    const char* name;
    // Whether it starts with a word selected.
    bool selects;
    std::function<std::unique_ptr<e2e::AppProcess>(WaylandWindows&)> start;
} kApps[] = {
    {"gedit", false, [](WaylandWindows& self) { return self.startGedit(); }},
    {"Qt", true, [](WaylandWindows& self) { return self.startQt(QStringLiteral("Essai Wayland")); }},
};

TEST_F(TARVANE_TEST_SUITE, TheNativeApplicationInFrontIsNamedWithItsPidAndWindow)
{
    for (const App& a : kApps) {
        SCOPED_TRACE(a.name);
        const auto app = a.start(*this);
        waitForFront(*app);
        const RunningApp front = *parts_->workspace.frontmostApplication();
        EXPECT_FALSE(front.localizedName.isEmpty());
        EXPECT_TRUE(parts_->workspace.isOpen(front));
        if (!parts_->windows->knowsWindows()) {
            // GNOME: accessibility names it, without a window.
            EXPECT_EQ(front.window, 0u);
            EXPECT_EQ(parts_->windows->originOf(*activeFrame(app->pid())), std::nullopt);
            continue;
        }
        EXPECT_NE(front.window, 0u);
        const auto active = parts_->windows->active();
        ASSERT_TRUE(active);
        EXPECT_EQ(active->pid, app->pid());
        EXPECT_EQ(active->id, front.window);
    }
}

// The window the compositor names holds exactly what the application's
// accessibility draws: its surface is the size of the frame, on screen.
TEST_F(TARVANE_TEST_SUITE, TheCompositorsWindowIsTheOneTheAccessibleFrameIsDrawnIn)
{
    if (!parts_->windows->knowsWindows())
        GTEST_SKIP() << "this compositor tells no window's place";
    for (const App& a : kApps) {
        SCOPED_TRACE(a.name);
        const auto app = a.start(*this);
        waitForFront(*app);
        std::optional<CompositorWindow> window;
        std::optional<AccessibleFrame> frame;
        // Until the compositor is done laying it out and the client drew at
        // that size.
        const bool matched = e2e::spinUntil(
            [&] {
                frame = activeFrame(app->pid());
                const auto windows = parts_->windows->windows();
                window = frame ? windowShowing(windows, *frame) : std::nullopt;
                return window && (window->surfaceSize == frame->size || window->shadowUntold);
            },
            10);
        ASSERT_TRUE(window);
        EXPECT_TRUE(matched) << "surface " << window->surfaceSize.width() << "x" << window->surfaceSize.height()
                             << ", frame " << frame->size.width() << "x" << frame->size.height();
        EXPECT_EQ(window->pid, app->pid());
        EXPECT_FALSE(window->xwayland);
        const QRectF screen(0, 0, 1280, 1024);
        const auto origin = parts_->windows->originOf(*frame);
        ASSERT_TRUE(origin);
        EXPECT_TRUE(screen.contains(*origin)) << origin->x() << "," << origin->y();
        EXPECT_TRUE(screen.intersects(window->frame));
        // A Wayland window's frame is drawn where its accessible content is.
        EXPECT_TRUE(QRectF(*origin, frame->size).intersects(window->frame));
    }
}

// Where the application draws its selection on screen is where its
// accessible bounds say, counted from the origin the compositor's window
// gives.
TEST_F(TARVANE_TEST_SUITE, AccessibleCoordinatesStartAtTheOriginOnScreen)
{
    if (!parts_->windows->knowsWindows())
        GTEST_SKIP() << "this compositor tells no window's place";
    for (const App& a : kApps) {
        SCOPED_TRACE(a.name);
        const auto app = a.start(*this);
        waitForFront(*app);
        expectSelectionDrawnWhereTold(*app, a.selects);
    }
}

// Floating, gedit draws its shadow around what sway calls the window; the
// frame's content shows where the window starts.
TEST_F(TARVANE_TEST_SUITE, AFloatingGeditsShadowIsLeftOut)
{
    if (wanted() != Compositor::sway)
        GTEST_SKIP() << "sway only";
    const auto gedit = startGedit();
    waitForFront(*gedit);
    ASSERT_TRUE(e2e::runTool(QStringLiteral("swaymsg"),
                             {QStringLiteral("[pid=%1] floating enable").arg(gedit->pid())}));
    e2e::spinFor(0.7);
    const auto window = parts_->windows->active();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->shadowUntold);
    expectSelectionDrawnWhereTold(*gedit, false);
}

// xterm (on Xwayland) shows no terminal role: only its window's class,
// which the compositor tells, says it pastes PRIMARY with Shift+Insert.
TEST_F(TARVANE_TEST_SUITE, TheTerminalInFrontIsKnownByItsWindow)
{
    const struct {
        const char* name;
        std::function<std::unique_ptr<e2e::AppProcess>(WaylandWindows&)> start;
        std::optional<TerminalPaste> paste;
    } cases[] = {
        {"xterm",
         [](WaylandWindows&) {
             return std::make_unique<e2e::AppProcess>(QStringLiteral("xterm"), QStringList{QStringLiteral("-T"), QStringLiteral("Terminal X")},
                                                      native());
         },
         TerminalPaste::shiftInsert},
        {"gedit", [](WaylandWindows& self) { return self.startGedit(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto app = c.start(*this);
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(e2e::spinUntil([&] { return inFront(app->pid()); }, 20)) << "never named in front";
        EXPECT_EQ(parts_->terminals.activeTerminal(), c.paste);
    }
}

TEST_F(TARVANE_TEST_SUITE, ABackgroundApplicationComesToTheFront)
{
    if (!parts_->windows->knowsWindows())
        GTEST_SKIP() << "this compositor activates no Wayland window for others";
    const auto gedit = startGedit();
    waitForFront(*gedit);
    const RunningApp geditApp = *parts_->workspace.frontmostApplication();
    const auto qt = startQt(QStringLiteral("Par-dessus"));
    waitForFront(*qt);
    ASSERT_FALSE(activeFrame(gedit->pid()));

    ASSERT_TRUE(parts_->workspace.activate(geditApp));
    // The application itself says it has the keyboard again.
    EXPECT_TRUE(e2e::spinUntil([&] { return activeFrame(gedit->pid()).has_value(); }, 10));
    EXPECT_TRUE(e2e::spinUntil([&] { return inFront(gedit->pid()); }, 10));
    EXPECT_FALSE(activeFrame(qt->pid()));
}

// Where the X server has the window, as xwininfo reads it.
std::optional<QPoint> xPosition(WId window)
{
    const auto out = e2e::runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    if (!out)
        return std::nullopt;
    int x = -1, y = -1;
    for (const QByteArray& line : out->split('\n')) {
        if (line.contains("Absolute upper-left X:"))
            x = line.split(':').last().trimmed().toInt();
        if (line.contains("Absolute upper-left Y:"))
            y = line.split(':').last().trimmed().toInt();
    }
    return QPoint(x, y);
}

// The popup's kind of window: an Xwayland frameless tool window, placed by
// the program, kept out of the taskbar.
TEST_F(TARVANE_TEST_SUITE, OurToolWindowLandsWhereItWasPut)
{
    const auto gedit = startGedit();
    waitForFront(*gedit);
    QWidget popup(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    popup.resize(300, 80);
    popup.move(700, 300);
    parts_->focus.keepOutOfTaskbar(popup.winId());
    parts_->focus.prepareToTakeFocus(popup.winId());
    popup.show();
    popup.activateWindow();
    parts_->focus.requestFocus(popup.winId());

    const auto at = [&popup] { return xPosition(popup.winId()); };
    e2e::spinFor(0.5);
    EXPECT_TRUE(e2e::spinUntil([&] { return at() == QPoint(700, 300); }, 5))
        << at().value_or(QPoint(-1, -1)).x() << "," << at().value_or(QPoint(-1, -1)).y();

    // It grows, as the popup does with its answer: it stays put.
    popup.resize(300, 200);
    e2e::spinFor(0.5);
    EXPECT_TRUE(e2e::spinUntil([&] { return at() == QPoint(700, 300); }, 5))
        << at().value_or(QPoint(-1, -1)).x() << "," << at().value_or(QPoint(-1, -1)).y();
}

} // namespace
} // namespace tarvane


namespace tarvane {
namespace {

// The popup's own window, growing with its answer: it stays where the
// program put it, and nothing the compositor does counts as the user's move.
TEST_F(TARVANE_TEST_SUITE, ThePopupsPanelStaysWhereItWasPutAsItGrows)
{
    const auto gedit = startGedit();
    waitForFront(*gedit);
    auto* content = new QLabel(QStringLiteral("Réponse"));
    content->setFixedSize(300, 80);
    PopupPanel panel(content, false, parts_->focus.isCompositing());
    panel.setPlacer([](const QSize&) { return QPoint(700, 300); });
    panel.fitContent();
    bool movedByUser = false;
    QObject::connect(&panel, &PopupPanel::movedByUser, [&movedByUser] { movedByUser = true; });
    parts_->focus.keepOutOfTaskbar(panel.winId());
    parts_->focus.prepareToTakeFocus(panel.winId());
    panel.show();
    panel.raise();
    panel.activateWindow();
    parts_->focus.requestFocus(panel.winId());
    const auto at = [&panel] { return xPosition(panel.winId()); };
    e2e::spinFor(0.6);
    EXPECT_TRUE(e2e::spinUntil([&] { return at() == QPoint(700, 300); }, 5));

    content->setFixedSize(300, 260);
    panel.fitContent();
    e2e::spinFor(0.6);
    EXPECT_TRUE(e2e::spinUntil([&] { return at() == QPoint(700, 300); }, 5))
        << at().value_or(QPoint(-1, -1)).x() << "," << at().value_or(QPoint(-1, -1)).y();
    EXPECT_FALSE(movedByUser);
}

} // namespace
} // namespace tarvane

int main(int argc, char** argv)
{
    // The program's own windows are on Xwayland.
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        app = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
