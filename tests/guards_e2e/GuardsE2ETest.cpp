/*
 * Drives real programs on an X desktop (terminals, password fields, an editor, xclip, a slow Qt
 * window) and checks what a capture reads from them and where a paste lands. The shared fixture
 * gives each test a temporary directory, an in-memory settings store and a PRIMARY selection that
 * belongs to none of the programs under test. A typical test starts its program, activates the
 * window, lets it settle, captures, and in some suites pastes. The outcome is then compared with
 * the program's own account, a file or a line of output, and with the application's log.
 */
#include "Harness.h"

#include "../bridge/Printers.h"

#include "insert/Insert.h"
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
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace tarvane::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;
using Selection::Refusal;

const QString kGuardWindow = QStringLiteral(TARVANE_GUARD_WINDOW);
const QString kTerminalJob = QStringLiteral(TARVANE_TERMINAL_JOB);
// Initialised before main runs the tests, which registers the environment in time. Its SetUp then
// creates the QApplication before any suite asks for an X11Desktop or a test touches the
// clipboard.
const auto* const kQtEnvironment = addQtTestEnvironment<QApplication>("tarvane_guards_e2e_tests");

struct Pasted {
    // Stays 0 when the callback did not come in time; target is set together with it, so a test
    // that asserts one call may dereference target.
    int calls = 0;
    std::optional<Insert::Target> target;
};

class GuardsE2E : public DesktopSuite {
public:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        // The skip in the base class returns only from the base SetUp, so it has to be checked
        // again here before the clipboard is used.
        if (IsSkipped())
            return;
        // Set in this process, so programs started later with the system environment inherit both
        // directories. The terminal and editor tests replace XDG_CONFIG_HOME with one of their
        // own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + u"/config"_s));
        Prefs::useStore(store);
        // Someone else's PRIMARY, as after a highlight in another program.
        QGuiApplication::clipboard()->setText(u"surligné ailleurs"_s, QClipboard::Selection);
        spinFor(0.1);
    }

    void TearDown() override
    {
        // Google Test calls TearDown after a skipped SetUp as well, so both calls also run when no
        // store was installed. The flush comes before the fixture's destructor removes the
        // temporary directory.
        Log::flush();
        Prefs::useStore(nullptr);
    }

    QStringList logMessages()
    {
        Log::flush();
        QFile file(Paths::support() + u"/debug.log"_s);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList messages;
        // Drops the first 14 characters of each line, so the tests compare messages without that
        // prefix. A prefix of another width would break the exact comparison in the size test.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            messages << line.mid(14);
        return messages;
    }

    Pasted pasteOnce(const QString& text, const std::optional<RunningApp>& app)
    {
        // Shared with the callback, which may still arrive after the wait below has given up and
        // this function has returned.
        auto result = std::make_shared<Pasted>();
        // No selection recorded: whatever field has the focus is the target.
        Insert::paste(desktop(), text, Capture{{}, std::nullopt, app, true, {}}, false,
                      [result](Insert::Target target, Insert::Restore) {
            ++result->calls;
            result->target = target;
        });
        spinUntil([&] { return result->calls > 0; }, 10);
        return *result;
    }

    static QString read(const QString& path)
    {
        // A file that cannot be opened reads as empty, so a comparison with the expected text
        // fails instead of crashing.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Outlives the programs a test starts: they are locals of the test body and end before this
    // directory is removed.
    QTemporaryDir dir;
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
};

// --- Terminals ---------------------------------------------------------------

struct TerminalCase {
    const char* name;
    const char* program;
    // Whether a line is selected before the capture, and so whether the capture must return text
    // or nothing.
    bool highlight;
};

// Google Test finds this by argument-dependent lookup and prints the case's name; without it the
// parameter would show as raw bytes.
void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerminalE2E : public GuardsE2E, public ::testing::WithParamInterface<TerminalCase> {
protected:
    std::unique_ptr<AppProcess> startTerminal(const QString& interrupts, const QString& lines)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"terminal-config"_s));
        const QStringList job{u"bash"_s, kTerminalJob, interrupts, lines};
        const QString program = QString::fromLatin1(GetParam().program);
        // The options -e and -x take the rest of the command line as the program to run, so they
        // come last, directly before the job. With --disable-server the window belongs to the
        // process started here rather than to a terminal already running, which matters because
        // activateWindowOf searches by process id.
        const QStringList arguments =
            program == u"xterm"_s
                ? QStringList{u"-geometry"_s, u"80x24+40+40"_s, u"-e"_s} + job
                : QStringList{u"--disable-server"_s, u"--hide-menubar"_s, u"--hide-toolbar"_s, u"--hide-scrollbar"_s,
                              u"--geometry"_s, u"80x24+40+40"_s, u"-x"_s} + job;
        return std::make_unique<AppProcess>(program, arguments, environment);
    }

    // A triple click on one of the job's lines near the top.
    void highlightALine(const QString& window)
    {
        const auto shape = runTool(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, window});
        ASSERT_TRUE(shape);
        int x = 0;
        int y = 0;
        // xdotool prints one NAME=value pair a line; "X=40" gives 40 once its first two characters
        // are cut.
        for (const QByteArray& line : shape->split('\n')) {
            if (line.startsWith("X="))
                x = line.mid(2).toInt();
            if (line.startsWith("Y="))
                y = line.mid(2).toInt();
        }
        // For a window at 40,40 the pointer goes to 100,85, inside the text area. Clicks 60 ms
        // apart count as one triple click, which selects the whole line.
        runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(x + 60), QString::number(y + 45), u"click"_s,
                               u"--repeat"_s, u"3"_s, u"--delay"_s, u"60"_s, u"1"_s});
        spinFor(0.4);
    }
};

TEST_P(TerminalE2E, CaptureNeverInterruptsTheJobAndThePasteReachesIt)
{
    const QString interrupts = dir.filePath(u"interrupts"_s);
    const QString lines = dir.filePath(u"line"_s);
    auto terminal = startTerminal(interrupts, lines);
    ASSERT_TRUE(terminal->started());
    const auto window = activateWindowOf(terminal->pid(), 20);
    ASSERT_TRUE(window);
    spinFor(0.5);
    if (GetParam().highlight)
        highlightALine(*window);
    // Read after the highlight, so that a later difference can only come from the time of the
    // capture.
    const auto changeCount = desktop().pasteboard.changeCount();

    const Captured captured = captureOnce(desktop());
    // Gives a stray Ctrl+C time to reach the job and leave its file; checking at once could miss
    // it.
    spinFor(0.5);

    ASSERT_EQ(captured.calls, 1);
    EXPECT_FALSE(QFile::exists(interrupts)) << "the job saw SIGINT";
    EXPECT_EQ(desktop().pasteboard.changeCount(), changeCount) << "the clipboard was touched";
    EXPECT_FALSE(captured.refusal);
    if (GetParam().highlight) {
        ASSERT_TRUE(captured.capture) << logMessages().join(u'\n').toStdString();
        EXPECT_TRUE(captured.capture->text.trimmed().startsWith(u"CIBLE-4217 ligne "_s))
            << captured.capture->text.toStdString();
        EXPECT_FALSE(captured.capture->viaClipboard);
    } else {
        // PRIMARY still holds the text set in SetUp here, so this also checks that another
        // program's selection is not taken for the terminal's. The message is evaluated only on
        // failure, when there is a capture to dereference.
        EXPECT_FALSE(captured.capture) << captured.capture->text.toStdString();
    }
    std::printf("%s: %s\n", GetParam().name, qPrintable(logMessages().join(u" | ")));

    // What a person would get back: the job reads the answer, byte for byte.
    const QString answer = u"L'answer: $HOME \"x\" \\ ok 42"_s;
    const Pasted pasted = pasteOnce(answer, desktop().workspace.frontmostApplication());
    ASSERT_EQ(pasted.calls, 1);
    runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"Return"_s});
    // The result is not needed: if the file never appears, read gives an empty string and the
    // comparison fails.
    spinUntil([&] { return QFile::exists(lines); }, 5);
    EXPECT_EQ(read(lines), answer);
    EXPECT_FALSE(QFile::exists(interrupts));
    std::printf("%s paste: %s\n", GetParam().name, qPrintable(Insert::describe(*pasted.target)));
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalE2E,
                         ::testing::Values(TerminalCase{"xtermHighlighted", "xterm", true},
                                           TerminalCase{"xtermNothingHighlighted", "xterm", false},
                                           TerminalCase{"xfceTerminalHighlighted", "xfce4-terminal", true},
                                           TerminalCase{"xfceTerminalNothingHighlighted", "xfce4-terminal", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Password fields -----------------------------------------------------------

struct FieldCase {
    const char* name;
    const char* echo;  // the guard window's echo mode, or none for zenity
    // Selects the expectations: a refusal and no paste target when true, the text and a focused
    // target when false.
    bool isProtected;
};

void PrintTo(const FieldCase& c, std::ostream* out)
{
    *out << c.name;
}

class FieldE2E : public GuardsE2E, public ::testing::WithParamInterface<FieldCase> {
protected:
    std::unique_ptr<AppProcess> openField(const QString& secret)
    {
        std::unique_ptr<AppProcess> app;
        // Zenity starts empty, so the text is typed into its active window and then selected. The
        // guard window gets the text as an option and selects it itself before it prints "ready",
        // hence the wait for that line first.
        if (!GetParam().echo) {
            app = std::make_unique<AppProcess>(u"zenity"_s, QStringList{u"--password"_s});
            EXPECT_TRUE(activateWindowOf(app->pid(), 20));
            runTool(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, secret});
            runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s});
        } else {
            app = std::make_unique<AppProcess>(
                kGuardWindow, QStringList{u"--echo"_s, QString::fromLatin1(GetParam().echo), u"--text"_s, secret},
                qtAppEnvironment(QtAccessibility::on));
            EXPECT_TRUE(app->waitForLine(u"ready "_s));
            EXPECT_TRUE(activateWindowOf(app->pid()));
        }
        spinFor(0.5);
        return app;
    }

    // What the field holds in the end: zenity prints it on Return, the guard
    // window at each change.
    std::optional<QString> finalText(AppProcess& app)
    {
        // The empty prefix accepts any whole line, here the one zenity prints. The guard window
        // connects its report after the initial text is set, so silence for 1.5 s means the field
        // never changed.
        if (!GetParam().echo) {
            runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"Return"_s});
            return app.waitForLine(QString(), 5);
        }
        return app.waitForLine(u"text "_s, 1.5);
    }
};

TEST_P(FieldE2E, APasswordIsNeitherReadNorPastedInto)
{
    const QString secret = u"hunter2-Zk9"_s;
    auto app = openField(secret);
    const auto changeCount = desktop().pasteboard.changeCount();

    const Captured captured = captureOnce(desktop());

    ASSERT_EQ(captured.calls, 1);
    // Holds for the ordinary field too: its text must be read without a copy.
    EXPECT_EQ(desktop().pasteboard.changeCount(), changeCount) << "no copy";
    if (GetParam().isProtected) {
        EXPECT_FALSE(captured.capture) << captured.capture->text.toStdString();
        EXPECT_EQ(captured.refusal, Refusal::protectedField);
        EXPECT_LT(captured.seconds, 0.5) << "refused at once, without the copy's wait";
    } else {
        ASSERT_TRUE(captured.capture);
        EXPECT_EQ(captured.capture->text, secret);
    }

    const Pasted pasted = pasteOnce(u" collé"_s, desktop().workspace.frontmostApplication());
    ASSERT_EQ(pasted.calls, 1);
    const auto text = finalText(*app);
    if (GetParam().isProtected) {
        EXPECT_EQ(*pasted.target, Insert::Target::none());
        // Zenity hands the password back untouched; the Qt field never changed.
        if (!GetParam().echo)
            EXPECT_EQ(text, secret);
        else
            EXPECT_FALSE(text) << text->toStdString();
    } else {
        EXPECT_EQ(*pasted.target, Insert::Target::focused());
        // The whole text was selected, yet the paste must follow it rather than replace it.
        EXPECT_EQ(text, secret + u" collé"_s);
    }
    std::printf("%s: %s\n", GetParam().name, qPrintable(logMessages().join(u" | ")));
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldE2E,
                         ::testing::Values(FieldCase{"gtkInvisibleEntry", nullptr, true},
                                           FieldCase{"qtPassword", "password", true},
                                           FieldCase{"qtPasswordEchoOnEdit", "onedit", true},
                                           FieldCase{"qtNormal", "normal", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Size budget ----------------------------------------------------------------

struct SizeCase {
    const char* name;
    // Counted in QString's UTF-16 units, not bytes: an é is one here but two in the UTF-8 file.
    qsizetype characters;
    bool refused;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SizeE2E : public GuardsE2E, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeE2E, MousepadSelectionsAreReadInPiecesUpToTheLimit)
{
    QString content;
    // The last line overshoots the target before truncate cuts it; a line has about 80 characters,
    // so 100 spare ones avoid a reallocation.
    content.reserve(GetParam().characters + 100);
    const QString line = u"Ligne numéro %1 : du texte accentué, des espaces et des chiffres 0123456789.\n"_s;
    for (int i = 0; content.size() < GetParam().characters; ++i)
        content += line.arg(i);
    content.truncate(GetParam().characters);
    QFile file(dir.filePath(u"gros.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content.toUtf8());
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"mousepad-config"_s));
    AppProcess mousepad(u"mousepad"_s, {u"--disable-server"_s, file.fileName()}, environment);
    ASSERT_TRUE(activateWindowOf(mousepad.pid(), 20));
    // The file must be loaded before Ctrl+A, or the selection could miss its end.
    spinFor(2);
    runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s});
    spinFor(1);

    const Captured captured = captureOnce(desktop(), 30);

    ASSERT_EQ(captured.calls, 1);
    EXPECT_LT(captured.seconds, 5.0) << "no freeze";
    if (GetParam().refused) {
        EXPECT_FALSE(captured.capture);
        EXPECT_EQ(captured.refusal, Refusal::tooLong);
    } else {
        ASSERT_TRUE(captured.capture) << logMessages().join(u'\n').toStdString();
        EXPECT_EQ(captured.capture->text.size(), content.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 900,000
        // characters.
        EXPECT_TRUE(captured.capture->text == content);
        EXPECT_FALSE(captured.capture->viaClipboard);
        // Nothing in the read ran into a time-out: mousepad still answers.
        const Captured again = captureOnce(desktop(), 30);
        ASSERT_TRUE(again.capture);
        // The count is written out, so this branch fits only the 900,000 case; another accepted
        // size would need its own figure.
        EXPECT_EQ(logMessages().constLast(), u"lecture : 900000 caractères par accessibilité (mousepad)"_s);
    }
    std::printf("%s: %.3f s, %s\n", GetParam().name, captured.seconds, qPrintable(logMessages().join(u" | ")));
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeE2E,
                         ::testing::Values(SizeCase{"nineHundredThousand", 900'000, false},
                                           SizeCase{"twoMillion", 2'000'000, true},
                                           SizeCase{"fiveMegabytes", 5 * 1024 * 1024, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- PRIMARY itself -------------------------------------------------------------

struct PrimaryCase {
    const char* name;
    qsizetype characters;
    bool cut;  // far longer than the limit: read only as far as needed to tell
};

void PrintTo(const PrimaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrimaryE2E : public GuardsE2E, public ::testing::WithParamInterface<PrimaryCase> {};

// xclip serves PRIMARY in the foreground; large texts come in increments.
TEST_P(PrimaryE2E, LargeTextsComeWholeUpToTheLimit)
{
    QString text;
    for (int i = 0; text.size() < GetParam().characters; ++i)
        text += u"Sélection %1 — élève, œuvre.\n"_s.arg(i);
    text.truncate(GetParam().characters);
    const QString path = dir.filePath(u"primary.txt"_s);
    {
        // The inner scope closes the file, which writes out its buffer before xclip reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    AppProcess serving(u"xclip"_s, {u"-selection"_s, u"primary"_s, u"-quiet"_s, u"-i"_s, path});
    // SetUp made this process the owner of PRIMARY. Losing it shows that xclip has taken over; a
    // read before that would return the test's own text.
    ASSERT_TRUE(spinUntil([&] { return !QGuiApplication::clipboard()->ownsSelection(); }, 5));
    spinFor(0.3);

    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> read = desktop().primary.string(Selection::kMaxCharacters);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    ASSERT_TRUE(read);
    // A cut read must exceed the limit, so that the caller can tell the text is too long, and yet
    // stop short of the whole. What was read must still be the beginning of the text.
    if (GetParam().cut) {
        EXPECT_GT(read->size(), Selection::kMaxCharacters);
        EXPECT_LT(read->size(), text.size());
        EXPECT_TRUE(text.startsWith(read->left(1000)));
    } else {
        EXPECT_EQ(read->size(), text.size());
        EXPECT_TRUE(*read == text);
    }
    std::printf("PRIMARY of %lld characters: %lld read in %.3f s\n", static_cast<long long>(text.size()),
                static_cast<long long>(read->size()), seconds);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrimaryE2E,
                         ::testing::Values(PrimaryCase{"small", 40, false},
                                           PrimaryCase{"sixHundredThousand", 600'000, false},
                                           // Above the limit in characters, below four bytes each: read whole.
                                           PrimaryCase{"incrementalWhole", 3'000'000, false},
                                           PrimaryCase{"beyondTheLimit", 6'000'000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Time budget ----------------------------------------------------------------

class BusyE2E : public GuardsE2E, public ::testing::WithParamInterface<int> {};

// A Qt window that answers every accessibility message late, in a tree of two
// hundred labels: without a budget the focus search alone takes minutes.
TEST_P(BusyE2E, ABusyApplicationCostsTheCaptureAboutOneSecond)
{
    // One message to each of the 200 labels already costs 40 s at 200 ms and 80 s at 400 ms, far
    // beyond the bound checked below.
    AppProcess busy(kGuardWindow,
                    {u"--text"_s, u"Bonjour lent"_s, u"--answer-delay-ms"_s, QString::number(GetParam()), u"--labels"_s,
                     u"200"_s},
                    qtAppEnvironment(QtAccessibility::on));
    // The window sets its delay just before it prints this line, so its start-up is not slowed.
    ASSERT_TRUE(busy.waitForLine(u"ready "_s));
    ASSERT_TRUE(activateWindowOf(busy.pid()));
    spinFor(1);

    const Captured captured = captureOnce(desktop(), 120);

    ASSERT_EQ(captured.calls, 1);
    ASSERT_TRUE(captured.capture) << logMessages().join(u'\n').toStdString();
    EXPECT_EQ(captured.capture->text, u"Bonjour lent"_s);
    EXPECT_TRUE(captured.capture->viaClipboard) << "accessibility gave up, the copy read took over";
    // A generous bound that only a freeze breaks; the figure is printed.
    EXPECT_LT(captured.seconds, 5.0);
    // Its length marks where the second capture's messages begin: with 3 lines now and 5 later,
    // mid(3) leaves the last 2.
    const QStringList first = logMessages();
    std::printf("busy application (%d ms a message): capture ended after %.2f s: %s\n", GetParam(), captured.seconds,
                qPrintable(first.join(u" | ")));

    // Marked hung: the next press does not spend its budget on it again.
    const Captured again = captureOnce(desktop(), 120);
    ASSERT_TRUE(again.capture);
    EXPECT_EQ(again.capture->text, u"Bonjour lent"_s);
    const QStringList next = logMessages().mid(first.size());
    // The phrase has to match the log's wording for an unanswered request; change the two
    // together.
    EXPECT_FALSE(next.join(u'\n').contains(u"pas répondu à temps"_s)) << next.join(u'\n').toStdString();
    ASSERT_FALSE(next.isEmpty());
    // Takes the text from the last opening parenthesis on, so "lecture : … (mousepad)" gives
    // "(mousepad)". A line without one is compared whole.
    const auto nameIn = [](const QString& line) { return line.mid(line.lastIndexOf(u'(')); };
    EXPECT_EQ(nameIn(next.constLast()), nameIn(first.constLast())) << "the same name while it is hung";
    std::printf("next press: %.2f s: %s\n", again.seconds, qPrintable(next.join(u" | ")));
}

INSTANTIATE_TEST_SUITE_P(Delays, BusyE2E, ::testing::Values(200, 400),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

} // namespace
} // namespace tarvane::e2e
