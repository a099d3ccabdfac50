// The road of a request through the resident program, with the real claude
// CLI against the loopback Messages API: a selection in mousepad, the
// shortcut, the answer, and the text and clipboard the user ends up with.
#include "AppE2E.h"
#include "support/AccessibilityBus.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tarvane::e2e {
namespace {

const QString kNote = QStringLiteral("Bonjour tout le monde\nFin.\n");
// "tout le", on the first line.
constexpr int kSelectionStart = 8;
constexpr int kSelectionLength = 7;
const QString kSelected = QStringLiteral("tout le");
const QString kBefore = QStringLiteral("Bonjour ");
const QString kAfter = QStringLiteral(" monde\nFin.\n");
const QString kTestApp = QStringLiteral(TARVANE_TESTAPP);

// An answer in guillemets, as models write now and then; the popup and the
// insertion use it without them.
const QStringList kQuotedPieces{"« ", "Salut ", "à ", "vous", " »"};
const QString kTidied = QStringLiteral("Salut à vous");

// Written after the selection, apart from it by a space.
const QString kAppended = kBefore + kSelected + u' ' + kTidied + kAfter;

const QString kIgnored = QStringLiteral("express : ignoré, une réponse est déjà en cours");

bool xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).has_value();
}

// The clipboard as another program sees it: every target it offers, with
// its bytes, without the protocol's own pseudo-targets.
std::map<QString, QByteArray> clipboardByTarget()
{
    auto read = [](const QString& target) {
        return runCommand(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                    QStringLiteral("-o"), QStringLiteral("-t"), target},
                          {.seconds = 5})
            .out;
    };
    std::map<QString, QByteArray> content;
    for (const QString& target : QString::fromUtf8(read(QStringLiteral("TARGETS"))).split(u'\n', Qt::SkipEmptyParts)) {
        if (!QStringList{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"}.contains(target))
            content[target] = read(target);
    }
    return content;
}

class RoadE2E : public AppE2E {
protected:
    void SetUp() override
    {
        AppE2E::SetUp();
        if (IsSkipped())
            return;
        if (!haveClaudeCli())
            GTEST_SKIP() << "the claude CLI is not installed; run scripts/install-claude.sh";
        serve({});
    }

    // A new server for the next program, answering `replies`.
    void serve(QList<test::MessagesServer::Reply> replies)
    {
        server_ = std::make_unique<test::MessagesServer>();
        ASSERT_TRUE(server_->listen());
        server_->script(std::move(replies));
    }
    QList<test::MessagesServer::Request> requests() const { return server_->streamedMessages(); }

    std::unique_ptr<TarvaneApp> startTarvane(QJsonObject settings)
    {
        settings.insert(QStringLiteral("claudePath"), QStringLiteral(CLAUDE_CLI));
        auto app = std::make_unique<TarvaneApp>(settings, loopbackClaude(*server_));
        if (!app->start())
            return nullptr;
        return app;
    }

    std::optional<QString> composerText()
    {
        const auto composer = mousepadComposer();
        return composer ? axGet<QString>(desktop().accessibility, composer->element, QStringLiteral("AXValue"))
                        : std::nullopt;
    }
    std::optional<Insert::Composer> mousepadComposer()
    {
        const auto front = desktop().workspace.frontmostApplication();
        return front ? Insert::findComposer(desktop().accessibility, *front) : std::nullopt;
    }

    // Mousepad in front with the note, "tout le" selected with the keyboard.
    void openNoteWithSelection()
    {
        ASSERT_TRUE(startMousepad(kNote));
        ASSERT_TRUE(spinUntil([&] { return composerText() == kNote; }, 10))
            << "mousepad shows its file: " << composerText().value_or(QStringLiteral("(none)")).toStdString();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home")}));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QString::number(kSelectionStart),
                             QStringLiteral("Right")}));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--repeat"), QString::number(kSelectionLength),
                             QStringLiteral("shift+Right")}));
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto composer = mousepadComposer();
                return composer
                    && axGet<QString>(desktop().accessibility, composer->element, QStringLiteral("AXSelectedText"))
                           == kSelected;
            },
            5));
    }

    // The selection's rectangle on screen, top-left origin.
    std::optional<QRectF> selectionBounds()
    {
        const auto composer = mousepadComposer();
        if (!composer)
            return std::nullopt;
        const auto value = desktop().accessibility.parameterizedAttribute(
            composer->element, QStringLiteral("AXBoundsForRange"), AXRange{kSelectionStart, kSelectionLength});
        const QRectF* rect = value ? std::get_if<QRectF>(&*value) : nullptr;
        return rect ? std::optional<QRectF>(*rect) : std::nullopt;
    }

    // Waits for mousepad to hold `expected`, then a while more to see that
    // nothing else arrives.
    void expectNoteBecomes(const QString& expected)
    {
        std::optional<QString> text;
        spinUntil(
            [&] {
                text = composerText();
                return text == expected;
            },
            10);
        EXPECT_EQ(text.value_or(QStringLiteral("(none)")), expected);
        spinFor(1);
        EXPECT_EQ(composerText().value_or(QStringLiteral("(none)")), expected) << "written once";
    }

    bool popupShows(const TarvaneApp& app, const QString& text)
    {
        return spinUntil([&] { return accessibleTexts(desktop(), app.pid()).contains(text); }, 15);
    }

    // The shortcut pressed and the actions menu's "Corriger" chosen with 3:
    // the request reaches the server with the selection and its answer shows.
    void askToCorrect(const TarvaneApp& app)
    {
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+a")}));
        ASSERT_TRUE(spinUntil([&] { return frontPid() == app.pid(); }, 5))
            << "the popup never held the keyboard: " << app.logLines().join(u'\n').toStdString();
        ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("lecture : 7 caractères par accessibilité")))
            << app.logLines().join(u'\n').toStdString();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("3")}));
        ASSERT_TRUE(spinUntil([&] { return !requests().isEmpty(); }, 30))
            << app.logLines().join(u'\n').toStdString();
        EXPECT_TRUE(requests().front().body.contains(kSelected.toUtf8()));
    }

    // The program's one visible window on screen, as the X server has it.
    static std::optional<QRect> shownWindow(const TarvaneApp& app)
    {
        const auto found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--pid"), QString::number(app.pid())});
        const QStringList ids = found ? QString::fromUtf8(*found).split(u'\n', Qt::SkipEmptyParts) : QStringList{};
        if (ids.size() != 1)
            return std::nullopt;
        const auto shell = runTool(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), ids.front()});
        if (!shell)
            return std::nullopt;
        QMap<QString, int> values;
        for (const QString& line : QString::fromUtf8(*shell).split(u'\n', Qt::SkipEmptyParts))
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }

    // The log lines of the presses and of the express path, in order.
    static QStringList flowLines(const TarvaneApp& app)
    {
        QStringList lines;
        for (const QString& line : app.logLines()) {
            if (line.startsWith(QStringLiteral("raccourci frappé")) || line.startsWith(QStringLiteral("express : ")))
                lines << line;
            else if (line.startsWith(QStringLiteral("popup : affiché")))
                lines << (line.endsWith(QStringLiteral(" EXPRESS")) ? QStringLiteral("popup express")
                                                                     : QStringLiteral("popup"));
        }
        return lines;
    }

    // Where the express popup was put, from its log line, top-left origin.
    static std::optional<QRectF> expressFrame(const TarvaneApp& app)
    {
        static const QRegularExpression shown(
            QStringLiteral("^popup : affiché=true cadre=\\(([-\\d.]+), ([-\\d.]+), ([-\\d.]+), ([-\\d.]+)\\) EXPRESS$"));
        for (const QString& line : app.logLines()) {
            const auto match = shown.match(line);
            if (!match.hasMatch())
                continue;
            const double height = match.captured(4).toDouble();
            const double bottom = QGuiApplication::primaryScreen()->geometry().height() - match.captured(2).toDouble();
            return QRectF(match.captured(1).toDouble(), bottom - height, match.captured(3).toDouble(), height);
        }
        return std::nullopt;
    }

    std::unique_ptr<test::MessagesServer> server_;
};

// The answer, without the guillemets it came in, written once where the
// setting says, the rest of the text as it was.
TEST_F(RoadE2E, TheTidiedAnswerIsWrittenOnceWhereTheModeSays)
{
    struct Case {
        const char* mode;
        QString button;
        QString expected;
    };
    const Case cases[] = {
        {"append", QStringLiteral("Insérer"), kAppended},
        {"replace", QStringLiteral("Remplacer"), kBefore + kTidied + kAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NO_FATAL_FAILURE(serve({{kQuotedPieces, 60, std::nullopt}}));
        const auto app = startTarvane({{"insertMode", QString::fromLatin1(c.mode)}});
        ASSERT_TRUE(app);
        ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());
        const std::optional<QRectF> selection = selectionBounds();
        ASSERT_NO_FATAL_FAILURE(askToCorrect(*app));
        ASSERT_TRUE(popupShows(*app, kTidied)) << accessibleTexts(desktop(), app->pid()).join(u'|').toStdString();
        EXPECT_TRUE(accessibleTexts(desktop(), app->pid()).contains(c.button));
        const auto popup = shownWindow(*app);
        ASSERT_TRUE(popup && selection);
        EXPECT_NEAR(popup->left(), selection->left(), 1) << app->logLines().join(u'\n').toStdString();
        EXPECT_NEAR(popup->top(), selection->bottom() + 8, 1) << app->logLines().join(u'\n').toStdString();

        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        expectNoteBecomes(c.expected);
        EXPECT_EQ(app->logLines().filter(QStringLiteral("insertion : vérification — texte présent")).size(), 1);
        mousepad_.reset();
    }
}

// The shortcut's grab takes the focus from mousepad while its key is down,
// and mousepad gets it back only once it has seen the key go up: however the
// keys are let go, the selection is read through accessibility, with its
// place on screen.
TEST_F(RoadE2E, TheSelectionIsReadThroughAccessibilityHoweverTheKeysAreLetGo)
{
    struct Case {
        const char* name;
        QStringList keys;
    };
    const Case cases[] = {
        {"all at once", {"key", "ctrl+alt+a"}},
        {"the modifiers first, A held a while", {"keydown", "ctrl+alt+a", "keyup", "ctrl+alt", "sleep", "0.15", "keyup", "a"}},
        {"A first", {"keydown", "ctrl+alt+a", "keyup", "a", "sleep", "0.1", "keyup", "ctrl+alt"}},
    };
    const auto app = startTarvane({});
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());
    const qint64 editor = mousepad_->pid();
    const std::optional<QRectF> selection = selectionBounds();
    ASSERT_TRUE(selection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype reads = app->logLines().filter(QStringLiteral("lecture : ")).size();
        ASSERT_TRUE(xdotool(c.keys));
        QStringList lines;
        ASSERT_TRUE(spinUntil(
            [&] {
                lines = app->logLines().filter(QStringLiteral("lecture : "));
                return lines.size() > reads;
            },
            5));
        EXPECT_EQ(lines.last().toStdString(), "lecture : 7 caractères par accessibilité (Mousepad)");
        ASSERT_TRUE(spinUntil([&] { return frontPid() == app->pid(); }, 5))
            << app->logLines().join(u'\n').toStdString();
        const auto popup = shownWindow(*app);
        ASSERT_TRUE(popup);
        EXPECT_NEAR(popup->left(), selection->left(), 1);
        EXPECT_NEAR(popup->top(), selection->bottom() + 8, 1) << "just under the selection";
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(spinUntil([&] { return frontPid() == editor; }, 5));
        spinFor(0.7); // the next press is not the second of a double press
    }
}

// Another program holds the clipboard with text, HTML and an image; after
// the answer is written, every target it offered gives the same bytes.
TEST_F(RoadE2E, AnotherProgramsClipboardComesBackWithEveryFormat)
{
    AppProcess owner(kTestApp, {QStringLiteral("--own-clipboard"), QStringLiteral("--geometry"),
                                QStringLiteral("900,700,300,200")});
    ASSERT_TRUE(owner.waitForLine(QStringLiteral("ready")));
    const std::map<QString, QByteArray> before = clipboardByTarget();
    for (const char* target : {"text/plain", "text/html", "image/png"})
        ASSERT_TRUE(before.count(QString::fromLatin1(target))) << target;
    EXPECT_EQ(before.at(QStringLiteral("text/plain")), QStringLiteral("Bonjour le monde — é").toUtf8());
    EXPECT_TRUE(before.at(QStringLiteral("image/png")).startsWith("\x89PNG"));

    ASSERT_NO_FATAL_FAILURE(serve({{kQuotedPieces, 60, std::nullopt}}));
    const auto app = startTarvane({});
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());
    ASSERT_NO_FATAL_FAILURE(askToCorrect(*app));
    ASSERT_TRUE(popupShows(*app, kTidied));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    expectNoteBecomes(kAppended);

    const std::map<QString, QByteArray> after = clipboardByTarget();
    QStringList targetsBefore, targetsAfter;
    for (const auto& [target, bytes] : before)
        targetsBefore << target;
    for (const auto& [target, bytes] : after)
        targetsAfter << target;
    EXPECT_EQ(targetsAfter, targetsBefore);
    for (const auto& [target, bytes] : before) {
        const auto found = after.find(target);
        EXPECT_TRUE(found != after.end() && found->second == bytes)
            << target.toStdString() << ": " << bytes.size() << " bytes before, "
            << (found == after.end() ? -1 : found->second.size()) << " after";
    }
}

// Ctrl+Alt held and A tapped quickly, as a person does a double press: the
// express action runs on the selection with no menu, the popup leaves the
// keyboard to mousepad, and the answer is written there by itself. A third
// tap in the same gesture counts anew: it is not a second double press.
TEST_F(RoadE2E, AQuickDoublePressWritesTheExpressAnswerWithoutAMenu)
{
    const QString plain = QStringLiteral("raccourci frappé (popup visible : false)");
    const QString doublePress = QStringLiteral("raccourci frappé (popup visible : false, DOUBLE FRAPPE)");
    struct Case {
        const char* name;
        int taps;
        QStringList presses;
    };
    const Case cases[] = {
        {"two taps", 2, {plain, doublePress}},
        {"three taps", 3, {plain, doublePress, plain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(serve({{kQuotedPieces, 250, std::nullopt}}));
        const auto app = startTarvane({{"expressActionID", "corriger"}, {"expressRegistre", "soutenu"}});
        ASSERT_TRUE(app);
        ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());
        const qint64 editor = mousepad_->pid();
        const std::optional<QRectF> selection = selectionBounds();

        QStringList gesture{QStringLiteral("keydown"), QStringLiteral("ctrl+alt")};
        for (int tap = 0; tap < c.taps; ++tap)
            gesture << QStringLiteral("key") << QStringLiteral("a");
        gesture << QStringLiteral("keyup") << QStringLiteral("ctrl+alt");
        ASSERT_TRUE(xdotool(gesture));

        // Until the answer is in mousepad, mousepad stays in front.
        QList<std::optional<qint64>> fronts;
        const QString expected = kAppended;
        bool shot = false;
        const bool written = spinUntil(
            [&] {
                const auto front = frontPid();
                if (fronts.isEmpty() || fronts.last() != front)
                    fronts << front;
                if (!shot && accessibleTexts(desktop(), app->pid()).join(u' ').contains(QStringLiteral("Salut à"))) {
                    screenshot(QStringLiteral("/tmp/tarvane-express-over-mousepad.png"));
                    shot = true;
                }
                return composerText() == expected;
            },
            20);
        EXPECT_TRUE(written) << composerText().value_or(QStringLiteral("(none)")).toStdString() << "\n"
                             << app->logLines().join(u'\n').toStdString();
        EXPECT_EQ(fronts, (QList<std::optional<qint64>>{editor})) << "the popup never takes the keyboard";
        ASSERT_TRUE(selection);
        const auto frame = expressFrame(*app);
        ASSERT_TRUE(frame) << app->logLines().join(u'\n').toStdString();
        EXPECT_NEAR(frame->left(), selection->left(), 1) << "at the selection's left edge";
        EXPECT_NEAR(frame->top(), selection->bottom() + 8, 1) << "just under the selection";
        expectNoteBecomes(expected);

        EXPECT_EQ(flowLines(*app), (c.presses + QStringList{"express : corriger en soutenu, 7 caractères",
                                                            "popup express"}));
        ASSERT_EQ(requests().size(), 1);
        EXPECT_TRUE(requests().front().body.contains(kSelected.toUtf8()));
        const QList<Action> builtIn = Action::defaults();
        const auto correct = std::find_if(builtIn.cbegin(), builtIn.cend(),
                                          [](const Action& action) { return action.id == QStringLiteral("corriger"); });
        ASSERT_NE(correct, builtIn.cend());
        EXPECT_TRUE(requests().front().body.contains(correct->instruction.left(40).toUtf8()))
            << "the express action's instruction";
        mousepad_.reset();
    }
}

// The user chose an action in the popup the first press opened, and presses
// again before 0.6 s are out: a double press over a running answer, which is
// logged and changes nothing; the answer streams on to its end.
TEST_F(RoadE2E, ADoublePressWhileAnAnswerStreamsIsLoggedAndIgnored)
{
    ASSERT_NO_FATAL_FAILURE(serve({{kQuotedPieces, 300, std::nullopt}}));
    const auto app = startTarvane({});
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());

    QElapsedTimer sinceFirst;
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+a")}));
    sinceFirst.start();
    ASSERT_TRUE(spinUntil([&] { return frontPid() == app->pid(); }, 5));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("3")}));
    ASSERT_TRUE(spinUntil([&] { return accessibleTexts(desktop(), app->pid()).contains(QStringLiteral("Arrêter")); }, 5));
    const qint64 gapMs = sinceFirst.elapsed();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+a")}));
    ASSERT_LT(gapMs, 500) << "too slow to press twice within 0.6 s";

    EXPECT_TRUE(app->waitForLog([](const QString& line) { return line == kIgnored; }, 5));
    EXPECT_TRUE(popupShows(*app, kTidied)) << "the answer went on to its end";
    EXPECT_EQ(frontPid(), app->pid()) << "the popup is still open";
    EXPECT_EQ(flowLines(*app), (QStringList{QStringLiteral("raccourci frappé (popup visible : false)"),
                                            QStringLiteral("popup"),
                                            QStringLiteral("raccourci frappé (popup visible : true, DOUBLE FRAPPE)"),
                                            kIgnored}));

    // The popup is whole: its answer is written once, and nothing else was asked.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    expectNoteBecomes(kAppended);
    EXPECT_EQ(requests().size(), 1);
}

// Over an express answer still streaming, the first press of a new double
// press closes its popup and stops it; the second reads the selection again
// and asks afresh. Only the new answer is written, once.
TEST_F(RoadE2E, ADoublePressOverARunningExpressAnswerStartsItAfresh)
{
    const QStringList slow{"Premier ", "essai ", "bien ", "trop ", "lent."};
    ASSERT_NO_FATAL_FAILURE(serve({{slow, 500, std::nullopt}, {kQuotedPieces, 60, std::nullopt}}));
    const auto app = startTarvane({{"expressActionID", "corriger"}});
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());
    const QStringList doubleTap{"keydown", "ctrl+alt", "key", "a", "key", "a", "keyup", "ctrl+alt"};

    ASSERT_TRUE(xdotool(doubleTap));
    ASSERT_TRUE(spinUntil([&] { return accessibleTexts(desktop(), app->pid()).join(u' ').contains(QStringLiteral("Premier")); }, 20))
        << app->logLines().join(u'\n').toStdString();
    QElapsedTimer sinceFirstAnswer;
    sinceFirstAnswer.start();
    ASSERT_TRUE(xdotool(doubleTap));

    const QString expected = kAppended;
    EXPECT_TRUE(spinUntil([&] { return composerText() == expected; }, 20))
        << composerText().value_or(QStringLiteral("(none)")).toStdString();
    // Past the time the first answer would have ended.
    spinFor(std::max(0.5, 3.0 - sinceFirstAnswer.elapsed() / 1000.0));
    EXPECT_EQ(composerText().value_or(QStringLiteral("(none)")), expected);
    const QString launch = QStringLiteral("express : corriger en familier, 7 caractères");
    EXPECT_EQ(flowLines(*app), (QStringList{QStringLiteral("raccourci frappé (popup visible : false)"),
                                            QStringLiteral("raccourci frappé (popup visible : false, DOUBLE FRAPPE)"),
                                            launch, QStringLiteral("popup express"),
                                            QStringLiteral("raccourci frappé (popup visible : true)"),
                                            QStringLiteral("raccourci frappé (popup visible : false, DOUBLE FRAPPE)"),
                                            launch, QStringLiteral("popup express")}));
    ASSERT_EQ(requests().size(), 2);
    EXPECT_TRUE(requests().back().body.contains(kSelected.toUtf8()));
    EXPECT_EQ(app->logLines().filter(QStringLiteral("insertion : vérification — texte présent")).size(), 1);
}

// The express popup leaves the keyboard to mousepad and says that Escape
// stops it: Escape while the answer still streams closes the popup, and
// nothing is written, even past the time the answer would have taken.
// Mousepad keeps the keyboard, its text and its selection.
TEST_F(RoadE2E, EscapeStopsAStreamingExpressAnswerBeforeItIsWritten)
{
    const QStringList slow{"Premier ", "essai ", "bien ", "trop ", "lent."};
    ASSERT_NO_FATAL_FAILURE(serve({{slow, 500, std::nullopt}}));
    const auto app = startTarvane({{"expressActionID", "corriger"}});
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());
    const qint64 editor = mousepad_->pid();

    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt", "key", "a", "key", "a", "keyup", "ctrl+alt"}));
    ASSERT_TRUE(spinUntil([&] { return accessibleTexts(desktop(), app->pid()).join(u' ').contains(QStringLiteral("Premier")); }, 20))
        << app->logLines().join(u'\n').toStdString();
    QElapsedTimer sinceEscape;
    sinceEscape.start();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));

    EXPECT_TRUE(app->waitForLog([](const QString& line) { return line == QStringLiteral("express : arrêté par Échap"); }, 5))
        << app->logLines().join(u'\n').toStdString();
    EXPECT_TRUE(spinUntil([&] { return !shownWindow(*app); }, 5)) << "the popup is still on screen";
    // Past the time the rest of the answer would have taken to come.
    spinFor(std::max(0.5, 3.5 - sinceEscape.elapsed() / 1000.0));
    EXPECT_EQ(composerText().value_or(QStringLiteral("(none)")).toStdString(), kNote.toStdString());
    EXPECT_EQ(frontPid(), editor);
    const auto composer = mousepadComposer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(axGet<QString>(desktop().accessibility, composer->element, QStringLiteral("AXSelectedText"))
                  .value_or(QStringLiteral("(none)"))
                  .toStdString(),
              kSelected.toStdString());
    EXPECT_TRUE(app->logLines().filter(QStringLiteral("insertion : ")).isEmpty())
        << app->logLines().join(u'\n').toStdString();
}

// The accessibility bus ends and another starts while the program runs: the
// next press reads the selection through accessibility again, the popup
// stands under it and the answer is written in its place.
TEST_F(RoadE2E, TheRoadHoldsAcrossARestartOfTheAccessibilityBus)
{
    if (qEnvironmentVariableIsEmpty("TARVANE_DESKTOP_ID"))
        GTEST_SKIP() << "ends the accessibility bus of the desktop: only under scripts/desktop.sh";
    ASSERT_NO_FATAL_FAILURE(serve({{kQuotedPieces, 60, std::nullopt}}));
    const auto app = startTarvane({{"insertMode", QStringLiteral("replace")}});
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());
    // Connected to the first bus.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+a")}));
    ASSERT_TRUE(app->waitForLogStartingWith(QStringLiteral("lecture : 7 caractères par accessibilité")))
        << app->logLines().join(u'\n').toStdString();
    ASSERT_TRUE(spinUntil([&] { return frontPid() == app->pid(); }, 5));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(spinUntil([&] { return frontPid() == mousepad_->pid(); }, 5));
    mousepad_.reset();

    ASSERT_TRUE(restartAccessibilityBus());
    ASSERT_TRUE(spinUntil([&] { return desktop().accessibility.isTrusted(true); }, 15)) << "the new bus never answered";
    // Applications join the bus there is when they start.
    ASSERT_NO_FATAL_FAILURE(openNoteWithSelection());
    const std::optional<QRectF> selection = selectionBounds();
    ASSERT_TRUE(selection);
    spinFor(0.7); // the next press is not the second of a double press
    ASSERT_NO_FATAL_FAILURE(askToCorrect(*app));
    ASSERT_TRUE(spinUntil([&] { return frontPid() == app->pid(); }, 5));
    const auto popup = shownWindow(*app);
    ASSERT_TRUE(popup);
    EXPECT_NEAR(popup->left(), selection->left(), 1) << app->logLines().join(u'\n').toStdString();
    EXPECT_NEAR(popup->top(), selection->bottom() + 8, 1) << app->logLines().join(u'\n').toStdString();
    ASSERT_TRUE(app->waitForLogStartingWith(QStringLiteral("claude : fin")))
        << app->logLines().join(u'\n').toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    expectNoteBecomes(kBefore + kTidied + kAfter);
    EXPECT_EQ(app->logLines().filter(QStringLiteral("insertion : vérification — texte présent")).size(), 1)
        << app->logLines().join(u'\n').toStdString();
}

} // namespace
} // namespace tarvane::e2e
