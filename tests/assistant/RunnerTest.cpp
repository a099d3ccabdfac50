#include "Processes.h"
#include "RunnerTestSupport.h"

#include "assistant/ClaudeRunner.h"
#include "assistant/Prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

namespace tarvane {
namespace {

using Event = ClaudeRunner::Event;
using testing::ownChildren;

// Escapes a text for a step of the stand-in's script.
QString escaped(const QString& text)
{
    // Works on UTF-8 bytes, so that a step stays a single ASCII line: "é" becomes \xc3\xa9, a line
    // feed \x0a and a backslash \x5c.
    QString out;
    for (const char byte : text.toUtf8()) {
        // Plain char may be signed; a byte such as 0xc3 would then be negative and miss the
        // comparison with 0x80.
        const auto u = static_cast<unsigned char>(byte);
        if (u == '\\' || u == '\n' || u >= 0x80)
            out += QString::asprintf("\\x%02x", u);
        else
            out += QChar(u);
    }
    return out;
}

// Lines given to out() in this file carry no line feed. Those given to raw() bring their own, or
// leave it out on purpose to cut a line or leave it unfinished.
QString out(const QString& line) { return "out " + escaped(line); }
QString raw(const QString& bytes) { return "raw " + escaped(bytes); }

class StandInTest : public test::RunnerFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the setting and the folders used here belong to it.
        RunnerFixture::SetUp();
        setClaudePath(CLAUDE_STANDIN);
    }

    // The runner plays `steps`; the extra environment names the script.
    void script(const QStringList& steps)
    {
        const QString path = root() + "/script.txt";
        // The file is closed when it goes out of scope, which flushes the steps before a later run
        // starts a child to read them. Each call replaces the previous script.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(steps.join('\n').toUtf8() + '\n');
        QProcessEnvironment extra;
        extra.insert("CLAUDE_STANDIN_SCRIPT", path);
        runner->setExtraEnvironment(extra);
    }

    void start(const QStringList& tools = {}, const QString& userMessage = "Bonjour")
    {
        // The default message, "Bonjour", is where the 7 characters in some expected launch lines
        // come from.
        runner->run("Système", userMessage, tools, "claude-sonnet-5", events.handler());
    }

    bool logHas(const QString& prefix) const
    {
        // The text may stand anywhere in a line, not just at its start.
        for (const QString& line : logLines()) {
            if (line.contains(prefix))
                return true;
        }
        return false;
    }

    // Held by pointer so that a test can destroy the runner during a run, even from inside its
    // handler, and make another.
    std::unique_ptr<ClaudeRunner> runner = std::make_unique<ClaudeRunner>();
    test::EventLog events;
};

struct StreamCase {
    const char* name;
    // Cases that name no exit status expect code 0 in the closing log line.
    QStringList steps;
    // A rewound event carries the text that still stands, not the text withdrawn. When block 0 is
    // "Début. " and the cut falls in block 1, "suite cou", the event holds "Début. "; a cut in
    // block 0 leaves "".
    std::vector<Event> expected;
    // Its count covers the answer kept, without withdrawn pieces: "Début. " and "Suite." make 7 +
    // 6 = 13, although "suite cou" had been streamed too.
    QString logLine;
};

void PrintTo(const StreamCase& streamCase, std::ostream* out) { *out << streamCase.name; }

// The parameter comes in through an interface because StandInTest is already a fixture for the
// tests without parameters.
class StreamRunTest : public StandInTest, public ::testing::WithParamInterface<StreamCase> {};

// A status other than 0 is not a failure by itself: text streamed before "exit 1" still finishes
// the run. Without any output, the failure takes the text of standard error or, if that is empty
// too, names the code.
TEST_P(StreamRunTest, DeliversTheEventsOfTheStream)
{
    script(GetParam().steps);
    start();
    EXPECT_TRUE(events.waitForEnd());
    // Compares the whole list, so an extra, missing or reordered event fails as well as a wrong
    // text.
    EXPECT_EQ(events.events, GetParam().expected);
    // The closing line is waited for, so it does not matter whether it is logged before or after
    // the last event.
    EXPECT_TRUE(waitForLogLine(GetParam().logLine)) << logLines().join('\n').toStdString();
    EXPECT_FALSE(runner->isRunning());
}

// `count` deltas of `text`, then the answer they make.
std::vector<Event> repeated(const QString& text, int count)
{
    // For "mot" and 30000 this is 30000 deltas and one finished event of 90000 characters.
    std::vector<Event> expected(count, Event::delta(text));
    expected.push_back(Event::finished(text.repeated(count)));
    return expected;
}

// Expected when text was streamed but the final result is empty, whether or not the text had been
// withdrawn before.
const QString interrupted = u"Réponse interrompue : `claude` n'a rien renvoyé de complet."_qs;
const QString delta = test::deltaLine("Bon");
const QString accented = test::deltaLine(u"été à Noël"_qs);
// Sent without a line feed as the last output. Its text must not appear: the run finishes with the
// delta "A" instead.
const QString noFeedResult = test::resultLine("jamais lu", false);
// Twelve reads' worth, and within the bound on a run.
const QString hugeText(1536 * 1024, u'a');
// A text delta whose text is "ok" followed by two invalid bytes.
const std::pair<QString, QString> invalidUtf8Delta{
    R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"ok)",
    R"("}}})"};

// The log counts visible characters of the answer before the quotes around it are removed: «
// Résultat » gives 1 + 1 + 8 + 1 + 1 = 12 and "Salut toi" in quotes gives 11, while the finished
// events hold the bare texts. An e with a combining accent, a flag, a thumb with a skin tone and
// an x count as 4.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamRunTest,
    ::testing::Values(
        StreamCase{"lineSplitOverTwoWrites",
                   {raw(delta.left(20)), "sleep 50", raw(delta.mid(20) + "\n")},
                   {Event::delta("Bon"), Event::finished("Bon")},
                   "claude : fin (code 0, 3 caractères reçus)"},
        StreamCase{"characterSplitOverTwoWrites",
                   // The cut falls inside the two bytes of "é".
                   {"raw " + escaped(accented).left(escaped(accented).indexOf("\\xc3") + 4), "sleep 50",
                    "raw " + escaped(accented).mid(escaped(accented).indexOf("\\xc3") + 4) + "\\x0a"},
                   {Event::delta(u"été à Noël"_qs), Event::finished(u"été à Noël"_qs)},
                   "claude : fin (code 0, 10 caractères reçus)"},
        StreamCase{"finalLineWithoutLineFeed",
                   {out(test::deltaLine("A")), raw(noFeedResult)},
                   {Event::delta("A"), Event::finished("A")},
                   "claude : fin (code 0, 1 caractères reçus)"},
        StreamCase{"resultWinsOverDeltas",
                   {out(R"({"type":"system","subtype":"init"})"), out(test::deltaLine("x")), out(test::deltaLine("y")),
                    out(test::resultLine(u"« Résultat »"_qs, false))},
                   {Event::delta("x"), Event::delta("y"), Event::finished(u"Résultat"_qs)},
                   "claude : fin (code 0, 12 caractères reçus)"},
        StreamCase{"deltasWithoutResultAndStatusOne",
                   {out(test::deltaLine("\"Salut")), out(test::deltaLine(" toi\"")), "err boom\\n", "exit 1"},
                   {Event::delta("\"Salut"), Event::delta(" toi\""), Event::finished("Salut toi")},
                   "claude : fin (code 1, 11 caractères reçus)"},
        StreamCase{"noOutputAndAnErrorLine",
                   {"err Erreur : modèle inconnu\\n", "exit 1"},
                   {Event::failed(u"Erreur : modèle inconnu"_qs)},
                   "claude : fin (code 1, 0 caractères reçus)"},
        StreamCase{"errorCharacterSplitOverTwoWrites",
                   {"err Erreur : cl\\xc3", "sleep 50", "err \\xa9 absente\\n", "exit 1"},
                   {Event::failed(u"Erreur : clé absente"_qs)},
                   "claude : fin (code 1, 0 caractères reçus)"},
        StreamCase{"megabyteLine",
                   {out(test::deltaLine(hugeText))},
                   {Event::delta(hugeText), Event::finished(hugeText)},
                   "claude : fin (code 0, 1572864 caractères reçus)"},
        // Far more than the pipe holds, so that reads meet full and empty pipes.
        StreamCase{"manyLinesInLargeBlocks",
                   {"outbulk " + escaped(test::deltaLine("mot")) + " 30000"},
                   repeated("mot", 30000),
                   "claude : fin (code 0, 90000 caractères reçus)"},
        StreamCase{"manyLinesOneWriteEach",
                   {"outeach " + escaped(test::deltaLine("mot")) + " 30000"},
                   repeated("mot", 30000),
                   "claude : fin (code 0, 90000 caractères reçus)"},
        StreamCase{"noOutputAndStatusTwo",
                   {"exit 2"},
                   {Event::failed(u"`claude` s'est arrêté sans rien renvoyer (code 2)."_qs)},
                   "claude : fin (code 2, 0 caractères reçus)"},
        StreamCase{"errorResultIsTheLastEvent",
                   {out(test::deltaLine("a")), out(test::resultLine(u"Quota dépassé"_qs, true)),
                    out(test::deltaLine("b")), out(test::resultLine("Encore", true)), out(test::resultLine("Fin", false))},
                   {Event::delta("a"), Event::failed(u"Quota dépassé"_qs)},
                   "claude : fin (code 0, 1 caractères reçus)"},
        StreamCase{"errorResultWithoutText",
                   {out(R"({"type":"result","is_error":true})"), "exit 1"},
                   {Event::failed("Erreur inconnue.")},
                   "claude : fin (code 1, 0 caractères reçus)"},
        StreamCase{"emptyResult",
                   {out(test::resultLine("", false))},
                   {Event::finished("")},
                   "claude : fin (code 0, 0 caractères reçus)"},
        // What is left of attempts cut short is no answer.
        StreamCase{"emptyResultAfterStreamedText",
                   {out(test::deltaLine("x")), out(test::resultLine("", false))},
                   {Event::delta("x"), Event::failed(interrupted)},
                   "claude : fin (code 0, 0 caractères reçus)"},
        StreamCase{"badLinesAreIgnored",
                   {"raw \\x00\\xff\\xfe\\x01garbage\\n", out("[1,2]"), out("42"), out("\"text\""),
                    out(QString(R"({"type":"result","is_error":"true","result":"x"})").chopped(1)),
                    "raw " + escaped(invalidUtf8Delta.first) + "\\xff\\xc3" + escaped(invalidUtf8Delta.second) + "\\n",
                    out(R"({"type":"result","is_error":"true","result":"fin"})")},
                   {Event::delta(QString("ok") + QChar(0xFFFD) + QChar(0xFFFD)), Event::finished("fin")},
                   "claude : fin (code 0, 3 caractères reçus)"},
        // A text that begins with U+FEFF keeps it: each text is decoded by itself.
        StreamCase{"leadingByteOrderMarkIsText",
                   {out(test::deltaLine(u"\uFEFFa"_qs)), out(test::deltaLine(u"\uFEFFb"_qs))},
                   {Event::delta(u"\uFEFFa"_qs), Event::delta(u"\uFEFFb"_qs), Event::finished(u"\uFEFFa\uFEFFb"_qs)},
                   "claude : fin (code 0, 4 caractères reçus)"},
        // Attempts at the answer: what one that the CLI gave up on had
        // streamed is withdrawn before the next one streams.
        StreamCase{"anAttemptCutShortIsWithdrawn",
                   {out(test::messageStartLine("msg_1")), out(test::deltaLine(u"moitié "_qs)),
                    out(test::deltaLine(u"de répon"_qs)), out(test::messageStopLine("msg_1", 0)),
                    out(test::apiRetryLine(1)), out(test::messageStartLine("msg_2")), out(test::deltaLine("Bonjour")),
                    out(test::messageStopLine("msg_2")), out(test::resultLine("Bonjour", false))},
                   {Event::delta(u"moitié "_qs), Event::delta(u"de répon"_qs), Event::rewound(""),
                    Event::delta("Bonjour"), Event::finished("Bonjour")},
                   "claude : fin (code 0, 7 caractères reçus)"},
        StreamCase{"attemptsCutShortThenAnEmptyResult",
                   {out(test::messageStartLine("msg_1")), out(test::deltaLine(u"moitié de répon"_qs)),
                    out(test::messageStopLine("msg_1", 0)), out(test::messageStartLine("msg_2")),
                    out(test::deltaLine(u"moitié de répon"_qs)), out(test::messageStopLine("msg_2", 0)),
                    out(test::resultLine("", false))},
                   {Event::delta(u"moitié de répon"_qs), Event::rewound(""), Event::delta(u"moitié de répon"_qs),
                    Event::rewound(""), Event::failed(interrupted)},
                   "claude : fin (code 0, 0 caractères reçus)"},
        StreamCase{"theBlocksBeforeTheCutStand",
                   {out(test::messageStartLine("msg_1")), out(test::deltaLine(u"Début. "_qs, 0)),
                    out(test::deltaLine(u"suite cou"_qs, 1)), out(test::messageStopLine("msg_1", 1)),
                    out(test::messageStartLine("msg_2")), out(test::deltaLine("Suite.", 0)),
                    out(test::messageStopLine("msg_2")), out(test::resultLine("Connexion perdue", true))},
                   {Event::delta(u"Début. "_qs), Event::delta(u"suite cou"_qs), Event::rewound(u"Début. "_qs),
                    Event::delta("Suite."), Event::failed("Connexion perdue")},
                   "claude : fin (code 0, 13 caractères reçus)"},
        StreamCase{"aMessageThatNeverEndedIsGivenUpByTheNext",
                   {out(test::messageStartLine("msg_1")), out(test::deltaLine("a")),
                    out(test::messageStartLine("msg_2")), out(test::deltaLine("b")), "exit 1"},
                   {Event::delta("a"), Event::rewound(""), Event::delta("b"), Event::finished("b")},
                   "claude : fin (code 1, 1 caractères reçus)"},
        StreamCase{"aRetryGivesUpTheMessageStillComing",
                   {out(test::messageStartLine("msg_1")), out(test::deltaLine("a")), out(test::apiRetryLine(1)),
                    out(test::messageStartLine("msg_2")), out(test::deltaLine("b")), out(test::messageStopLine("msg_2")),
                    out(test::resultLine("b", false))},
                   {Event::delta("a"), Event::rewound(""), Event::delta("b"), Event::finished("b")},
                   "claude : fin (code 0, 1 caractères reçus)"},
        // A web search: text, a tool call, then the answer; nothing is withdrawn.
        StreamCase{"messagesThatEndKeepTheirText",
                   {out(test::messageStartLine("msg_1")), out(test::deltaLine("Je cherche.")),
                    out(test::messageStopLine("msg_1")), out(test::apiRetryLine(1)),
                    out(test::messageStartLine("msg_2")), out(test::deltaLine(u" Trouvé."_qs)),
                    out(test::messageStopLine("msg_2"))},
                   {Event::delta("Je cherche."), Event::delta(u" Trouvé."_qs),
                    Event::finished(u"Je cherche. Trouvé."_qs)},
                   "claude : fin (code 0, 19 caractères reçus)"},
        StreamCase{"graphemesAreCounted",
                   {out(test::deltaLine(u"e\u0301🇫🇷👍🏽x"_qs))},
                   {Event::delta(u"e\u0301🇫🇷👍🏽x"_qs), Event::finished(u"e\u0301🇫🇷👍🏽x"_qs)},
                   "claude : fin (code 0, 4 caractères reçus)"}),
    [](const auto& info) { return std::string(info.param.name); });

QJsonObject recorded(const QString& path)
{
    QFile file(path);
    // A missing or unreadable record gives an empty object, so the expectations on its fields fail
    // by comparison rather than by a crash.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QStringList recordedArguments(const QJsonObject& seen)
{
    QStringList arguments;
    for (const auto& value : seen["args"].toArray())
        arguments << value.toString();
    return arguments;
}

QStringList filesIn(const QString& folder)
{
    // Hidden files are included so that a leftover with a leading dot is noticed too.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST_F(StandInTest, HandsTheChildItsCommandLineEnvironmentFolderAndMessage)
{
    const QString record = root() + "/record.json";
    script({"record " + record, out(test::resultLine("ok", false))});
    const QString message = u"Ligne « une »\nligne 2 — 👍"_qs;
    const QString systemPrompt = u"Système\n\nsur deux lignes"_qs;
    runner->run(systemPrompt, message, ClaudeRunner::webTools(), "claude-opus-5", events.handler());
    ASSERT_TRUE(events.waitForEnd());
    EXPECT_EQ(events.events, std::vector<Event>{Event::finished("ok")});

    const QJsonObject seen = recorded(record);
    const QStringList arguments = recordedArguments(seen);
    // Must hold before at(10) is used below, since at() requires a valid index.
    ASSERT_EQ(arguments.size(), 21);
    const QString promptPath = arguments.at(10);
    EXPECT_EQ(QFileInfo(promptPath).absolutePath(), QFileInfo(workDir()).absoluteFilePath());
    // The prompt file's name is not known beforehand, so it is read from the recorded arguments
    // and the expected list is built around it.
    EXPECT_EQ(arguments, ClaudeRunner::arguments(promptPath, "claude-opus-5", ClaudeRunner::webTools()));
    EXPECT_EQ(seen["prompt"].toString(), systemPrompt);
    // An octal value: the owner may read and write the file, and nobody else has access.
    EXPECT_EQ(seen["promptMode"].toInt(), 0600);
    // Canonical paths are compared because the folder a process reports as its own has symbolic
    // links resolved.
    EXPECT_EQ(QFileInfo(seen["cwd"].toString()).canonicalFilePath(), QFileInfo(workDir()).canonicalFilePath());
    EXPECT_EQ(seen["path"].toString(),
              "/opt/homebrew/bin:/usr/local/bin:" + home() + "/.local/bin:" + home() + "/.claude/local:" + qEnvironmentVariable("PATH"));
    // Exactly the message's bytes, with no line feed added, and the input closed.
    EXPECT_EQ(seen["stdin"].toString(), message);
    // 13 characters in the first line, 1 line feed and 11 in the second make 25. The emoji counts
    // once although it takes two UTF-16 units.
    EXPECT_TRUE(logHas(u"claude : lancement (WebSearch+Read), 25 caractères, modèle claude-opus-5"_qs))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(filesIn(workDir()), QStringList()) << "the prompt's file outlived the run";
}

TEST_F(StandInTest, TheCommandLineCarriesNeitherThePromptNorWebFetch)
{
    // A voice profile far beyond what one argument may hold (128 KiB).
    QString profile;
    // Measured in UTF-16 units. The UTF-8 form is at least as long, which the assertion on the
    // full prompt confirms.
    while (profile.size() < 200 * 1024)
        profile += u"Je tutoie, j'écris court, sans point final — ça va ? "_qs;
    const QString userName = u"Zoé Martin-Lefèvre"_qs;
    const QString systemPrompt = Prompt::system(Registre::familier, profile, userName);
    ASSERT_GT(systemPrompt.toUtf8().size(), 200 * 1024);
    const QString record = root() + "/record.json";
    struct Case {
        const char* name;
        QStringList tools;
    };
    for (const Case& c : {Case{"no tools", {}}, Case{"web tools", ClaudeRunner::webTools()}}) {
        SCOPED_TRACE(c.name);
        script({"record " + record, out(test::resultLine("ok", false))});
        // Without this, the second case could pass on the record left by the first.
        QFile::remove(record);
        events.events.clear();
        runner->run(systemPrompt, "Bonjour", c.tools, "claude-sonnet-5", events.handler());
        ASSERT_TRUE(events.waitForEnd());
        EXPECT_EQ(events.events, std::vector<Event>{Event::finished("ok")});
        const QJsonObject seen = recorded(record);
        EXPECT_EQ(seen["prompt"].toString(), systemPrompt);
        const QString commandLine = recordedArguments(seen).join(u'\n');
        EXPECT_FALSE(commandLine.contains(userName));
        EXPECT_FALSE(commandLine.contains(u"j'écris court"_qs));
        EXPECT_FALSE(commandLine.contains("WebFetch"));
        // A limit on the whole length would also reveal a profile that had slipped in under
        // another form than the phrases searched for above.
        EXPECT_LT(commandLine.size(), 1000);
        EXPECT_EQ(filesIn(workDir()), QStringList());
    }
}

TEST_F(StandInTest, ThePromptsFileGoesWithTheRunHoweverItEnds)
{
    struct Case {
        const char* name;
        QStringList steps;
        // Takes the pointer by reference so that a case can destroy the runner itself; lambdas
        // without captures convert to this type.
        void (*end)(std::unique_ptr<ClaudeRunner>&);
    };
    const std::vector<Case> cases{
        {"stopped", {out(test::deltaLine("a")), "sleep 30000"}, [](auto& r) { r->stop(); }},
        {"dropped", {out(test::deltaLine("a")), "sleep 30000"}, [](auto& r) { r.reset(); }},
        {"killed", {out(test::deltaLine("a")), "signal 9"}, [](auto&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "dropped" case leaves no runner behind for the next one.
        if (!runner)
            runner = std::make_unique<ClaudeRunner>();
        script(c.steps);
        events.events.clear();
        // The log keeps growing over the cases, so each one expects exactly one line more than it
        // found.
        const qsizetype stops = logLines().filter(u"claude : arrêté"_qs).size();
        start();
        // The first delta proves that the child is up and has its prompt file before the run is
        // ended.
        ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty(); }, 10000));
        // A killed child may be gone already, and its file with it.
        if (c.steps.last() != "signal 9")
            EXPECT_EQ(filesIn(workDir()).size(), 1);
        c.end(runner);
        ASSERT_TRUE(test::spinUntil([&] { return logLines().filter(u"claude : arrêté"_qs).size() == stops + 1; }, 10000));
        // Waited for separately, since the file need not be gone at the moment the line is logged.
        EXPECT_TRUE(test::spinUntil([&] { return filesIn(workDir()).isEmpty(); }, 5000)) << filesIn(workDir()).join(' ').toStdString();
    }
}

TEST_F(StandInTest, ALargeMessageDoesNotBlockTheCaller)
{
    const QString record = root() + "/record.json";
    // The record step holds the whole input, so the child must come to read all of it after its
    // pause of 300 ms.
    script({"sleep 300", "record " + record, out(test::resultLine("ok", false))});
    // 3 × 1024 × 1024 = 3145728 characters, the number expected in the launch line. In ASCII it is
    // also the number of bytes.
    const QString message(3 * 1024 * 1024, u'm');
    start({}, message);
    // The child reads nothing for a while; the 3 MB cannot fit in the pipe.
    EXPECT_TRUE(runner->isRunning());
    ASSERT_TRUE(events.waitForEnd());
    EXPECT_EQ(events.events, std::vector<Event>{Event::finished("ok")});
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll())["stdin"].toString().size(), message.size());
    EXPECT_TRUE(logHas("claude : lancement (sans outils), 3145728 caractères, modèle claude-sonnet-5"));
}

TEST_F(StandInTest, DeltasArriveWhileTheChildRuns)
{
    script({out(test::deltaLine("premier")), "sleep 400", out(test::deltaLine(" second"))});
    // Taken inside the handler: if deltas were held back until the child's end, the runner would
    // no longer count as running here.
    bool runningAtFirstDelta = false;
    runner->run("S", "U", {}, "m", [&](const Event& event) {
        if (events.events.empty())
            runningAtFirstDelta = runner->isRunning();
        events.events.push_back(event);
    });
    ASSERT_TRUE(events.waitForEnd());
    EXPECT_TRUE(runningAtFirstDelta);
    EXPECT_EQ(events.events, (std::vector<Event>{Event::delta("premier"), Event::delta(" second"),
                                                 Event::finished("premier second")}));
}

TEST_F(StandInTest, AStopSilencesTheRun)
{
    script({out(test::deltaLine("a")), "sleep 30000", out(test::resultLine("trop tard", false))});
    start();
    ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty(); }, 10000));
    runner->stop();
    // The run is over for the caller at once, even if the child needs longer to end; the log line
    // that follows marks that.
    EXPECT_FALSE(runner->isRunning());
    EXPECT_TRUE(waitForLogLine("claude : arrêté (1 caractères reçus)"));
    // Leaves time for a late event to arrive, which the comparison below would then show.
    test::spinFor(200);
    EXPECT_EQ(events.events, std::vector<Event>{Event::delta("a")});
}

TEST_F(StandInTest, AStopFromAHandlerDropsTheRestOfTheBatch)
{
    // One write, so all three lines are read and queued together.
    script({raw(test::deltaLine("1") + "\n" + test::deltaLine("2") + "\n" + test::resultLine("3", false) + "\n"),
            "sleep 200"});
    // The second delta and the result are already on their way when the first handler call stops
    // the run, so they have to be dropped rather than delivered.
    runner->run("S", "U", {}, "m", [&](const Event& event) {
        events.events.push_back(event);
        runner->stop();
    });
    EXPECT_TRUE(waitForLogLine("claude : arrêté"));
    test::spinFor(200);
    EXPECT_EQ(events.events, std::vector<Event>{Event::delta("1")});
}

TEST_F(StandInTest, TheOwnerMayGoAwayInsideAHandler)
{
    script({raw(test::deltaLine("1") + "\n" + test::deltaLine("2") + "\n"), "sleep 30000"});
    runner->run("S", "U", {}, "m", [&](const Event& event) {
        events.events.push_back(event);
        // Destroys the runner while it is calling this handler, so the code that delivers events
        // must not touch the runner after the call returns, nor go on to the second delta.
        runner.reset();
    });
    ASSERT_TRUE(test::spinUntil([&] { return !runner; }, 10000));
    test::spinFor(300);
    EXPECT_EQ(events.events, std::vector<Event>{Event::delta("1")});
}

// The process's state letter in /proc ('Z' for a zombie), or 0 once it is reaped.
char processState(pid_t pid)
{
    const auto stat = testing::processStat(pid);
    return stat ? stat->state : 0;
}

pid_t readPid(const QString& path)
{
    QFile file(path);
    // Gives 0 while the file is missing or empty. Callers check for a positive value first,
    // because kill() with 0 would signal this program's own process group.
    return file.open(QIODevice::ReadOnly) ? file.readAll().toInt() : 0;
}

struct SignalCase {
    const char* name;
    QStringList steps;
    // Sent from outside once the first event has arrived; 0 for none.
    int sentSignal;
    std::vector<Event> expected;
};

// Only an end that the runner asked for is silent. The same SIGTERM sent from elsewhere is a
// failure that names the signal, unless an error result has already closed the run: then "Quota"
// stays the only event.
TEST_F(StandInTest, AChildEndedByASignalOfSomeoneElseFailsNamingIt)
{
    const QString pidFile = root() + "/child.pid";
    const std::vector<SignalCase> cases{
        {"killed", {out(test::deltaLine("a")), "signal 9"}, 0,
         {Event::delta("a"), Event::failed(u"`claude` s'est arrêté de façon inattendue (signal 9, SIGKILL)."_qs)}},
        {"crashed", {out(test::deltaLine("a")), "signal 11"}, 0,
         {Event::delta("a"), Event::failed(u"`claude` s'est arrêté de façon inattendue (signal 11, SIGSEGV)."_qs)}},
        {"terminated by another process", {"pid " + pidFile, out(test::deltaLine("a")), "sleep 30000"}, SIGTERM,
         {Event::delta("a"), Event::failed(u"`claude` s'est arrêté de façon inattendue (signal 15, SIGTERM)."_qs)}},
        {"killed after an error record", {out(test::resultLine("Quota", true)), "signal 9"}, 0,
         {Event::failed("Quota")}},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.steps);
        events.events.clear();
        // Both counts are needed: three cases have received one character, and the one with only
        // an error record has received none.
        const qsizetype stops = logLines().filter(u"claude : arrêté (1 caractères reçus)"_qs).size()
            + logLines().filter(u"claude : arrêté (0 caractères reçus)"_qs).size();
        start();
        if (c.sentSignal != 0) {
            // Waits for the pid as well as the delta, so that the signal goes to the real child.
            ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty() && readPid(pidFile) > 0; }, 10000));
            ::kill(readPid(pidFile), c.sentSignal);
        }
        EXPECT_TRUE(events.waitForEnd());
        EXPECT_EQ(events.events, c.expected);
        EXPECT_EQ(logLines().filter(u"claude : arrêté (1 caractères reçus)"_qs).size()
                      + logLines().filter(u"claude : arrêté (0 caractères reçus)"_qs).size(),
                  stops + 1);
        // Keeps a later case from reading the pid of a child that is gone.
        QFile::remove(pidFile);
    }
}

// A wrapper script's claude, say: a stopped run must not go on answering.
TEST_F(StandInTest, AStopEndsWhatTheChildStarted)
{
    const QString pidFile = root() + "/holder.pid";
    // The pid is recorded by a step that precedes the delta, so it can be read as soon as the
    // first event has arrived.
    script({"holder " + pidFile, out(test::deltaLine("a")), "sleep 30000"});
    start();
    ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty(); }, 10000));
    const pid_t holder = readPid(pidFile);
    ASSERT_GT(holder, 0);
    runner->stop();
    const bool ended = test::spinUntil(
        [&] {
            const char state = processState(holder);
            // A zombie counts as ended here: the grandchild is not the runner's own child, so
            // reaping it falls to another process.
            return state == 0 || state == 'Z';
        },
        5000);
    // Cleans up after a failure, so that the process does not live on beyond the test.
    if (!ended)
        ::kill(holder, SIGKILL);
    EXPECT_TRUE(ended) << "the grandchild is still running";
    EXPECT_TRUE(waitForLogLine("claude : arrêté (1 caractères reçus)"));
    EXPECT_EQ(events.events, std::vector<Event>{Event::delta("a")});
}

TEST_F(StandInTest, AStopOfAChildThatIgnoresItStillEndsItSilently)
{
    const QString pidFile = root() + "/child.pid";
    // With the termination signal ignored, the child would sleep for 30 s; ending within the 10 s
    // allowed below takes more than that signal.
    script({"ignoreterm", "pid " + pidFile, out(test::deltaLine("a")), "sleep 30000"});
    start();
    ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty(); }, 10000));
    const pid_t child = readPid(pidFile);
    ASSERT_GT(child, 0);
    runner->stop();
    // Only 0 will do, not a zombie: this is the runner's direct child, so it has to be reaped as
    // well as ended.
    EXPECT_TRUE(test::spinUntil([&] { return processState(child) == 0; }, 10000)) << "the child was not reaped";
    EXPECT_TRUE(waitForLogLine("claude : arrêté (1 caractères reçus)"));
    test::spinFor(100);
    EXPECT_EQ(events.events, std::vector<Event>{Event::delta("a")});
}

TEST_F(StandInTest, DroppingARunningRunnerWaitsForNothingAndReapsTheChildLater)
{
    const QString pidFile = root() + "/child.pid";
    struct Case {
        const char* name;
        QStringList steps;
    };
    const std::vector<Case> cases{
        {"a child that ends when told", {"pid " + pidFile, out(test::deltaLine("a")), "sleep 30000"}},
        {"a child that ignores the termination signal",
         {"ignoreterm", "pid " + pidFile, out(test::deltaLine("a")), "sleep 30000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case destroyed its runner, and script() needs one to hand the environment
        // to.
        runner = std::make_unique<ClaudeRunner>();
        script(c.steps);
        events.events.clear();
        const qsizetype stops = logLines().filter(u"claude : arrêté (1 caractères reçus)"_qs).size();
        start();
        ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty(); }, 10000));
        const pid_t child = readPid(pidFile);
        ASSERT_GT(child, 0);
        runner.reset();
        // Checked for this case only. A child that obeys may already be gone by now, which would
        // say nothing about waiting.
        if (c.steps.first() == "ignoreterm")
            EXPECT_NE(processState(child), 0) << "dropping the runner waited for its child";
        // The runner no longer exists at this point, so the reaping must not depend on the object.
        EXPECT_TRUE(test::spinUntil([&] { return processState(child) == 0; }, 10000)) << "the child was not reaped";
        EXPECT_TRUE(test::spinUntil(
            [&] { return logLines().filter(u"claude : arrêté (1 caractères reçus)"_qs).size() == stops + 1; }, 10000));
        test::spinFor(100);
        EXPECT_EQ(events.events, std::vector<Event>{Event::delta("a")});
        QFile::remove(pidFile);
    }
}

// A child that writes without end: past the bound the run fails with its
// message, the child is stopped, and nothing after it is kept.
TEST_F(StandInTest, ARunThatReceivesTooMuchIsStoppedWithItsMessage)
{
    const QString tooLong = u"Réponse arrêtée : elle dépasse deux millions de caractères."_qs;
    // With pieces of 1000 characters, 3000 of them make three million, well past the two million
    // that the message speaks of.
    const QString piece(1000, u'a');
    struct Case {
        const char* name;
        QStringList steps;
    };
    // The bound is met in three places: in the sum of the deltas, in a single result of 2,100,000
    // characters, and in a line that is never completed and so yields no event.
    const std::vector<Case> cases{
        {"endless text", {"outbulk " + escaped(test::deltaLine(piece)) + " 3000", "sleep 30000"}},
        {"an endless result", {out(test::resultLine(QString(2'100'000, u'r'), false)), "sleep 30000"}},
        {"a line that never ends", {out(test::deltaLine("début")), "rawbulk 40000000", "sleep 30000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.steps);
        events.events.clear();
        const qsizetype stops = logLines().filter(u"claude : arrêté"_qs).size();
        start();
        ASSERT_TRUE(events.waitForEnd(20000));
        EXPECT_EQ(events.events.back(), Event::failed(tooLong));
        qsizetype shown = 0;
        // Looks at every event but the last, which is the failure checked above.
        for (auto event = events.events.begin(); event + 1 != events.events.end(); ++event) {
            EXPECT_EQ(event->kind, Event::Kind::delta);
            shown += event->text.size();
        }
        // Allows one piece beyond the bound. With the check below, endless text must be cut after
        // passing the bound but within the next 1000 characters.
        EXPECT_LE(shown, ClaudeRunner::maxAnswerLength + piece.size());
        if (c.steps.first().startsWith("outbulk"))
            EXPECT_GT(shown, ClaudeRunner::maxAnswerLength) << "what came before the bound is shown";
        EXPECT_TRUE(test::spinUntil([&] { return logLines().filter(u"claude : arrêté"_qs).size() == stops + 1; }, 10000))
            << "the child was not stopped";
        EXPECT_FALSE(runner->isRunning());
    }

    // The bound is on the answer held: attempts withdrawn one after another do not add up.
    const QString bulk = "outbulk " + escaped(test::deltaLine(piece)) + " 1500";
    // Two attempts of 1500 × 1000 characters are each below the bound but reach three million
    // together. Since each is withdrawn in full at its stop, the third can still finish with
    // "fin".
    QStringList steps;
    for (const QString id : {"msg_1", "msg_2"})
        steps << out(test::messageStartLine(id)) << bulk << out(test::messageStopLine(id, 0));
    script(steps << out(test::messageStartLine("msg_3")) << out(test::deltaLine("fin"))
                 << out(test::messageStopLine("msg_3")) << out(test::resultLine("fin", false)));
    events.events.clear();
    start();
    ASSERT_TRUE(events.waitForEnd(20000));
    EXPECT_EQ(events.events.back(), Event::finished("fin"));
}

// The program killed or crashed under a run: no code of its own runs, and
// the child must not go on answering (and spending) under init.
TEST_F(StandInTest, TheChildDiesWithTheProgram)
{
    const QString pidFile = root() + "/child.pid";
    // SIGKILL cannot be caught and SIGABRT stands for a crash; neither lets the host's destructors
    // stop the child.
    for (const int signal : {SIGKILL, SIGABRT}) {
        SCOPED_TRACE(::sigabbrev_np(signal));
        QFile::remove(pidFile);
        const QString scriptPath = root() + "/host-script.txt";
        QFile scriptFile(scriptPath);
        ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
        scriptFile.write(QStringList{"pid " + pidFile, out(test::deltaLine("a")), "sleep 60000"}.join('\n').toUtf8() + '\n');
        // Closed by hand because the object stays in scope: the steps must be on disk before the
        // host's child reads them.
        scriptFile.close();
        // The runner lives in a process of its own here, since ending this one would end the test
        // with it.
        QProcess host;
        host.start(RUNNER_HOST, {CLAUDE_STANDIN, scriptPath});
        ASSERT_TRUE(host.waitForReadyRead(10000));
        ASSERT_EQ(host.readLine().trimmed(), "started");
        // "started" says only that the runner is running, so the child's own record of its pid is
        // waited for.
        ASSERT_TRUE(test::spinUntil([&] { return readPid(pidFile) > 0; }, 10000));
        const pid_t child = readPid(pidFile);
        ::kill(static_cast<pid_t>(host.processId()), signal);
        ASSERT_TRUE(host.waitForFinished(10000));
        const bool died = test::spinUntil(
            [&] {
                const char state = processState(child);
                // The orphan is no child of this process, so it may remain a zombie until its new
                // parent reaps it.
                return state == 0 || state == 'Z';
            },
            5000);
        if (!died)
            ::kill(child, SIGKILL);
        EXPECT_TRUE(died) << "the child outlived the program";
    }
}

TEST_F(StandInTest, AGrandchildHoldingTheOutputDoesNotKeepTheRunOpen)
{
    const QString pidFile = root() + "/holder.pid";
    // The grandchild inherits the output and keeps it open after the child has ended. Waiting for
    // the end of the output would last as long as the grandchild does, so the run has to end on
    // the child's exit.
    script({"holder " + pidFile, out(test::deltaLine("fini"))});
    start();
    // The grandchild sleeps for a minute; the run ends with its parent.
    EXPECT_TRUE(events.waitForEnd(20000));
    EXPECT_EQ(events.events, (std::vector<Event>{Event::delta("fini"), Event::finished("fini")}));
    QFile file(pidFile);
    if (file.open(QIODevice::ReadOnly)) {
        const pid_t holder = file.readAll().toInt();
        // Signal 0 delivers nothing and only reports whether the process exists. This shows that
        // the output was still held when the run ended.
        EXPECT_EQ(::kill(holder, 0), 0) << "the grandchild should still be alive";
        ::kill(holder, SIGKILL);
    }
}

TEST_F(StandInTest, FiftyMegabytesOfStandardErrorEndInABoundedMessage)
{
    // 50 × 1024 × 1024 = 52428800 bytes between two short lines. The failure must keep the
    // beginning and the end of the text, while what lies between is cut down.
    script({"err Début du journal\\n", "errbulk 52428800", "err Erreur finale\\n", "exit 1"});
    start();
    ASSERT_TRUE(events.waitForEnd(60000));
    ASSERT_EQ(events.events.size(), 1u);
    const Event& failed = events.events.front();
    EXPECT_EQ(failed.kind, Event::Kind::failed);
    EXPECT_TRUE(failed.text.startsWith(u"Début du journal"_qs));
    EXPECT_TRUE(failed.text.endsWith(u"Erreur finale"_qs));
    EXPECT_LT(failed.text.size(), 200 * 1024);
}

int openDescriptors()
{
    // Pipes and sockets appear in this folder as links to names that do not exist, which QDir
    // lists only with the System flag. The descriptor that reads the folder may be counted too,
    // but equally in both measurements.
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

TEST_F(StandInTest, RunsLeaveNoDescriptorOpen)
{
    // A run that ends, then one that is stopped. (A start that fails is left
    // out: QProcess 6.4 itself keeps one pipe of each.)
    script({out(test::deltaLine("x")), "sleep 100", out(test::resultLine("r", false))});
    // Counts from 0 over the whole test, to match the number of stop lines in the log.
    int stops = 0;
    const auto runBoth = [&] {
        events.events.clear();
        start();
        ASSERT_TRUE(events.waitForEnd());
        // Cleared so that the wait below sees the second run's first delta and not an event of the
        // first run.
        events.events.clear();
        start();
        // The delta comes before the child's pause of 100 ms, so the stop meets a run that is
        // still going.
        ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty(); }, 10000));
        runner->stop();
        ++stops;
        ASSERT_TRUE(test::spinUntil([&] { return logLines().filter(u"claude : arrêté"_qs).size() == stops; }, 10000));
        // A few turns of the event loop let deferred clean-up finish before descriptors are
        // counted.
        test::spinFor(20);
    };
    // Once first, so that whatever Qt opens for good is open.
    runBoth();
    const int before = openDescriptors();
    // Ten rounds of two runs: a single descriptor lost per run would raise the count by 20. An
    // assertion inside the lambda leaves only the lambda, so the macro is needed to end the test.
    for (int i = 0; i < 10; ++i)
        ASSERT_NO_FATAL_FAILURE(runBoth());
    EXPECT_EQ(openDescriptors(), before);
}

int runningThreads()
{
    // The system keeps one folder per thread here.
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A child that streams for a good while, so that its output is still being
// read and parsed when the runner goes away.
const QString longStream = "outeach " + escaped(test::deltaLine("mot ")) + " 2000000";

TEST_F(StandInTest, DroppingTheRunnerMidStreamIsSafeAndSilent)
{
    struct Case {
        const char* name;
        bool fromHandler;
    };
    const std::vector<Case> cases{{"from the event loop", false}, {"from inside a handler", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner = std::make_unique<ClaudeRunner>();
        script({longStream});
        std::vector<Event> seen;
        runner->run("S", "U", {}, "m", [&](const Event& event) {
            seen.push_back(event);
            // Tests for exactly 1000 so that the runner is destroyed once, from within its own
            // call to the handler.
            if (c.fromHandler && seen.size() == 1000)
                runner.reset();
        });
        ASSERT_TRUE(test::spinUntil([&] { return seen.size() >= 1000; }, 20000));
        // Does nothing in the second case, where the handler has already emptied the pointer.
        runner.reset();
        // From here on the number must not move, although the child had far more to send and lines
        // may have been read already.
        const size_t delivered = seen.size();
        test::spinFor(300);
        EXPECT_EQ(seen.size(), delivered);
        // Dropping the runner must not show up as a failed, finished or rewound event either.
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const Event& e) { return e == Event::delta("mot "); }));
    }
}

TEST_F(StandInTest, RunsLeaveNoThreadOrDescriptorBehind)
{
    const QString pidFile = root() + "/holder.pid";
    // How a run is brought to its end: left alone, stopped through the runner, or by destroying
    // the runner.
    enum class End { byItself, stopped, dropped };
    struct Case {
        const char* name;
        QStringList steps;
        End end;
    };
    const std::vector<Case> cases{
        {"a run that ends", {out(test::deltaLine("x")), out(test::resultLine("r", false))}, End::byItself},
        {"a run whose grandchild keeps the output", {"holder " + pidFile, out(test::deltaLine("x"))}, End::byItself},
        {"a run stopped mid-stream", {longStream}, End::stopped},
        {"a runner dropped mid-stream", {longStream}, End::dropped},
        {"a run that fails", {"err non\n", "exit 3"}, End::byItself},
    };
    const auto runOnce = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        if (!runner)
            runner = std::make_unique<ClaudeRunner>();
        script(c.steps);
        events.events.clear();
        // Lines logged so far by all earlier runs; the wait below is relative to this.
        const int endings = static_cast<int>(logLines().filter(u"claude : "_qs).size());
        start();
        if (c.end == End::byItself) {
            ASSERT_TRUE(events.waitForEnd());
        } else {
            ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty(); }, 10000));
            if (c.end == End::stopped)
                runner->stop();
            else
                runner.reset();
        }
        // The launch line and the closing one.
        const int lines = endings + 2;
        // The closing line appears in the log even when the runner was dropped, so it can mark the
        // end of every case.
        ASSERT_TRUE(test::spinUntil([&] { return logLines().filter(u"claude : "_qs).size() == lines; }, 10000));
        test::spinFor(20);
        // Only the grandchild case writes this file. That process outlives its run by design, so
        // it is ended here.
        QFile holder(pidFile);
        if (holder.open(QIODevice::ReadOnly))
            ::kill(holder.readAll().toInt(), SIGKILL);
        QFile::remove(pidFile);
    };
    // Once each first, so that whatever Qt opens for good is open.
    for (const Case& c : cases)
        ASSERT_NO_FATAL_FAILURE(runOnce(c));
    // Five further rounds of five cases make 25 runs that must leave both numbers where they are.
    const int threads = runningThreads();
    const int descriptors = openDescriptors();
    for (int round = 0; round < 5; ++round) {
        for (const Case& c : cases)
            ASSERT_NO_FATAL_FAILURE(runOnce(c));
    }
    EXPECT_EQ(runningThreads(), threads);
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(StandInTest, ConsecutiveRunsEachEndOnce)
{
    script({out(test::deltaLine("x")), out(test::resultLine("r", false))});
    for (int i = 0; i < 3; ++i) {
        events.events.clear();
        start();
        ASSERT_TRUE(events.waitForEnd());
        // A second end from an earlier run would turn up in the list of the next one.
        EXPECT_EQ(events.events, (std::vector<Event>{Event::delta("x"), Event::finished("r")}));
    }
}

TEST_F(StandInTest, AnEarlierRunKeepsReportingToItsOwnHandler)
{
    // The pause keeps the first run going while the second starts, so both are under way at once
    // and a new run must not replace the earlier one.
    script({"sleep 300", out(test::resultLine("r", false))});
    test::EventLog first;
    runner->run("S", "U", {}, "m", first.handler());
    start();
    // The local log has to outlive its run, so this end is awaited before the test returns.
    EXPECT_TRUE(first.waitForEnd());
    EXPECT_TRUE(events.waitForEnd());
    EXPECT_EQ(first.events, std::vector<Event>{Event::finished("r")});
    EXPECT_EQ(events.events, std::vector<Event>{Event::finished("r")});
}

TEST_F(StandInTest, NoExecutableFailsAtOnce)
{
    if (ClaudeRunner::locateBinary(QString(), ClaudeRunner::candidateLocations(home())))
        GTEST_SKIP() << "a claude is installed in one of the usual locations";
    // Created without the executable bit, so this file exists at the place the setting names and
    // still cannot be chosen.
    const QString notExecutable = root() + "/claude";
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    for (const QString& setting : {QString(), root() + "/missing", notExecutable}) {
        setClaudePath(setting);
        events.events.clear();
        start();
        // Compared right after start(), without spinning the event loop: the failure must be
        // delivered before run() returns.
        EXPECT_EQ(events.events, std::vector<Event>{Event::failed(
                                     u"Exécutable `claude` introuvable. Indiquez son chemin dans les réglages (`which claude` dans le Terminal)."_qs)});
    }
    // The launch line belongs to runs that have found an executable.
    EXPECT_FALSE(logHas("claude : lancement"));
}

TEST_F(StandInTest, AFileThatCannotRunFailsAtOnceWithTheReason)
{
    const QString broken = root() + "/claude";
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The literal is in two parts because E is a hexadecimal digit and would be read as part of
    // \x7f. One byte and "ELF garbage" make the 12 given.
    file.write(QByteArray("\x7f" "ELF garbage", 12));
    // Executable, so that the search accepts the file and the failure comes from the attempt to
    // start it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    file.close();
    setClaudePath(broken);
    start();
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events.front().kind, Event::Kind::failed);
    EXPECT_TRUE(events.events.front().text.startsWith(u"Lancement impossible : "_qs));
    // Something must follow the fixed beginning: the reason for the failure.
    EXPECT_GT(events.events.front().text.size(), u"Lancement impossible : "_qs.size());
    EXPECT_FALSE(runner->isRunning());
    EXPECT_TRUE(logHas("claude : lancement (sans outils), 7 caractères, modèle claude-sonnet-5"));
    // A start that fails must not be reported a second time once the event loop runs.
    test::spinFor(200);
    EXPECT_EQ(events.events.size(), 1u);
}

// The process ids the stand-in recorded at each start, in order.
QList<pid_t> spawnedPids(const QString& path)
{
    QList<pid_t> pids;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The text ends with a line feed, so the split leaves an empty last item that is no
            // pid.
            if (!line.isEmpty())
                pids << line.toInt();
        }
    }
    return pids;
}


// Each child appends its pid on starting and writes its record only once its input has ended. The
// number of pids thus tells how many children were started, and the record's presence tells
// whether one was given a whole message.
class PreparedRunTest : public StandInTest {
protected:
    QString spawns() const { return root() + "/spawns.txt"; }
    QString record() const { return root() + "/record.json"; }
    QStringList normalScript() const
    {
        return {"spawned " + spawns(), "record " + record(), out(test::deltaLine("Bon")), out(test::resultLine("Bonjour", false))};
    }
    // Counts matching lines, so "claude : " covers launches, ends and stops together.
    qsizetype logCount(const QString& prefix) const { return logLines().filter(prefix).size(); }
    bool waitForSpawns(qsizetype count) const
    {
        return test::spinUntil([&] { return spawnedPids(spawns()).size() >= count; }, 10000);
    }
};

TEST_F(PreparedRunTest, ARunWithTheSameInputsOnlyWritesTheMessageToThePreparedChild)
{
    script(normalScript());
    // The last argument is the head of the message to come. The child is started with it, and a
    // later run can use that child only if its message begins with the same text.
    runner->prepare(u"Système « familier »"_qs, ClaudeRunner::webTools(), "claude-opus-5", u"CONSIGNE\n"_qs);
    ASSERT_TRUE(waitForSpawns(1));
    // The same inputs again keep the child that waits.
    runner->prepare(u"Système « familier »"_qs, ClaudeRunner::webTools(), "claude-opus-5", u"CONSIGNE\n"_qs);
    EXPECT_TRUE(runner->hasPrepared());
    // Time in which a needless second child would have recorded its pid.
    test::spinFor(200);
    EXPECT_EQ(spawnedPids(spawns()).size(), 1);
    // Waiting on its input: nothing written, nothing logged, one prompt file.
    EXPECT_FALSE(QFile::exists(record()));
    EXPECT_EQ(logCount("claude : "), 0);
    EXPECT_EQ(filesIn(workDir()).size(), 1);

    runner->run(u"Système « familier »"_qs, u"CONSIGNE\nCorrige ça"_qs, ClaudeRunner::webTools(), "claude-opus-5",
                events.handler());
    // The prepared child now belongs to the run, so the place is free again as soon as run()
    // returns.
    EXPECT_FALSE(runner->hasPrepared());
    ASSERT_TRUE(events.waitForEnd());
    EXPECT_EQ(events.events, (std::vector<Event>{Event::delta("Bon"), Event::finished("Bonjour")}));
    EXPECT_EQ(spawnedPids(spawns()).size(), 1);
    const QJsonObject seen = recorded(record());
    // The head appears once: what was handed over early and what the run added have to join into
    // the exact message.
    EXPECT_EQ(seen["stdin"].toString(), u"CONSIGNE\nCorrige ça"_qs);
    EXPECT_EQ(seen["prompt"].toString(), u"Système « familier »"_qs);
    // value() gives an empty text if the list is too short, so a bad record fails the comparison
    // and does not break the access.
    EXPECT_EQ(recordedArguments(seen),
              ClaudeRunner::arguments(recordedArguments(seen).value(10), "claude-opus-5", ClaudeRunner::webTools()));
    ASSERT_TRUE(waitForLogLine("claude : fin (code 0, 7 caractères reçus)"));
    // One launch line and one closing line, both from the run; preparing adds none.
    EXPECT_EQ(logLines().filter("claude : ").size(), 2);
    // The count is that of the whole message, head included: 9 for "CONSIGNE" and its line feed
    // plus 10 for "Corrige ça".
    EXPECT_TRUE(logHas(u"claude : lancement (WebSearch+Read), 19 caractères, modèle claude-opus-5"_qs));
    EXPECT_TRUE(test::spinUntil([&] { return filesIn(workDir()).isEmpty(); }, 5000));
}

TEST_F(PreparedRunTest, OtherInputsStartAnewAndThePreparedChildGoesSilently)
{
    // The same program under another path, so that the executable's location is all that differs.
    const QString copy = root() + "/claude-copy";
    ASSERT_TRUE(QFile::copy(CLAUDE_STANDIN, copy));
    struct Case {
        const char* name;
        QString systemPrompt;
        QStringList tools;
        QString model;
        QString message;
        // Changed between the prepare and the run.
        std::function<void()> change;
    };
    // Each case departs in one respect from the inputs prepared below: "S", no tools, "m" and the
    // head "H". "U H" contains the head but does not begin with it, so the child that waits cannot
    // be used.
    const std::vector<Case> cases{
        {"another register", "Autre registre", {}, "m", "H U", {}},
        {"other tools", "S", ClaudeRunner::webTools(), "m", "H U", {}},
        {"another model", "S", {}, "autre", "H U", {}},
        {"another executable", "S", {}, "m", "H U", [&] { setClaudePath(copy); }},
        {"another environment", "S", {}, "m", "H U", [] { qputenv("TARVANE_TEST_CHANGED", "1"); }},
        {"a message with another start", "S", {}, "m", "U H", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setClaudePath(CLAUDE_STANDIN);
        QFile::remove(spawns());
        script(normalScript());
        events.events.clear();
        const qsizetype launches = logCount("claude : lancement");
        runner->prepare("S", {}, "m", "H");
        ASSERT_TRUE(waitForSpawns(1));
        // Executable and environment are no arguments of run(), so these cases show that both are
        // compared again when the run starts.
        if (c.change)
            c.change();
        runner->run(c.systemPrompt, c.message, c.tools, c.model, events.handler());
        ASSERT_TRUE(events.waitForEnd());
        // Restored so that the next case prepares and runs in the same environment.
        qunsetenv("TARVANE_TEST_CHANGED");
        EXPECT_EQ(events.events, (std::vector<Event>{Event::delta("Bon"), Event::finished("Bonjour")}));
        const QList<pid_t> pids = spawnedPids(spawns());
        // The first pid is the prepared child, the second the one started for the run.
        ASSERT_EQ(pids.size(), 2);
        EXPECT_EQ(recorded(record())["prompt"].toString(), c.systemPrompt);
        EXPECT_EQ(recorded(record())["stdin"].toString(), c.message);
        // The unused child must be reaped and not just ended, and it does so without a line in the
        // log.
        EXPECT_TRUE(test::spinUntil([&] { return processState(pids.first()) == 0; }, 10000)) << "not reaped";
        EXPECT_EQ(logCount("claude : lancement"), launches + 1);
        EXPECT_EQ(logCount("claude : arrêté"), 0);
    }
}

TEST_F(PreparedRunTest, APreparedChildThatEndedIsReplacedWithoutAFailure)
{
    struct Case {
        const char* name;
        QStringList preparedSteps;
    };
    // Three ways for a waiting child to become useless. In the second the process is still alive,
    // so the closed output alone has to be enough.
    const std::vector<Case> cases{
        {"exits at once", {"spawned " + root() + "/spawns.txt", "err fini\\n", "exit 3"}},
        {"closes its output", {"spawned " + root() + "/spawns.txt", "closeout", "sleep 30000"}},
        {"is killed", {"spawned " + root() + "/spawns.txt", "signal 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(spawns());
        script(c.preparedSteps);
        events.events.clear();
        runner->prepare("S", {}, "m", "H");
        ASSERT_TRUE(waitForSpawns(1));
        // The runner notices the end by itself while the event loop turns, before any run asks for
        // the child.
        ASSERT_TRUE(test::spinUntil([&] { return !runner->hasPrepared(); }, 10000));
        // The same file is rewritten, so the environment is unchanged and the new child differs
        // only in the steps it plays.
        script(normalScript());
        runner->run("S", "H U", {}, "m", events.handler());
        ASSERT_TRUE(events.waitForEnd());
        EXPECT_EQ(events.events, (std::vector<Event>{Event::delta("Bon"), Event::finished("Bonjour")}));
        // The useless child and its replacement; the file is not cleared between the two scripts.
        EXPECT_EQ(spawnedPids(spawns()).size(), 2);
        EXPECT_EQ(logCount("claude : arrêté"), 0);
        EXPECT_EQ(logCount("claude : fin (code 3"), 0);
    }
}

TEST_F(PreparedRunTest, APreparedChildHandedTheHeadOfItsMessageOutwaitsClaudesPatience)
{
    // Like claude, each child fails unless its input brings something within 3 s.
    script({"spawned " + spawns(), "waitinput 3000", "record " + record(), out(test::deltaLine("Bon")),
            out(test::resultLine("Bonjour", false))});
    runner->prepare("S", {}, "m", u"CONSIGNE\n"_qs);
    ASSERT_TRUE(waitForSpawns(1));
    // More than twice the 3 s that the child waits for input. It survives because the head was
    // written when it was prepared, which ends that wait and leaves it reading the rest.
    test::spinFor(7000);
    EXPECT_TRUE(runner->hasPrepared());
    EXPECT_EQ(spawnedPids(spawns()).size(), 1) << "the prepared child was renewed";
    runner->run("S", u"CONSIGNE\nCorrige « ça » 🍰"_qs, {}, "m", events.handler());
    ASSERT_TRUE(events.waitForEnd());
    EXPECT_EQ(events.events, (std::vector<Event>{Event::delta("Bon"), Event::finished("Bonjour")}));
    EXPECT_EQ(spawnedPids(spawns()).size(), 1);
    // The rest of the message holds characters of two to four bytes, which must join the head
    // without loss.
    EXPECT_EQ(recorded(record())["stdin"].toString(), u"CONSIGNE\nCorrige « ça » 🍰"_qs);
    EXPECT_EQ(logCount("claude : "), 2);
}

TEST_F(PreparedRunTest, WithoutAHeadNothingIsPrepared)
{
    script(normalScript());
    // With no head there is nothing to write to the child early, so prepare() starts none.
    runner->prepare("S", {}, "m", QString());
    test::spinFor(300);
    EXPECT_FALSE(runner->hasPrepared());
    // Looks at the processes themselves, in case a child had been started but was too slow to
    // record its pid.
    EXPECT_TRUE(ownChildren().isEmpty());
    EXPECT_FALSE(QFile::exists(spawns()));
    // The run starts a child of its own and takes its message as usual.
    runner->run("S", "U", {}, "m", events.handler());
    ASSERT_TRUE(events.waitForEnd());
    EXPECT_EQ(events.events, (std::vector<Event>{Event::delta("Bon"), Event::finished("Bonjour")}));
    EXPECT_EQ(recorded(record())["stdin"].toString(), u"U"_qs);
}

TEST_F(PreparedRunTest, AHundredPreparesLeaveNoChildNoFileAndNoLine)
{
    script({"spawned " + root() + "/spawns.txt", "record " + record()});
    // Every round names another model, so each prepare makes the child before it useless and
    // replaces it.
    for (int i = 0; i < 100; ++i)
        runner->prepare("S", {}, QString("modele-%1").arg(i), "H");
    // Most were stopped before they could start; the last one waits.
    ASSERT_TRUE(waitForSpawns(1));
    EXPECT_TRUE(runner->hasPrepared());
    runner->dropPrepared();
    EXPECT_FALSE(runner->hasPrepared());
    // Covers the replaced children as well as the dropped one, with room for all of them to be
    // reaped.
    EXPECT_TRUE(test::spinUntil([] { return ownChildren().isEmpty(); }, 20000))
        << ownChildren().size() << " children left";
    EXPECT_TRUE(test::spinUntil([&] { return filesIn(workDir()).isEmpty(); }, 5000))
        << filesIn(workDir()).size() << " files left";
    // The record is written once the input has been read to its end, so its absence shows that no
    // child played its script through.
    EXPECT_FALSE(QFile::exists(record())) << "a prepared child was written to";
    EXPECT_EQ(logCount("claude : "), 0);
}

TEST_F(PreparedRunTest, DroppingTheRunnerReapsItsPreparedChild)
{
    script(normalScript());
    runner->prepare("S", {}, "m", "H");
    ASSERT_TRUE(waitForSpawns(1));
    // Read before the runner goes away, to have a process to follow afterwards.
    const pid_t child = spawnedPids(spawns()).first();
    runner.reset();
    EXPECT_TRUE(test::spinUntil([&] { return processState(child) == 0; }, 10000));
    EXPECT_TRUE(test::spinUntil([&] { return filesIn(workDir()).isEmpty(); }, 5000));
    // No run was started, so even the end of the prepared child leaves the log empty.
    EXPECT_EQ(logCount("claude : "), 0);
}

} // namespace
} // namespace tarvane
