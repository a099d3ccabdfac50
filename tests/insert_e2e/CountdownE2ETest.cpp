/*
 * Drives the click-to-paste countdown on a real X display with a real Mousepad. A test puts an
 * answer on the clipboard, arms the countdown, then clicks or presses a key through xdotool, or
 * lets the time run out. It checks the reports gathered in finishes, true for a paste and false
 * for an end without one, and the editor's text read through accessibility. Waits spin the event
 * loop, because the countdown lives in the test process itself.
 */
#include "E2EDesktop.h"

#include "insert/ClickToPaste.h"
#include "insert/CountdownHUD.h"
#include "insert/Insert.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvane::e2e {
namespace {

// Where a person clicks into a field: its middle.
std::optional<QPointF> centreOf(Accessibility& ax, const AXElement& field)
{
    const auto frame = axGet<QRectF>(ax, field, QStringLiteral("AXFrame"));
    return frame ? std::optional(frame->center()) : std::nullopt;
}


// The list of reports shows how often a countdown ended as well as how, so comparing it with a
// one-element list also catches a second report.
class CountdownE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves both pointers null. GoogleTest still runs TearDown, where reset on a null
        // pointer does nothing.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh)";
        desk = std::make_unique<E2EDesktop>();
        countdown = std::make_unique<ClickToPaste>(desk->desktop());
    }
    void TearDown() override
    {
        // The countdown was built on the desktop, so it goes first. It also goes while finishes
        // still exists, which the callback given by arm() writes to.
        countdown.reset();
        desk.reset();
    }

    void arm(int seconds)
    {
        countdown->arm(seconds, [this](bool pasted) { finishes.push_back(pasted); });
    }

    // A person's click at a point of the screen.
    static void clickAt(QPointF point)
    {
        // Move and press go in one xdotool command, in that order, and pass through the X server
        // like a person's click.
        runCommand(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(qRound(point.x())),
                                               QString::number(qRound(point.y())), QStringLiteral("click"),
                                               QStringLiteral("1")});
    }

    std::unique_ptr<E2EDesktop> desk;
    std::unique_ptr<ClickToPaste> countdown;
    std::vector<bool> finishes;
};

TEST_F(CountdownE2E, MousepadGetsTheAnswerWhereThePersonClickedAfterArming)
{
    const auto mousepad = desk->startMousepad(QStringLiteral("Bonjour"));
    ASSERT_TRUE(mousepad);
    const auto composer = Insert::findComposer(desk->desktop().accessibility, *mousepad);
    ASSERT_TRUE(composer);
    const auto point = centreOf(desk->desktop().accessibility, composer->element);
    ASSERT_TRUE(point);
    // The caret is at the start; the click below the one line puts it at its end.
    desk->desktop().pasteboard.setString(QStringLiteral(" le monde"));
    spinFor(0.2);

    arm(5);
    spinFor(0.3);
    ASSERT_TRUE(countdown->hud() && countdown->hud()->isVisible());
    screenshot(QStringLiteral("/tmp/countdown-armed.png"));
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(desk->composerText(*mousepad), QStringLiteral("Bonjour")) << "nothing before the click";

    // With the caret left at the start the text would become " le mondeBonjour", so the result
    // expected below also shows that the click moved the caret before the paste.
    clickAt(*point);
    ASSERT_TRUE(spinUntil([&] { return !finishes.empty(); }, 3));
    EXPECT_EQ(finishes, std::vector<bool>{true});
    EXPECT_FALSE(countdown->isArmed());
    // The report can come before the editor shows the text, so the text is polled.
    EXPECT_TRUE(spinUntil([&] { return desk->composerText(*mousepad) == QStringLiteral("Bonjour le monde"); }, 3))
        << desk->composerText(*mousepad).value_or(QStringLiteral("(none)")).toStdString();
    // Leaves time for a second paste to show, as "Bonjour le monde le monde".
    spinFor(0.5);
    EXPECT_EQ(desk->composerText(*mousepad), QStringLiteral("Bonjour le monde")) << "pasted once only";
    EXPECT_EQ(finishes, std::vector<bool>{true});
}

TEST_F(CountdownE2E, AClickOnTheCountdownGoesThroughToTheFieldBeneath)
{
    const auto mousepad = desk->startMousepad(QStringLiteral("Bonjour"));
    ASSERT_TRUE(mousepad);
    const auto window = activateWindowOf(mousepad->pid);
    ASSERT_TRUE(window);
    // The editor's text under the countdown's window, low in the middle of the screen.
    runCommand(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), *window,
                                           QStringLiteral("300"), QStringLiteral("500")});
    spinFor(0.3);
    desk->desktop().pasteboard.setString(QStringLiteral(" le monde"));
    arm(5);
    spinFor(0.3);
    ASSERT_TRUE(countdown->hud() && countdown->hud()->isVisible());
    // Taken while the window exists: hud() can be null once a countdown has ended, as the Escape
    // test checks.
    const QRect hud = countdown->hud()->geometry();
    ASSERT_TRUE(spinUntil([&] { return desk->composerText(*mousepad).has_value(); }, 2));
    screenshot(QStringLiteral("/tmp/countdown-over-mousepad.png"));

    // The caret is at the start: only a click that reaches the editor puts it at the end.
    clickAt(QPointF(hud.center()));
    // The report says that the click was noticed and a paste made; the text below says that the
    // click reached the editor.
    ASSERT_TRUE(spinUntil([&] { return !finishes.empty(); }, 3));
    EXPECT_TRUE(spinUntil([&] { return desk->composerText(*mousepad) == QStringLiteral("Bonjour le monde"); }, 3))
        << "the click stayed on the countdown: "
        << desk->composerText(*mousepad).value_or(QStringLiteral("(none)")).toStdString();
}

TEST_F(CountdownE2E, EscapeInTheApplicationEndsItWithoutPasting)
{
    const auto mousepad = desk->startMousepad(QStringLiteral("Bonjour"));
    ASSERT_TRUE(mousepad);
    desk->desktop().pasteboard.setString(QStringLiteral(" le monde"));
    arm(5);
    spinFor(0.3);
    // Sent while Mousepad is in front, so the countdown must notice a key that is meant for
    // another program.
    desk->keys(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([&] { return !finishes.empty(); }, 3));
    EXPECT_EQ(finishes, std::vector<bool>{false});
    EXPECT_FALSE(countdown->isArmed());
    EXPECT_FALSE(countdown->hud());

    // A later click is the person's own business.
    const auto composer = Insert::findComposer(desk->desktop().accessibility, *mousepad);
    ASSERT_TRUE(composer);
    clickAt(*centreOf(desk->desktop().accessibility, composer->element));
    // Time for an unwanted paste to show. A countdown still watching for clicks would change the
    // text or add a second report.
    spinFor(0.6);
    EXPECT_EQ(desk->composerText(*mousepad), QStringLiteral("Bonjour"));
    EXPECT_EQ(finishes, std::vector<bool>{false});
}

TEST_F(CountdownE2E, ExpiresAfterItsSeconds)
{
    const auto mousepad = desk->startMousepad(QStringLiteral("Bonjour"));
    ASSERT_TRUE(mousepad);
    arm(1);
    EXPECT_TRUE(spinUntil([&] { return !finishes.empty(); }, 3));
    EXPECT_EQ(finishes, std::vector<bool>{false});
    // The whole log is compared, so nothing else may be logged during the test. The desktop's
    // fresh temporary home keeps older lines out.
    EXPECT_EQ(desk->logLines(), (QStringList{"clic-pour-coller : armé 1 s", "clic-pour-coller : expiré"}));
}

// The clipboard around the paste that follows the click: another
// application's copy during the countdown, and the caller giving the user's
// content back as soon as it is told of the paste. Mousepad gets the answer
// either way, and the newest content is on the clipboard in the end.
TEST_F(CountdownE2E, TheClickPastesTheAnswerWhateverHappensToTheClipboardAround)
{
    const QByteArray newer = QByteArrayLiteral("copié ailleurs");
    const QByteArray user = QByteArrayLiteral("presse-papiers de l'utilisateur");
    const struct {
        const char* name;
        bool copyDuringTheCountdown;
        QByteArray survivor;
    } cases[] = {{"a copy by another application during the countdown", true, newer},
                 {"the user's content given back once told", false, user}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mousepad = desk->startMousepad(QStringLiteral("Bonjour"));
        ASSERT_TRUE(mousepad);
        const auto composer = Insert::findComposer(desk->desktop().accessibility, *mousepad);
        ASSERT_TRUE(composer);
        const auto point = centreOf(desk->desktop().accessibility, composer->element);
        ASSERT_TRUE(point);
        Pasteboard& pasteboard = desk->desktop().pasteboard;
        pasteboard.setString(QStringLiteral(" le monde"));
        spinFor(0.2);
        // Arms directly instead of through arm(), because this callback also puts the user's
        // content back from inside the report, as early as a caller can. Mousepad must still get
        // the answer.
        countdown->arm(5, [&](bool pasted) {
            finishes.push_back(pasted);
            if (!c.copyDuringTheCountdown)
                pasteboard.setString(QString::fromUtf8(user));
        });
        if (c.copyDuringTheCountdown) {
            // xclip is another process, so the clipboard really changes owner. The answer must be
            // pasted all the same, and the newer copy must be what remains afterwards.
            ASSERT_TRUE(runCommand(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                             QStringLiteral("-t"), QStringLiteral("text/plain"),
                                                             QStringLiteral("-i")},
                                   {.seconds = 5, .input = newer})
                            .succeeded());
            ASSERT_TRUE(spinUntil([&] { return desk->clipboard(QStringLiteral("text/plain")) == newer; }, 5));
        }
        spinFor(0.3);

        clickAt(*point);
        ASSERT_TRUE(spinUntil([&] { return !finishes.empty(); }, 3));
        spinFor(0.5);
        EXPECT_EQ(desk->composerText(*mousepad), QStringLiteral("Bonjour le monde"));
        EXPECT_EQ(desk->clipboard(QStringLiteral("text/plain")), c.survivor);
        // The next round opens its own Mousepad. Without the clear below, the old report would end
        // that round's wait before its click had worked.
        desk->kill(*mousepad);
        finishes.clear();
    }
}

} // namespace
} // namespace tarvane::e2e
