/*
 * Runs Selection::capture on a real desktop session against live programs (mousepad, xclip and a
 * Qt test application), and checks the text, the rectangle, the log and the clipboard that result.
 * The usual path is to bring a window to the front with a known selection, let captureOnce drive
 * one capture through the event loop, and compare. A capture reads either through accessibility,
 * which also yields a rectangle, or by a copy through the clipboard; viaClipboard tells the tests
 * which way was taken. The fixture must redirect the data and configuration directories and Prefs
 * before a test starts its programs.
 */
#include "Harness.h"

#include "model/Log.h"
#include "model/Paths.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "support/AccessibilityBus.h"
#include "support/AppProcess.h"
#include "support/DesktopSuite.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace tarvane::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;

// GTK's selection colour under the default theme, as mousepad paints it.
constexpr QRgb kGtkSelection = qRgb(0x35, 0x84, 0xe4);
const QString kTestApp = QStringLiteral(TARVANE_TESTAPP);
const auto* const kQtEnvironment = addQtTestEnvironment<QApplication>("tarvane_capture_e2e_tests");

// With false the child cannot reach the accessibility bus, so the tests that pass it expect the
// capture to take the copy route.
QProcessEnvironment withAccessibility(bool on)
{
    return qtAppEnvironment(on ? QtAccessibility::on : QtAccessibility::unreachable);
}

// Expects x, y, width and height separated by single spaces, without a leading word: "selection 1
// 2 3 4" would split into five parts and give nullopt. A part that is not a number becomes 0,
// since toInt() is not checked.
std::optional<QRect> parseRect(const std::optional<QString>& line)
{
    if (!line)
        return std::nullopt;
    const QStringList parts = line->split(u' ');
    if (parts.size() != 4)
        return std::nullopt;
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

// The tolerance applies to position and size separately, so the far edges may differ by twice as
// much: with 2, a left edge off by 2 and a width off by 2 still pass with the right edge off by 4.
void expectNear(const QRectF& actual, const QRect& expected, double tolerance)
{
    EXPECT_NEAR(actual.left(), expected.left(), tolerance);
    EXPECT_NEAR(actual.top(), expected.top(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

class CaptureE2E : public DesktopSuite {
public:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        // A skip in the base SetUp returns from that function only, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + u"/config"_s));
        // Tests change a preference by writing to store, which Prefs shares from here on.
        Prefs::useStore(store);
    }

    void TearDown() override
    {
        // The fixture, and dir with it, is destroyed after TearDown, so pending log lines are
        // written while their directory still exists.
        Log::flush();
        Prefs::useStore(nullptr);
    }

    // Top-left coordinates of a captured bottom-left rectangle.
    QRectF onScreen(const QRectF& rect)
    {
        // The flip is made against the first screen: at a height of 1080, a rectangle at y 700
        // that is 20 high has its top at 1080 - 700 - 20 = 360.
        const double height = desktop().screens.screens().front().frame.height();
        return {rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height()};
    }

    QStringList logMessages()
    {
        // Without the flush, the lines of the capture that has just ended could still be missing
        // from the file.
        Log::flush();
        QFile file(Paths::support() + u"/debug.log"_s);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList messages;
        // The 14 characters cut from each line are the time stamp, in the form "12:34:56.789"
        // followed by two spaces.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            messages << line.mid(14);
        return messages;
    }

    // Replaces a file of the same name, so table cases can reuse one. The file is closed when the
    // function returns, so the content is written out before a program is given the path.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Mousepad on a file, in front, with its own settings.
    std::unique_ptr<AppProcess> openInMousepad(const QString& path)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"mousepad-config"_s));
        // The window is looked up by this process's pid, so mousepad must open the file itself and
        // not hand it to an instance that is already running; --disable-server sees to that.
        auto mousepad = std::make_unique<AppProcess>(u"mousepad"_s, QStringList{u"--disable-server"_s, path}, environment);
        EXPECT_TRUE(activateWindowOf(mousepad->pid(), 20));
        return mousepad;
    }

    // The test application with `word` selected in its text field, in front.
    std::unique_ptr<AppProcess> openTestApp(const QString& text, const QString& word, bool accessible,
                                            std::optional<QRect>* drawnAt = nullptr)
    {
        auto app = std::make_unique<AppProcess>(
            kTestApp, QStringList{u"--text"_s, text, u"--select"_s, word, u"--geometry"_s, u"200,150,600,400"_s},
            withAccessibility(accessible));
        // The application reports where it drew the selection, in top-left coordinates, which is
        // why callers compare it with onScreen(). drawnAt becomes nullopt when the line is missing
        // or does not parse.
        const std::optional<QRect> selection = parseRect(app->waitForLine(u"selection "_s));
        if (drawnAt)
            *drawnAt = selection;
        EXPECT_TRUE(app->waitForLine(u"ready "_s));
        EXPECT_TRUE(activateWindowOf(app->pid()));
        return app;
    }

    // The placeholder keeps a failed read apart from a clipboard that holds empty content.
    QByteArray clipboardAs(const QString& type)
    {
        return runTool(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, type, u"-o"_s}).value_or("<unreadable>");
    }

    QTemporaryDir dir;
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();

};

TEST_F(CaptureE2E, MousepadSelectionIsReadThroughAccessibilityWhereItIsDrawn)
{
    auto mousepad = openInMousepad(writeFile(u"lettre.txt"_s, "Bonjour le monde\nDeuxième ligne\n"));
    // The keys go to the start of the second line and select its first word. "Deuxième" has 8
    // characters but 9 bytes in UTF-8, so the log line checked below counts characters.
    runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+Home"_s, u"Down"_s, u"shift+ctrl+Right"_s});
    spinFor(0.3);
    // Taken after the keys have settled; an equal count at the end shows that reading through
    // accessibility left the clipboard alone.
    const auto changeCount = desktop().pasteboard.changeCount();

    const Captured captured = captureOnce(desktop());

    ASSERT_EQ(captured.calls, 1);
    ASSERT_TRUE(captured.capture);
    EXPECT_EQ(captured.capture->text, u"Deuxième"_s);
    EXPECT_FALSE(captured.capture->viaClipboard);
    ASSERT_TRUE(captured.capture->sourceApp);
    EXPECT_EQ(captured.capture->sourceApp->pid, mousepad->pid());
    EXPECT_EQ(desktop().pasteboard.changeCount(), changeCount);
    // Comparing the whole list also rules out other log lines, such as one about a copy.
    EXPECT_EQ(logMessages(), QStringList{u"lecture : 8 caractères par accessibilité (%1)"_s.arg(
                                 captured.capture->sourceApp->localizedName)});
    ASSERT_TRUE(captured.capture->rect);
    // The painted selection serves as an independent measure of the rectangle. It works as long as
    // nothing else on the screen has this colour, since one stray pixel would widen the box.
    const std::optional<QRect> drawn = boxOfColour(screenshot(u"/tmp/capture-e2e-mousepad.png"_s), kGtkSelection);
    ASSERT_TRUE(drawn);
    expectNear(onScreen(*captured.capture->rect), *drawn, 2);
}

TEST_F(CaptureE2E, QtSelectionIsReadThroughAccessibilityWhereItIsDrawn)
{
    std::optional<QRect> drawn;
    auto app = openTestApp(u"Bonjour le monde"_s, u"monde"_s, true, &drawn);
    ASSERT_TRUE(drawn);

    const Captured captured = captureOnce(desktop());

    ASSERT_EQ(captured.calls, 1);
    ASSERT_TRUE(captured.capture);
    EXPECT_EQ(captured.capture->text, u"monde"_s);
    EXPECT_FALSE(captured.capture->viaClipboard);
    ASSERT_TRUE(captured.capture->rect);
    expectNear(onScreen(*captured.capture->rect), *drawn, 3);
}

TEST_F(CaptureE2E, QtProgramOffTheBusIsReadByCopyAndTheForeignClipboardComesBack)
{
    AppProcess owner(kTestApp, {u"--own-clipboard"_s, u"--geometry"_s, u"900,600,300,200"_s}, withAccessibility(false));
    ASSERT_TRUE(owner.waitForLine(u"clipboard-owned"_s));
    const QStringList types = {u"image/png"_s, u"text/html"_s, u"UTF8_STRING"_s, u"text/plain"_s};
    std::vector<QByteArray> before;
    for (const QString& type : types)
        before.push_back(clipboardAs(type));
    // Two failed reads would give the same placeholder and compare equal at the end, so the owner
    // must be seen serving a real image first.
    ASSERT_TRUE(before[0].startsWith("\x89PNG"));

    auto app = openTestApp(u"Salut la compagnie"_s, u"compagnie"_s, false);
    const Captured captured = captureOnce(desktop());

    ASSERT_EQ(captured.calls, 1);
    ASSERT_TRUE(captured.capture);
    EXPECT_EQ(captured.capture->text, u"compagnie"_s);
    EXPECT_TRUE(captured.capture->viaClipboard);
    // A copy yields text only, so there is no rectangle to report.
    EXPECT_FALSE(captured.capture->rect);
    for (qsizetype i = 0; i < types.size(); ++i)
        EXPECT_EQ(clipboardAs(types[i]), before[std::size_t(i)]) << types[i].toStdString();
}

// The user's clipboard, held by a real owner, around a copy read from the
// test application off the bus: what the clipboard holds in the end is the
// owner's content, byte for byte, whatever the owner does.
TEST_F(CaptureE2E, CopyReadLeavesTheOwnersContentByteForByte)
{
    // Neither byte can occur in UTF-8. Decoding them to a QString and encoding again would change
    // them, so getting them back intact shows that the content was kept as raw bytes.
    const QByteArray invalidUtf8("\xff\xfe", 2);
    const QByteArray accented = u"Déjà copié — é"_s.toUtf8();
    struct Case {
        const char* name;
        // Puts the user's content on the clipboard; the owner lives as long as the result.
        std::function<std::shared_ptr<void>(CaptureE2E&)> own;
        // type → the bytes it must give after the capture
        std::map<QString, QByteArray> after;
        // nullopt means that the capture must end without text.
        std::optional<QString> captured;
        // Left empty when the case makes no claim about the log.
        QString logLine;
        int copyDelayMs = 0;
        // Needs an owner that really is an AppProcess, because the loop casts the result of own to
        // that type.
        bool stopOwner = false;
        // A type that the owner lists before the capture and that must no longer be listed
        // afterwards.
        QString absentType = {};
    };
    // Builds the function that takes the clipboard. In the foreground, -quiet keeps xclip as a
    // child process that can be stopped and resumed; otherwise xclip goes on serving in the
    // background and there is no process to hold, hence nullptr. The inner lambda copies its
    // captures because it outlives this call.
    auto xclip = [](const QByteArray& bytes, std::optional<QString> target, bool foreground) {
        return [=](CaptureE2E& t) -> std::shared_ptr<void> {
            QStringList arguments{u"-selection"_s, u"clipboard"_s, u"-i"_s, t.writeFile(u"owned"_s, bytes)};
            if (target)
                arguments << u"-t"_s << *target;
            if (foreground)
                return std::make_shared<AppProcess>(u"xclip"_s, arguments << u"-quiet"_s);
            EXPECT_TRUE(runTool(u"xclip"_s, arguments));
            return nullptr;
        };
    };
    // Fields left out at the end of a row keep their defaults. The row ending in 0, true pauses
    // the owner; the one ending in 1500 makes the application answer the copy after 1.5 s, when
    // the capture has already given up.
    const Case cases[] = {
        {"xclip's text/plain with invalid UTF-8", xclip(invalidUtf8, u"text/plain"_s, false),
         {{u"text/plain"_s, invalidUtf8}, {u"UTF8_STRING"_s, invalidUtf8}}, u"compagnie"_s, {}},
        {"xclip's UTF8_STRING with invalid UTF-8", xclip(invalidUtf8, std::nullopt, false),
         {{u"UTF8_STRING"_s, invalidUtf8}, {u"text/plain"_s, invalidUtf8}}, u"compagnie"_s, {}},
        {"a paused xclip is neither copied over nor cleared", xclip(accented, std::nullopt, true),
         {{u"UTF8_STRING"_s, accented}}, std::nullopt, u"lecture : presse-papiers illisible, pas de copie"_s, 0,
         true},
        {"a copy landing after the deadline is put back", xclip(accented, std::nullopt, false),
         {{u"UTF8_STRING"_s, accented}, {u"text/plain"_s, accented}}, std::nullopt,
         u"lecture : copie arrivée en retard, presse-papiers remis"_s, 1500},
        {"mousepad's text keeps its accents",
         [&](CaptureE2E& t) -> std::shared_ptr<void> {
             auto mousepad = t.openInMousepad(t.writeFile(u"copie.txt"_s, accented));
             runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s, u"ctrl+c"_s});
             // The copy happens in mousepad's own time, so the case waits until the clipboard
             // really serves the text.
             EXPECT_TRUE(spinUntil([&] { return t.clipboardAs(u"UTF8_STRING"_s) == accented; }, 5));
             return std::shared_ptr<AppProcess>(std::move(mousepad));
         },
         {{u"UTF8_STRING"_s, accented}}, u"compagnie"_s, {}},
        {"a type the owner refuses is left out",
         [](CaptureE2E&) -> std::shared_ptr<void> {
             auto owner = std::make_shared<AppProcess>(kTestApp, QStringList{u"--own-clipboard"_s, u"--refuse-type"_s,
                                                                             u"image/jpeg"_s, u"--geometry"_s,
                                                                             u"900,600,300,200"_s},
                                                       withAccessibility(false));
             EXPECT_TRUE(owner->waitForLine(u"clipboard-owned"_s));
             return owner;
         },
         {{u"text/html"_s, "<p>Bonjour <b>le monde</b></p>"}}, u"compagnie"_s, {}, 0, false, u"image/jpeg"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one log, so only lines after this position count for the current case.
        const qsizetype logged = logMessages().size();
        std::shared_ptr<void> owner = c.own(*this);
        // Owners take the clipboard asynchronously. Starting before the content is served would
        // make the comparison at the end meaningless.
        for (const auto& [type, bytes] : c.after)
            ASSERT_TRUE(spinUntil([&] { return clipboardAs(type) == bytes; }, 5)) << qPrintable(type);
        if (!c.absentType.isEmpty())
            ASSERT_TRUE(clipboardAs(u"TARGETS"_s).contains(c.absentType.toLatin1()));
        QStringList arguments{u"--text"_s, u"Salut la compagnie"_s, u"--select"_s, u"compagnie"_s};
        if (c.copyDelayMs)
            arguments << u"--copy-delay"_s << QString::number(c.copyDelayMs);
        AppProcess app(kTestApp, arguments << u"--geometry"_s << u"200,150,600,400"_s, withAccessibility(false));
        ASSERT_TRUE(app.waitForLine(u"ready "_s));
        ASSERT_TRUE(activateWindowOf(app.pid()));
        // Stopped only now, because the checks above need the owner to answer.
        if (c.stopOwner)
            static_cast<AppProcess*>(owner.get())->stop();

        const Captured captured = captureOnce(desktop());
        // The capture ends before the delayed copy arrives, so the case waits for that copy and
        // then leaves half a second for the clipboard to be put back.
        if (c.copyDelayMs)
            EXPECT_TRUE(app.waitForLine(u"copied"_s));
        spinFor(0.5);
        // The owner has to run again before clipboardAs can read from it.
        if (c.stopOwner)
            static_cast<AppProcess*>(owner.get())->resume();

        ASSERT_EQ(captured.calls, 1);
        EXPECT_EQ(captured.capture ? std::optional(captured.capture->text) : std::nullopt, c.captured);
        // Hexadecimal keeps bytes that are not valid text readable in a failure message.
        for (const auto& [type, bytes] : c.after)
            EXPECT_EQ(clipboardAs(type).toHex(' ').toStdString(), bytes.toHex(' ').toStdString()) << qPrintable(type);
        if (!c.absentType.isEmpty())
            EXPECT_FALSE(clipboardAs(u"TARGETS"_s).contains(c.absentType.toLatin1()));
        if (!c.logLine.isEmpty())
            EXPECT_TRUE(logMessages().mid(logged).contains(c.logLine)) << qPrintable(logMessages().join(u'\n'));
        // Leave an empty clipboard to the next case.
        desktop().pasteboard.clear();
        spinFor(0.2);
    }
}

TEST_F(CaptureE2E, CopyReadWorksOnAFrenchLayout)
{
    ASSERT_TRUE(runTool(u"setxkbmap"_s, {u"fr"_s}));
    // A destructor restores the layout even when an ASSERT leaves the test early; otherwise later
    // tests would run on the French one.
    struct BackToUs {
        ~BackToUs() { runTool(u"setxkbmap"_s, {u"us"_s}); }
    } backToUs;
    spinFor(0.3);
    // The application is reachable through accessibility here, so it is this preference that
    // forces the copy.
    store->setValue(u"forceClipboardCapture"_s, true);
    auto app = openTestApp(u"Avec un clavier azerty"_s, u"azerty"_s, true);

    const Captured captured = captureOnce(desktop());

    ASSERT_TRUE(captured.capture);
    EXPECT_EQ(captured.capture->text, u"azerty"_s);
    EXPECT_TRUE(captured.capture->viaClipboard);
}

TEST_F(CaptureE2E, CopyReadWaitsUntilTheShortcutsModifiersAreReleased)
{
    store->setValue(u"forceClipboardCapture"_s, true);
    auto app = openTestApp(u"Encore tenu"_s, u"tenu"_s, false);
    // The user still holds Ctrl+Alt of the shortcut and lets go 0.2 s later.
    ASSERT_TRUE(runTool(u"xdotool"_s, {u"keydown"_s, u"ctrl+alt"_s}));
    QProcess release;
    // The timer fires inside the event loop that captureOnce spins, so the keys are released while
    // the capture is already under way.
    QTimer::singleShot(200, [&] { release.start(u"xdotool"_s, {u"keyup"_s, u"ctrl+alt"_s}); });

    const Captured captured = captureOnce(desktop());
    release.waitForFinished(2000);

    ASSERT_TRUE(captured.capture);
    EXPECT_EQ(captured.capture->text, u"tenu"_s);
    // The bound stays below 0.2 s because the timer starts slightly before the capture's clock.
    EXPECT_GE(captured.seconds, 0.15);
}

TEST_F(CaptureE2E, StoppedApplicationDoesNotHoldCaptureBeyondItsTimeouts)
{
    auto app = openTestApp(u"Un programme arrêté"_s, u"arrêté"_s, true);
    app->stop();

    // The limit is far above the 6 s allowed below, so a slow capture is still measured and not
    // just seen as never ending.
    const Captured captured = captureOnce(desktop(), 30);

    // A hang would keep the completion away for good; time-outs and the copy
    // deadline bound it to a few seconds.
    ASSERT_EQ(captured.calls, 1);
    EXPECT_FALSE(captured.capture);
    EXPECT_LT(captured.seconds, 6.0);
    std::printf("stopped application: capture ended after %.2f s\n", captured.seconds);
    app->resume();
}

} // namespace
} // namespace tarvane::e2e
