/*
 * Drives the insertion against running applications on a headless desktop and checks where the
 * text lands, what the callback reports and what the clipboard holds afterwards. A test starts an
 * application, obtains a Capture, either read from the live selection or built by hand for a bare
 * caret, and passes it to the fixture, whose callback fills a shared record. The report arrives
 * while the event loop spins, so a test must wait for the record to show a call before it reads
 * the target. Tests that loop over cases replace the desktop object between them, so that a case
 * does not start on its predecessor's.
 */
#include "E2EDesktop.h"

#include "insert/Insert.h"
#include "support/Screen.h"
#include "support/AppProcess.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace tarvane::e2e {
namespace {

using Insert::Target;

class PasteE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so `desk` stays null; gtest then does not run the test
        // body, which would dereference it.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh)";
        desk = std::make_unique<E2EDesktop>();
    }

    // What the callback has reported so far. Both members are written in the same call, so `calls`
    // above zero means `target` holds a value: assert on `calls` before dereferencing `target`.
    // Counting the calls, rather than keeping a flag, is what reveals a callback that runs twice.
    struct Outcome {
        std::optional<Target> target;
        int calls = 0;
    };

    // Starts the insertion without waiting for its report, for a test that has to act while it is
    // under way.
    std::shared_ptr<Outcome> paste(const QString& text, const Capture& capture, bool replacing)
    {
        // Shared with the callback, which holds its own copy of the pointer: a report that comes
        // after the test has returned, on a failed assertion for instance, still writes into live
        // memory.
        auto outcome = std::make_shared<Outcome>();
        Insert::paste(desk->desktop(), text, capture, replacing, [outcome](Target target, Insert::Restore) {
            outcome->target = target;
            ++outcome->calls;
        });
        return outcome;
    }

    // Starts a paste and spins the event loop until the callback has run, for 12 s at most. A
    // timeout is not reported here: the record comes back with `calls` at 0, which is why the
    // callers assert that it is 1 first.
    std::shared_ptr<Outcome> pasteAndWait(const QString& text, const Capture& capture, bool replacing)
    {
        auto outcome = paste(text, capture, replacing);
        spinUntil([&] { return outcome->calls > 0; }, 12);
        return outcome;
    }

    // What the press of the shortcut reads now; a failed read fails the test.
    Capture captured()
    {
        auto capture = desk->capture();
        EXPECT_TRUE(capture) << "the selection reads";
        // After a failed read the test goes on with an empty capture instead of dereferencing an
        // empty optional; the expectation above has already marked it as failed.
        return capture.value_or(Capture{});
    }

    // An application and no selection: the field with the focus, at its caret.
    static Capture atTheCaretOf(const RunningApp& app) { return Capture{{}, std::nullopt, app, true, {}}; }

    std::optional<RunningApp> startQtApp(const QStringList& arguments)
    {
        return desk->start(QStringLiteral(TARVANE_TESTAPP), arguments);
    }

    std::unique_ptr<E2EDesktop> desk;
};

// The user's clipboard before the paste: the test application's text, HTML
// and image, served by it.
struct UserClipboard {
    QByteArray text, html, png;
    bool operator==(const UserClipboard&) const = default;
};

// Takes the three formats in the order of the struct's fields, as the aggregate is filled by
// position. The defaulted comparison then checks them byte for byte, so losing one format, say the
// image, is enough to make two snapshots differ.
UserClipboard readUserClipboard(E2EDesktop& desk)
{
    return {desk.clipboard(QStringLiteral("text/plain")), desk.clipboard(QStringLiteral("text/html")),
            desk.clipboard(QStringLiteral("image/png"))};
}

// Covers both ways of using a selection. The keys select the last word, "monde", of "Bonjour le
// monde": without `replacing` the answer goes after it, with `replacing` it takes its place.
// "Marie" has the same five letters' length as "monde", so in that case the text stays 16
// characters long and its length alone cannot show that the paste happened.
TEST_F(PasteE2E, MousepadGetsTheAnswerOnceWhereAPersonExpectsIt)
{
    struct Case {
        const char* name;
        bool replacing;
        QString answer;
        QString expected;
    };
    const Case cases[] = {
        {"append", false, QStringLiteral(" et Marie"), QStringLiteral("Bonjour le monde et Marie")},
        {"replace, longer", true, QStringLiteral("vaste monde"), QStringLiteral("Bonjour le vaste monde")},
        {"replace, same length", true, QStringLiteral("Marie"), QStringLiteral("Bonjour le Marie")},
        {"replace, shorter", true, QStringLiteral("toi"), QStringLiteral("Bonjour le toi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2EDesktop& d = *desk;
        ASSERT_TRUE(startQtApp({QStringLiteral("--own-clipboard"), QStringLiteral("--geometry"), QStringLiteral("900,700,300,200")}));
        // The application being started does not mean that it owns the clipboard yet. A snapshot
        // taken before the image is offered could be empty, and comparing two empty snapshots
        // would prove nothing; the assertion on `png` rules that out.
        ASSERT_TRUE(spinUntil([&] { return d.clipboardTypes().contains(QStringLiteral("image/png")); }, 5));
        const UserClipboard before = readUserClipboard(d);
        ASSERT_FALSE(before.png.isEmpty());

        const auto mousepad = d.startMousepad(QStringLiteral("Bonjour le monde"));
        ASSERT_TRUE(mousepad);
        d.keys(QStringLiteral("ctrl+End ctrl+shift+Left"));

        // The selection is read here, as an argument, hence before the insertion starts and while
        // the word is still selected.
        auto outcome = pasteAndWait(c.answer, captured(), c.replacing);
        ASSERT_EQ(outcome->calls, 1);
        EXPECT_EQ(*outcome->target, Target::written(QStringLiteral("AXTextArea")));
        EXPECT_EQ(d.composerText(*mousepad), c.expected);
        if (c.replacing == false)
            screenshot(QStringLiteral("/tmp/insert-mousepad-append.png"));

        // Slightly longer than the 0.4 s that separate a landing from its restore, so the
        // comparison is made once the clipboard is due back.
        spinFor(0.45);
        EXPECT_EQ(readUserClipboard(d), before) << "the user's clipboard is never touched";
        // Leaves time for a late second paste or a second report to show up before the text and
        // the count are checked again.
        spinFor(1);
        EXPECT_EQ(d.composerText(*mousepad), c.expected) << "pasted once only";
        EXPECT_EQ(outcome->calls, 1);
        // The old desktop is destroyed first. Assigning the new one directly would construct it
        // while the old one still existed.
        desk.reset();
        desk = std::make_unique<E2EDesktop>();
    }
}

// The text of the application's window whose title names `file`, read
// through its first editable text area.
std::optional<QString> windowText(Accessibility& ax, std::int64_t pid, const QString& file)
{
    // Goes through the windows of the process, then breadth first through the matching one:
    // children join the back of the queue and elements leave from the front. A failed read of the
    // windows, a title or the children counts as empty, so the search carries on without it. The
    // result is empty when no window matches, when none that matches has an editable text area, or
    // when reading the value fails.
    const auto frames = axGet<std::vector<AXElement>>(ax, ax.application(pid), QStringLiteral("AXChildren"));
    for (const AXElement& frame : frames.value_or(std::vector<AXElement>{})) {
        if (!axGet<QString>(ax, frame, QStringLiteral("AXTitle")).value_or(QString()).contains(file))
            continue;
        std::deque<AXElement> pending{frame};
        while (!pending.empty()) {
            const AXElement element = pending.front();
            pending.pop_front();
            // An attribute that cannot be read gives an empty optional, which compares unequal to
            // the role, so such an element is passed over and only its children are queued.
            if (axGet<QString>(ax, element, QStringLiteral("AXRole")) == QStringLiteral("AXTextArea")
                && ax.isSettable(element, QStringLiteral("AXValue")))
                return axGet<QString>(ax, element, QStringLiteral("AXValue"));
            for (const AXElement& child : axGet<std::vector<AXElement>>(ax, element, QStringLiteral("AXChildren"))
                                              .value_or(std::vector<AXElement>{}))
                pending.push_back(child);
        }
    }
    return std::nullopt;
}

// One mousepad process with window A opened first and B active last, and
// another application in front of both: the answer goes into B, whether the
// handle names no window (the diagnosis, an application picked by name) or
// B itself, captured there before the user went back to A.
TEST_F(PasteE2E, TheAnswerGoesIntoTheWindowItWasMeantFor)
{
    struct Case {
        const char* name;
        bool capturedInB;
    };
    for (const Case& c : {Case{"no known window", false}, Case{"captured in B, then A used", true}}) {
        SCOPED_TRACE(c.name);
        E2EDesktop& d = *desk;
        Accessibility& ax = d.desktop().accessibility;
        QTemporaryDir files;
        // The QFile is closed when the lambda returns, which flushes the text to disk before
        // mousepad is asked to open the path.
        const auto write = [&](const QString& name, const QByteArray& text) {
            QFile file(files.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(text);
            return file.fileName();
        };
        const QString pathA = write(QStringLiteral("fenetre-a.txt"), "texte A");
        const QString pathB = write(QStringLiteral("fenetre-b.txt"), "texte B");

        // Without --disable-server the second invocation opens its window in the first process.
        const auto a = d.start(QStringLiteral("mousepad"), {pathA});
        ASSERT_TRUE(a);
        ASSERT_TRUE(runCommand(QStringLiteral("mousepad"), {QStringLiteral("--opening-mode=window"), pathB}, {.seconds = 10})
                        .succeeded());
        std::optional<RunningApp> b;
        // Three things must hold together: the active window's title names B, the application in
        // front has the pid of A's process, and B's text can be read. `b` is assigned within the
        // condition, so after success it is the handle taken in the very round that passed, and
        // the captured case below aims at it.
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto title = runTool(QStringLiteral("xdotool"),
                                           {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
                b = d.desktop().workspace.frontmostApplication();
                return b && b->pid == a->pid && title && title->contains("fenetre-b.txt")
                       && windowText(ax, a->pid, QStringLiteral("fenetre-b.txt")) == QStringLiteral("texte B");
            },
            10));
        spinFor(0.3);

        // Only the pid, the name and the policy are given, so this handle says nothing about which
        // of the two windows is meant.
        Capture target = atTheCaretOf({a->pid, a->localizedName, ActivationPolicy::Regular});
        if (c.capturedInB) {
            target = atTheCaretOf(*b);
            ASSERT_TRUE(d.desktop().workspace.activate(*a));
            // A and B share one pid, so only the window tells them apart; the wait compares
            // windows to be sure that A was really used after the capture in B.
            ASSERT_TRUE(spinUntil(
                [&] {
                    const auto front = d.desktop().workspace.frontmostApplication();
                    return front && front->window == a->window;
                },
                5));
        }
        ASSERT_TRUE(startQtApp({QStringLiteral("--geometry"), QStringLiteral("0,0,1000,800")}));

        auto outcome = pasteAndWait(QStringLiteral("ZULU"), target, false);
        ASSERT_EQ(outcome->calls, 1);
        EXPECT_NE(outcome->target, Target::none());
        // A must be exactly as it was, whereas for B the presence of the answer is enough: its
        // precise place in the text is not what this test is about.
        EXPECT_EQ(windowText(ax, a->pid, QStringLiteral("fenetre-a.txt")), QStringLiteral("texte A"));
        EXPECT_TRUE(windowText(ax, a->pid, QStringLiteral("fenetre-b.txt")).value_or(QString()).contains(u"ZULU"))
            << windowText(ax, a->pid, QStringLiteral("fenetre-b.txt")).value_or(QStringLiteral("(illisible)")).toStdString();
        desk.reset();
        desk = std::make_unique<E2EDesktop>();
    }
}

// The user's clipboard held by xclip around an insertion into mousepad: the
// newest content is what the clipboard holds once the run has settled.
TEST_F(PasteE2E, TheNewestClipboardContentSurvivesTheInsertion)
{
    const QByteArray users = QStringLiteral("presse-papiers de l'utilisateur").toUtf8();
    const QByteArray newer = QStringLiteral("copié ailleurs").toUtf8();
    struct Case {
        const char* name;
        bool pausedOwner;
        // Seconds after the start of the paste at which xclip copies `newer`; none: nobody does.
        std::optional<int> copyAtMs;
        QByteArray survivor;
        QString logLine;
    };
    // The expected log line of the first case can be checked by hand: "Bonjour le monde" has 16
    // characters and " et Marie" has 9, which makes 25. With the paused owner the survivor is the
    // answer itself, since the user's content could not be read and there is nothing to put back.
    const Case cases[] = {
        {"nothing else happens", false, std::nullopt, users,
         QStringLiteral("insertion : vérification — texte présent (16 → 25 caractères)")},
        {"another application copies during the insertion", false, 755, newer,
         QStringLiteral("insertion : presse-papiers changé entre-temps, il reste tel quel")},
        {"the owner is paused", true, std::nullopt, QByteArray(" et Marie"),
         QStringLiteral("insertion : presse-papiers illisible, il ne sera pas remis")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2EDesktop& d = *desk;
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("owned")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(users);
        file.close();
        AppProcess owner(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                   QStringLiteral("clipboard"), QStringLiteral("-i"), file.fileName()});
        // Must come before the owner is paused: a stopped xclip cannot serve its selection, and
        // this read would fail.
        ASSERT_TRUE(spinUntil([&] { return d.clipboard(QStringLiteral("UTF8_STRING")) == users; }, 5));
        const auto mousepad = d.startMousepad(QStringLiteral("Bonjour le monde"));
        ASSERT_TRUE(mousepad);
        d.keys(QStringLiteral("ctrl+End"));
        if (c.pausedOwner)
            owner.stop();
        // Armed before the paste, and fired by the event loop that the waits below keep spinning.
        // The delay is in milliseconds: 755 is well under the 1.5 s spent settling, so the copy
        // has been made by the time the clipboard is checked.
        if (c.copyAtMs) {
            QTimer::singleShot(*c.copyAtMs, [&] {
                runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                  QStringLiteral("-i")},
                        {.input = newer});
            });
        }

        auto outcome = pasteAndWait(QStringLiteral(" et Marie"), atTheCaretOf(*mousepad), false);
        ASSERT_EQ(outcome->calls, 1);
        // The capture held no selection, only an application and its caret, so the report is
        // `focused()`, where the selection read in mousepad's text area gives `written` with the
        // role.
        EXPECT_EQ(*outcome->target, Target::focused());
        EXPECT_EQ(d.composerText(*mousepad), QStringLiteral("Bonjour le monde et Marie"));
        // The owner stays paused through the settling time too, so that no late read of its
        // content can succeed and change the outcome.
        spinFor(1.5);
        if (c.pausedOwner)
            owner.resume();

        EXPECT_EQ(d.clipboard(QStringLiteral("UTF8_STRING")).toStdString(), c.survivor.toStdString());
        EXPECT_TRUE(d.logLines().contains(c.logLine)) << qPrintable(d.logLines().join(u'\n'));
        desk.reset();
        desk = std::make_unique<E2EDesktop>();
    }
}

// The selection was read in the text area; at the paste the button has the
// focus: accessibility gives it back to the text area, and the one-line
// field above it, the lowest no longer, is left alone.
TEST_F(PasteE2E, TheFocusGoesBackToTheSelectionsFieldOnly)
{
    const auto app = startQtApp({QStringLiteral("--text"), QStringLiteral("Bonjour Paul"), QStringLiteral("--select"),
                                 QStringLiteral("Paul"), QStringLiteral("--line"), QStringLiteral("Objet")});
    ASSERT_TRUE(app);
    // Read before the Tab keys move the focus: the capture has to refer to the text area, not to
    // what has the focus at the time of the paste.
    const Capture capture = captured();
    ASSERT_EQ(capture.text, QStringLiteral("Paul"));
    desk->keys(QStringLiteral("Tab Tab"));
    auto outcome = pasteAndWait(QStringLiteral("Marie"), capture, true);
    ASSERT_EQ(outcome->calls, 1);
    EXPECT_NE(outcome->target->kind, Target::Kind::none) << qPrintable(desk->logLines().join(u'\n'));
    EXPECT_EQ(desk->composerText(*app), QStringLiteral("Bonjour Marie"));
    screenshot(QStringLiteral("/tmp/insert-qt-focus-back.png"));
}

// The application is killed 0.1 s into the insertion, so the wait is done by hand instead of
// through `pasteAndWait`. The callback still has to come, and only once, even though its target is
// gone.
TEST_F(PasteE2E, ATargetThatQuitsDuringTheInsertionIsSurvived)
{
    const auto app = startQtApp({QStringLiteral("--text"), QStringLiteral("Bonjour")});
    ASSERT_TRUE(app);
    auto outcome = paste(QStringLiteral(" et adieu"), atTheCaretOf(*app), false);
    spinFor(0.1);
    desk->kill(*app);
    ASSERT_TRUE(spinUntil([&] { return outcome->calls > 0; }, 12));
    spinFor(1);
    EXPECT_EQ(outcome->calls, 1);
    // Either report is accepted, as it depends on how far the insertion had got when the
    // application died. In both cases the answer stays on the clipboard, where the user can still
    // paste it.
    EXPECT_TRUE(outcome->target == Target::unverified() || outcome->target == Target::none());
    EXPECT_EQ(desk->clipboard(QStringLiteral("text/plain")), QByteArray(" et adieu")) << "the answer is not lost";
}

// With no field able to take the focus, the insertion gives up: it reports `none`, the field stays
// empty, and the answer is left on the clipboard instead of the former content being put back.
TEST_F(PasteE2E, AFieldThatRefusesFocusLeavesTheAnswerOnTheClipboard)
{
    const auto app = desk->start(QStringLiteral(TARVANE_CROWDED_WINDOW), {QStringLiteral("--rows"), QStringLiteral("3"),
                                                                           QStringLiteral("--nofocus")});
    ASSERT_TRUE(app);
    auto outcome = pasteAndWait(QStringLiteral("Réponse"), atTheCaretOf(*app), false);
    ASSERT_EQ(outcome->calls, 1);
    EXPECT_EQ(*outcome->target, Target::none());
    EXPECT_EQ(desk->composerText(*app), QString());
    EXPECT_EQ(desk->clipboard(QStringLiteral("text/plain")), QStringLiteral("Réponse").toUtf8());
    const QStringList lines = desk->logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : ABANDON — le texte reste dans le presse-papiers")));
}

// What the diagnostics describe: the composer search reaches a text area
// buried 20 frames deep within its limits.
TEST_F(PasteE2E, ADeepAndWideTreeStillFindsTheComposerWithinTheLimits)
{
    const auto app = desk->start(QStringLiteral(TARVANE_CROWDED_WINDOW), {QStringLiteral("--rows"), QStringLiteral("100"),
                                                                           QStringLiteral("--deep"), QStringLiteral("20")});
    ASSERT_TRUE(app);
    // Calls the search directly, without pasting, so a failure here points to the walk through the
    // tree and not to the focus or the clipboard.
    const auto composer = Insert::findComposer(desk->desktop().accessibility, *app);
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->role, QStringLiteral("AXTextArea"));
}

} // namespace
} // namespace tarvane::e2e
