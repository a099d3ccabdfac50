// The Wayland side's keys and selections on a headless compositor
// (scripts/wayland-desktop.sh), against a native gedit: the synthetic copy
// and paste through the compositor's own route, the clipboard and PRIMARY
// read without focus, the user's clipboard put back byte for byte, and
// readers that misbehave.
#include "platform/wayland/KWinFakeInput.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDesktop.h"
#include "platform/wayland/WaylandSession.h"
#include "support/AppProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace tarvane;
using namespace tarvane::e2e;

namespace {

const QString kCompositor = QStringLiteral(TARVANE_COMPOSITOR);
const QString kGeditText = QStringLiteral("Bonjour le monde depuis gedit, en Wayland.");

// The program's windows live on Xwayland, as the program's do.
const bool kOnXwayland = qputenv("QT_QPA_PLATFORM", "xcb");
const auto* const kQtEnvironment = addQtTestEnvironment<QGuiApplication>("wayland-tests");

Compositor expected()
{
    if (kCompositor == QLatin1String("kwin"))
        return Compositor::kwin;
    if (kCompositor == QLatin1String("sway"))
        return Compositor::sway;
    return Compositor::gnome;
}

// KWin gives fake input to the binary a desktop file names: this test's.
void allowFakeInput()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/org.tarvane.WaylandTests.desktop"));
    if (file.exists() || !file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Tarvane Wayland tests\nExec=%1\n"
                              "NoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
                   .arg(QCoreApplication::applicationFilePath())
                   .toUtf8());
}

bool fakeInputOffered(const QString& display)
{
    return spinUntil([&] { return KWinFakeInput::offered(WaylandConnection(display)); }, 10);
}

class WaylandInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session_ = WaylandSession::detect(QProcessEnvironment::systemEnvironment());
        if (!haveDisplay() || !session_ || session_->compositor != expected())
            return;
        if (session_->compositor == Compositor::kwin) {
            allowFakeInput();
            fakeInputOffered(session_->display);
        }
        WaylandConnection probe(session_->display);
        seatKeyboard_ = probe.seat() && probe.roundTrip() && probe.seatHasKeyboard() == true;
        wayland_ = std::make_unique<WaylandDesktop>(*session_);
    }
    static void TearDownTestSuite()
    {
        gedit_.reset();
        wayland_.reset();
    }

    void SetUp() override
    {
        if (!wayland_)
            GTEST_SKIP() << "needs the headless " << kCompositor.toStdString()
                         << " desktop (TARVANE_WAYLAND=" << kCompositor.toStdString()
                         << " scripts/wayland-desktop.sh run -- ...)";
        // GTK takes activation from the keyboard's focus; mutter's seat has a
        // keyboard only during a burst of our keys.
        if (session_->compositor == Compositor::gnome && !seatKeyboard_)
            GTEST_SKIP() << "gedit needs a keyboard on mutter's seat (TARVANE_WAYLAND_KEYBOARD=0 leaves it without)";
        ASSERT_TRUE(ax().isTrusted(true));
        ASSERT_TRUE(startGedit());
        ASSERT_TRUE(ax().setAttribute(*area_, QStringLiteral("AXValue"), kGeditText));
        ASSERT_TRUE(spinUntil([&] { return text("AXValue") == kGeditText; }, 5));
    }

    static Desktop& desktop() { return wayland_->desktop(); }
    static Accessibility& ax() { return desktop().accessibility; }
    static bool dataControl() { return session_->compositor != Compositor::gnome; }

    static std::optional<QString> text(const char* name)
    {
        return axGet<QString>(ax(), *area_, QString::fromLatin1(name));
    }

    // One gedit for the whole suite, native on Wayland, with its text area
    // focused and in front.
    static bool startGedit()
    {
        if (gedit_ && gedit_->running() && area_)
            return true;
        static QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wayland.txt"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(kGeditText.toUtf8());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        gedit_ = std::make_unique<AppProcess>(QStringLiteral("gedit"), QStringList{QStringLiteral("--standalone"), path},
                                              environment);
        // The focused object of the application whose frame is active.
        auto geditArea = [] {
            area_ = axGet<AXElement>(ax(), ax().systemWide(), QStringLiteral("AXFocusedUIElement"));
            return area_ && axGet<QString>(ax(), *area_, QStringLiteral("AXRole")) == QStringLiteral("AXTextArea")
                   && axGet<QString>(ax(), *area_, QStringLiteral("AXValue")) == kGeditText;
        };
        if (!spinUntil(geditArea, 20))
            area_.reset();
        return area_.has_value();
    }

    static bool select(qsizetype from, qsizetype length)
    {
        const QString expected = kGeditText.mid(from, length);
        return ax().setAttribute(*area_, QStringLiteral("AXSelectedTextRange"), AXRange{from, length})
               && spinUntil([&] { return text("AXSelectedText") == expected; }, 5);
    }

    static std::optional<QByteArray> wlPaste(const QString& type, bool primary = false)
    {
        QStringList arguments{QStringLiteral("--no-newline"), QStringLiteral("--type"), type};
        if (primary)
            arguments << QStringLiteral("--primary");
        return runTool(QStringLiteral("wl-paste"), arguments, {.seconds = 5});
    }

    static bool advances(const std::function<void()>& change, double seconds = 3)
    {
        const auto count = desktop().pasteboard.changeCount();
        change();
        return spinUntil([&] { return desktop().pasteboard.changeCount() != count; }, seconds);
    }

    static inline std::optional<WaylandSession> session_;
    static inline bool seatKeyboard_ = false;
    static inline std::unique_ptr<WaylandDesktop> wayland_;
    static inline std::unique_ptr<AppProcess> gedit_;
    static inline std::optional<AXElement> area_;
};

TEST_F(WaylandInputTest, CtrlCCopiesGeditsSelectionAndTheClipboardReadsItWithoutFocus)
{
    const qsizetype from = kGeditText.indexOf(u"le monde");
    for (const qsizetype length : {8, 16}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(select(from, length));
        EXPECT_TRUE(advances([] { desktop().input.keyPress(KeyCodes::C, EventFlags::Command); }))
            << "the copy never reached the clipboard";
        EXPECT_EQ(desktop().pasteboard.string(), kGeditText.mid(from, length));
        EXPECT_FALSE(desktop().pasteboard.ownsContent());
        // The letters stayed where they were: the chord was a copy, not a c.
        EXPECT_EQ(text("AXValue"), kGeditText);
    }
}

TEST_F(WaylandInputTest, TheFirstKeyOfAKeyboardNewToTheSeatIsNotLost)
{
    const qsizetype from = kGeditText.indexOf(u"depuis");
    ASSERT_TRUE(select(from, 6));
    // Our keyboard leaves the seat with the program.
    wayland_.reset();
    WaylandConnection probe(session_->display);
    const bool alone = probe.seat() && probe.roundTrip() && probe.seatHasKeyboard() == false;
    wayland_ = std::make_unique<WaylandDesktop>(*session_);
    if (!alone)
        GTEST_SKIP() << "the seat has a keyboard of its own (TARVANE_WAYLAND_KEYBOARD=0 leaves sway's without)";
    // The program's first key, at once: the applications have not taken
    // the new keyboard yet.
    EXPECT_TRUE(advances([] { desktop().input.keyPress(KeyCodes::C, EventFlags::Command); }))
        << "the first copy was lost";
    EXPECT_EQ(desktop().pasteboard.string(), QStringLiteral("depuis"));
}

// mutter's keyboard of a remote desktop session appears at its first key;
// a native Qt window (which, unlike GTK, needs no keyboard to be active)
// takes the copy. Runs where the seat has no keyboard of its own
// (TARVANE_WAYLAND_KEYBOARD=0).
TEST(WaylandFirstKey, ACopyIntoAQtWindowOnASeatWithNoKeyboardIsNotLost)
{
    const auto session = WaylandSession::detect(QProcessEnvironment::systemEnvironment());
    if (!session || session->compositor != expected() || !haveDisplay())
        GTEST_SKIP() << "needs the headless " << kCompositor.toStdString() << " desktop";
    {
        WaylandConnection probe(session->display);
        if (!probe.seat() || !probe.roundTrip() || probe.seatHasKeyboard() != false)
            GTEST_SKIP() << "the seat has a keyboard of its own (TARVANE_WAYLAND_KEYBOARD=0 leaves it without)";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    AppProcess editor(QStringLiteral(TARVANE_TESTAPP),
                      {QStringLiteral("--text"), QStringLiteral("un mot choisi ici"), QStringLiteral("--select"),
                       QStringLiteral("choisi"), QStringLiteral("--focus"), QStringLiteral("text")},
                      environment);
    ASSERT_TRUE(editor.waitForLine(QStringLiteral("ready")));
    spinFor(1);
    WaylandDesktop wayland(*session);
    Pasteboard& board = wayland.desktop().pasteboard;
    const auto count = board.changeCount();
    wayland.desktop().input.keyPress(KeyCodes::C, EventFlags::Command);
    EXPECT_TRUE(spinUntil([&] { return board.changeCount() != count; }, 5)) << "the first copy was lost";
    EXPECT_EQ(board.string(), QStringLiteral("choisi"));
}

TEST_F(WaylandInputTest, SetStringThenCtrlVPastesIntoGedit)
{
    const QString pasted = QStringLiteral(" — collé par Tarvane");
    ASSERT_TRUE(select(kGeditText.size(), 0));
    EXPECT_TRUE(advances([&] { desktop().pasteboard.setString(pasted); }));
    EXPECT_TRUE(desktop().pasteboard.ownsContent());
    if (dataControl())
        EXPECT_EQ(wlPaste(QStringLiteral("text/plain;charset=utf-8")), pasted.toUtf8()) << "another client reads it";
    desktop().input.keyPress(KeyCodes::V, EventFlags::Command);
    EXPECT_TRUE(spinUntil([&] { return text("AXValue") == kGeditText + pasted; }, 5)) << qPrintable(*text("AXValue"));
}

TEST_F(WaylandInputTest, PrimaryReadsGeditsSelection)
{
    const qsizetype from = kGeditText.indexOf(u"depuis");
    ASSERT_TRUE(select(from, 6));
    PrimarySelection& primary = desktop().primary;
    EXPECT_TRUE(spinUntil([&] { return primary.string(1000) == QStringLiteral("depuis"); }, 3));
    if (!dataControl())
        return; // PRIMARY through Xwayland's mirror; its owner is Xwayland's window
    // Its owner is the application in front when it changed, as far as the
    // workspace tells; not knowing is not owning.
    const auto front = desktop().workspace.frontmostApplication();
    EXPECT_EQ(primary.isOwnedBy(gedit_->pid()), front && front->pid == gedit_->pid());
    EXPECT_FALSE(primary.isOwnedBy(QCoreApplication::applicationPid()));
    EXPECT_FALSE(primary.ownsIt());
    // A selection longer than the limit comes back longer than the limit.
    ASSERT_TRUE(select(0, kGeditText.size()));
    EXPECT_TRUE(spinUntil([&] { return primary.string(10).value_or(QString()).size() > 10; }, 3));

    primary.setString(QStringLiteral("primaire de Tarvane"));
    EXPECT_TRUE(primary.ownsIt());
    EXPECT_TRUE(primary.isOwnedBy(QCoreApplication::applicationPid()));
    EXPECT_EQ(wlPaste(QStringLiteral("text/plain"), true), QByteArray("primaire de Tarvane"));
}

TEST_F(WaylandInputTest, TheUsersClipboardIsSnapshottedAndWrittenBackByteForByte)
{
    // On mutter through Xwayland's clipboard, which mutter keeps in step;
    // wl-paste reads it there by taking the focus for a moment.
    Pasteboard& board = desktop().pasteboard;
    std::map<QString, QByteArray> offered;
    std::vector<PasteboardItem> snapshot;
    // mutter keeps a text copy of a clipboard whose owner quits and puts it
    // back: an owner quitting just before the write races it (the write was
    // seen lost), so there the owner goes once the write has been taken up.
    std::unique_ptr<AppProcess> owner;
    {
        // sway takes the clipboard from a Qt client only with an input
        // serial it never had here; an Xwayland owner with the focus is
        // mirrored to Wayland clients instead.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           session_->compositor == Compositor::sway ? QStringLiteral("xcb") : QStringLiteral("wayland"));
        owner = std::make_unique<AppProcess>(QStringLiteral(TARVANE_TESTAPP), QStringList{QStringLiteral("--own-clipboard")},
                                             environment);
        ASSERT_TRUE(owner->waitForLine(QStringLiteral("clipboard-owned")));
        ASSERT_TRUE(spinUntil([&] { return wlPaste(QStringLiteral("image/png")).has_value(); }, 5));
        for (const char* type : {"image/png", "text/html", "text/plain"}) {
            const auto bytes = wlPaste(QString::fromLatin1(type));
            ASSERT_TRUE(bytes && !bytes->isEmpty()) << type;
            offered[QString::fromLatin1(type)] = *bytes;
        }
        const auto before = board.changeCount();
        const auto read = board.readItems();
        ASSERT_TRUE(read);
        EXPECT_EQ(board.changeCount(), before) << "reading is not a change";
        for (const PasteboardItemRead& item : *read) {
            PasteboardItem& kept = snapshot.emplace_back();
            for (const auto& [type, bytes] : item) {
                if (bytes)
                    kept.emplace_back(type, *bytes);
            }
        }
    }
    if (dataControl())
        owner.reset();
    ASSERT_EQ(snapshot.size(), 1u);
    std::map<QString, QByteArray> saved(snapshot.front().begin(), snapshot.front().end());
    for (const auto& [type, bytes] : offered) {
        ASSERT_TRUE(saved.count(type)) << qPrintable(type);
        EXPECT_EQ(saved[type], bytes) << qPrintable(type);
    }
    if (dataControl())
        EXPECT_FALSE(saved.count(QStringLiteral("text/plain;charset=utf-8"))) << "the text is one type";

    // The owner is gone; we serve the saved content from now on.
    EXPECT_TRUE(advances([&] { board.writeItems(snapshot); }));
    // mutter serves a Wayland text/plain from X11's STRING, in Latin-1: that
    // tells when it has taken up our write, a moment later.
    const QByteArray latin1 = QString::fromUtf8(offered[QStringLiteral("text/plain")]).toLatin1();
    if (!dataControl())
        ASSERT_TRUE(spinUntil([&] { return wlPaste(QStringLiteral("text/plain")) == latin1; }, 5));
    owner.reset();
    for (const auto& [type, bytes] : offered) {
        const auto served = wlPaste(type);
        ASSERT_TRUE(served) << qPrintable(type);
        const bool fromString = !dataControl() && type == QLatin1String("text/plain");
        EXPECT_EQ(*served, fromString ? latin1 : bytes) << qPrintable(type);
    }
    EXPECT_EQ(wlPaste(QStringLiteral("text/plain;charset=utf-8")), offered[QStringLiteral("text/plain")]);
    EXPECT_EQ(board.readItems(), (std::vector<PasteboardItemRead>{{snapshot.front().begin(), snapshot.front().end()}}));
}

TEST_F(WaylandInputTest, AReaderThatNeverReadsDoesNotStallTheProgram)
{
    if (!dataControl())
        GTEST_SKIP() << "mutter has no data-control: the clipboard is Xwayland's, tested on X11";
    QByteArray large(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('a' + (i * 7 + i / 1000) % 26);
    Pasteboard& board = desktop().pasteboard;
    board.writeItems({{{QStringLiteral("application/x-tarvane-gros"), large}}});
    // wl-paste reads into a pipe nobody drains: it stops after 64 KiB.
    AppProcess stuck(QStringLiteral("sh"), {QStringLiteral("-c"),
                                            QStringLiteral("wl-paste -t application/x-tarvane-gros | sleep 30")});
    spinFor(0.5);

    // The loop still turns at once, and another reader gets everything.
    QElapsedTimer timer;
    timer.start();
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(spinUntil([&] { return fired; }, 1));
    EXPECT_LT(timer.elapsed(), 200);
    const auto read = wlPaste(QStringLiteral("application/x-tarvane-gros"));
    ASSERT_TRUE(read) << "a second reader was kept waiting";
    EXPECT_TRUE(*read == large) << read->size() << " bytes of " << large.size();
    EXPECT_TRUE(board.ownsContent());
}

TEST_F(WaylandInputTest, AStoppedOwnerDoesNotFreezeReads)
{
    if (!dataControl())
        GTEST_SKIP() << "mutter has no data-control: the clipboard is Xwayland's, tested on X11";
    Pasteboard& board = desktop().pasteboard;
    AppProcess owner(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--type"),
                                                 QStringLiteral("text/plain"), QStringLiteral("de wl-copy")});
    ASSERT_TRUE(spinUntil([&] { return board.string() == QStringLiteral("de wl-copy"); }, 5));
    owner.stop();
    QElapsedTimer timer;
    timer.start();
    const auto items = board.readItems();
    const auto plain = board.string();
    const double elapsed = timer.elapsed() / 1000.0;
    EXPECT_FALSE(items) << "a silent owner is not an empty clipboard";
    EXPECT_FALSE(plain);
    EXPECT_LT(elapsed, 3.0) << "reads from a stopped owner took " << elapsed << " s";
    // Resumed, wl-copy first answers the reads given up on, into pipes we
    // closed, which ends it; either way the next read is prompt.
    owner.resume();
    timer.restart();
    const auto after = board.string();
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_TRUE(after == QStringLiteral("de wl-copy") || !after || after->isEmpty()) << qPrintable(*after);
}

TEST_F(WaylandInputTest, ChangeCountFollowsEveryOwnerAndOurOwnWritesOnce)
{
    if (!dataControl())
        GTEST_SKIP() << "mutter has no data-control: the clipboard is Xwayland's, tested on X11";
    Pasteboard& board = desktop().pasteboard;
    EXPECT_TRUE(advances([&] { board.setString(QStringLiteral("un")); }));
    // The compositor's echo of our own write is no second change: a copy
    // awaited right after must not take it for its own.
    const auto count = board.changeCount();
    spinFor(0.3);
    EXPECT_EQ(board.changeCount(), count);
    EXPECT_TRUE(board.ownsContent());
    EXPECT_TRUE(advances([&] {
        runTool(QStringLiteral("wl-copy"), {QStringLiteral("deux")});
    }));
    EXPECT_FALSE(board.ownsContent());
    EXPECT_TRUE(spinUntil([&] { return board.string() == QStringLiteral("deux"); }, 2));
    EXPECT_TRUE(advances([&] { board.clear(); }));
    const auto cleared = board.changeCount();
    spinFor(0.3);
    EXPECT_EQ(board.changeCount(), cleared) << "the echo of our clear";
    EXPECT_FALSE(board.string());
    EXPECT_EQ(board.readItems(), std::vector<PasteboardItemRead>{});
}

} // namespace
