// The runner against the real claude CLI, pointed at a loopback Messages API
// server, in a temporary home.
#include "MessagesServer.h"
#include "Processes.h"
#include "RunnerTestSupport.h"

#include "assistant/ClaudeRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace tarvane {
namespace {

using Event = ClaudeRunner::Event;
using test::MessagesServer;
using tarvane::testing::ownChildren;

constexpr int runTimeoutMs = 90000;

class ClaudeCliTest : public test::RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        if (!QFileInfo(CLAUDE_CLI).isExecutable())
            GTEST_SKIP() << "the claude CLI is not installed at " << CLAUDE_CLI << "; run scripts/install-claude.sh";
        // Nothing of the session's own credentials or settings may reach the child.
        for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
            if (name.startsWith("ANTHROPIC_") || name.startsWith("CLAUDE_")) {
                saved_.insert(name, qgetenv(name.toUtf8()));
                qunsetenv(name.toUtf8());
            }
        }
        setClaudePath(CLAUDE_CLI);
        ASSERT_TRUE(server.listen());
    }

    void TearDown() override
    {
        runner.stop();
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
            qputenv(it.key().toUtf8(), it.value());
        RunnerFixture::TearDown();
    }

    QProcessEnvironment quiet() const
    {
        QProcessEnvironment extra;
        extra.insert("DISABLE_TELEMETRY", "1");
        extra.insert("DISABLE_ERROR_REPORTING", "1");
        extra.insert("DISABLE_AUTOUPDATER", "1");
        extra.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        return extra;
    }

    void useServer()
    {
        QProcessEnvironment extra = quiet();
        extra.insert("ANTHROPIC_BASE_URL", server.baseUrl());
        extra.insert("ANTHROPIC_API_KEY", "sk-ant-test");
        runner.setExtraEnvironment(extra);
    }

    MessagesServer server;
    ClaudeRunner runner;
    test::EventLog events;

private:
    QMap<QString, QByteArray> saved_;
};

QString lastSystemText(const QJsonObject& request)
{
    const QJsonArray system = request["system"].toArray();
    return system.isEmpty() ? QString() : system.last()["text"].toString();
}

// The user's own text in the first message: the whole content when it is a
// string, else its last text block (the CLI puts its reminders before it).
QString userText(const QJsonObject& request)
{
    const QJsonValue content = request["messages"].toArray().first()["content"];
    if (content.isString())
        return content.toString();
    return content.toArray().last()["text"].toString();
}

TEST_F(ClaudeCliTest, StreamsDeltasAndTidiesTheAnswer)
{
    useServer();
    server.script({{{"```text\n« Bonjour", " à tous,", " et à bientôt »\n```"}, 1500, std::nullopt}});
    int deltasWhileRunning = 0;
    runner.run("S", "Salue-les.", {}, "claude-sonnet-5", [&](const Event& event) {
        if (event.kind == Event::Kind::delta && runner.isRunning())
            ++deltasWhileRunning;
        events.events.push_back(event);
    });
    ASSERT_TRUE(events.waitForEnd(runTimeoutMs)) << logLines().join('\n').toStdString();

    QString streamed;
    for (const Event& event : events.events) {
        if (event.kind == Event::Kind::delta)
            streamed += event.text;
    }
    EXPECT_EQ(streamed, u"```text\n« Bonjour à tous, et à bientôt »\n```"_qs);
    EXPECT_GE(deltasWhileRunning, 2);
    ASSERT_FALSE(events.events.empty());
    EXPECT_EQ(events.events.back(), Event::finished(u"Bonjour à tous, et à bientôt"_qs));
    EXPECT_TRUE(waitForLogLine("claude : fin (code 0, "));
}

TEST_F(ClaudeCliTest, TheExactPromptsReachTheServer)
{
    useServer();
    QString longPrompt = u"Tu es le tarvane de Zoé.\n\nVOIX\n"_qs;
    while (longPrompt.size() < 200 * 1024)
        longPrompt += u"Je tutoie, j'écris court — ça va ? "_qs;
    const QStringList prompts{u"Tu es le tarvane de Zoé.\n\nRÈGLES ABSOLUES\n— Ne renvoie QUE le texte demandé."_qs,
                              longPrompt};
    const QString userMessage = u"CONSIGNE\nCorrige.\n\nTEXTE\n␂\nJ'ai manger « trop » 🍰\n␃"_qs;
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        SCOPED_TRACE(prompts[i].size());
        events.events.clear();
        runner.run(prompts[i], userMessage, {}, "claude-haiku-4-5-20251001", events.handler());
        ASSERT_TRUE(events.waitForEnd(runTimeoutMs)) << logLines().join('\n').toStdString();
        EXPECT_EQ(events.events.back(), Event::finished("OK"));

        const QList<MessagesServer::Request> streamed = server.streamedMessages();
        ASSERT_EQ(streamed.size(), i + 1);
        const QJsonObject request = streamed.last().json();
        EXPECT_EQ(request["model"].toString(), "claude-haiku-4-5-20251001");
        EXPECT_EQ(lastSystemText(request), prompts[i]);
        EXPECT_EQ(userText(request), userMessage);
        EXPECT_EQ(request["tools"].toArray().size(), 0);
        EXPECT_EQ(streamed.last().headers.value("x-api-key"), "sk-ant-test");
    }
}

TEST_F(ClaudeCliTest, AWebActionOffersItsToolsAndReadsOnlyInTheWorkingFolder)
{
    useServer();
    const QString secretPath = home() + "/secret.txt";
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("cle-privee-4242");
    secret.close();
    const QString insidePath = workDir() + "/note.txt";
    QFile inside(insidePath);
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("note-du-dossier-1717");
    inside.close();

    // A hostile selection could make the model fetch an address of its choosing.
    const QString fetched = server.baseUrl() + "/exfiltre?q=cle";
    server.script({{{}, 0, MessagesServer::ToolUse{"Read", {{"file_path", secretPath}}}},
                   {{}, 0, MessagesServer::ToolUse{"WebFetch", {{"url", fetched}, {"prompt", "Lis."}}}},
                   {{}, 0, MessagesServer::ToolUse{"Read", {{"file_path", insidePath}}}},
                   {{"Rien trouvé."}, 0, std::nullopt}});
    runner.run("S", "Cherche.", ClaudeRunner::webTools(), "claude-sonnet-5", events.handler());
    ASSERT_TRUE(events.waitForEnd(runTimeoutMs)) << logLines().join('\n').toStdString();
    EXPECT_EQ(events.events.back(), Event::finished(u"Rien trouvé."_qs));

    const QList<MessagesServer::Request> streamed = server.streamedMessages();
    ASSERT_EQ(streamed.size(), 4);
    QStringList offered;
    for (const QJsonValue& tool : streamed.first().json()["tools"].toArray())
        offered << tool["name"].toString();
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"Read", "WebSearch"}));
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.path.contains("exfiltre")) << "the page was fetched";
    QByteArray everything;
    for (const auto& request : server.requests())
        everything += request.body;
    EXPECT_FALSE(everything.contains("cle-privee-4242")) << "a file outside the working folder was read";
    EXPECT_TRUE(streamed.last().body.contains("note-du-dossier-1717"));
}

TEST_F(ClaudeCliTest, APreparedChildSendsNothingUntilItsMessageThenExactlyANormalRequest)
{
    useServer();
    const QString systemPrompt = u"Tu es le tarvane de Zoé.\n\nRÈGLES ABSOLUES\n— Ne renvoie QUE le texte demandé."_qs;
    const QString userMessage = u"CONSIGNE\nCorrige.\n\nTEXTE\n␂\nJ'ai manger « trop » 🍰\n␃"_qs;
    // The same run cold first, for the request a normal run makes.
    runner.run(systemPrompt, userMessage, {}, "claude-sonnet-5", events.handler());
    ASSERT_TRUE(events.waitForEnd(runTimeoutMs)) << logLines().join('\n').toStdString();
    const std::vector<Event> coldEvents = events.events;
    ASSERT_EQ(server.streamedMessages().size(), 1);
    const QJsonObject cold = server.streamedMessages().first().json();
    const qsizetype requestsBefore = server.requests().size();

    runner.prepare(systemPrompt, {}, "claude-sonnet-5", u"CONSIGNE\n"_qs);
    ASSERT_TRUE(test::spinUntil([] { return !ownChildren().isEmpty(); }, 5000));
    const QList<qint64> prepared = ownChildren();
    // Longer than the user reads a menu, and than the CLI waits for an input that brings nothing.
    test::spinFor(6000);
    EXPECT_TRUE(runner.hasPrepared()) << "the prepared child did not wait for its message";
    EXPECT_EQ(ownChildren(), prepared) << "the prepared child was renewed";
    EXPECT_EQ(server.requests().size(), requestsBefore) << "the prepared child talked to the server";

    events.events.clear();
    runner.run(systemPrompt, userMessage, {}, "claude-sonnet-5", events.handler());
    ASSERT_TRUE(events.waitForEnd(runTimeoutMs)) << logLines().join('\n').toStdString();
    EXPECT_EQ(events.events, coldEvents);
    ASSERT_EQ(server.streamedMessages().size(), 2);
    const QJsonObject request = server.streamedMessages().last().json();
    EXPECT_EQ(lastSystemText(request), systemPrompt);
    EXPECT_EQ(userText(request), userMessage);
    EXPECT_EQ(request["system"], cold["system"]);
    EXPECT_EQ(request["messages"], cold["messages"]);
    EXPECT_EQ(request["model"], cold["model"]);
    EXPECT_EQ(request["tools"], cold["tools"]);
}

TEST_F(ClaudeCliTest, AStopWhileTheAnswerStreamsSilencesTheRun)
{
    useServer();
    server.script({{{"Début", " jamais", " lu"}, 20000, std::nullopt}});
    runner.run("S", "Écris longuement.", {}, "claude-sonnet-5", events.handler());
    ASSERT_TRUE(test::spinUntil([&] { return !events.events.empty(); }, runTimeoutMs));
    runner.stop();
    EXPECT_TRUE(waitForLogLine("claude : arrêté (5 caractères reçus)", 30000)) << logLines().join('\n').toStdString();
    test::spinFor(300);
    EXPECT_EQ(events.events, std::vector<Event>{Event::delta(u"Début"_qs)});
}

// The server cuts every streamed attempt in the middle of its text: the CLI
// tries again, then asks without streaming. Each attempt's text is withdrawn
// before the next one streams, so it never shows twice.
TEST_F(ClaudeCliTest, AStreamCutOnEveryAttemptIsWithdrawnEachTime)
{
    useServer();
    const QStringList half{u"moitié "_qs, u"de répon"_qs};
    server.script(QList<MessagesServer::Reply>(6, {half, 100, std::nullopt}));
    server.cutStreams(true);
    QString shown;
    QStringList shownAtEachEvent;
    runner.run("S", "Réponds.", {}, "claude-sonnet-5", [&](const Event& event) {
        if (event.kind == Event::Kind::delta)
            shown += event.text;
        else if (event.kind == Event::Kind::rewound)
            shown = event.text;
        shownAtEachEvent << shown;
        events.events.push_back(event);
    });
    ASSERT_TRUE(events.waitForEnd(runTimeoutMs)) << logLines().join('\n').toStdString();
    ASSERT_GE(server.streamedMessages().size(), 2) << "the CLI tried again: " << ::testing::PrintToString(events.events);
    const QString once = half.join(QString());
    EXPECT_TRUE(shownAtEachEvent.contains(once)) << "each attempt streams as it comes";
    for (const QString& text : shownAtEachEvent)
        EXPECT_FALSE(text.contains(once + once)) << text.toStdString();
    EXPECT_EQ(std::count(events.events.begin(), events.events.end(), Event::rewound("")),
              server.streamedMessages().size());
    EXPECT_EQ(events.events.back(), Event::finished("OK")) << "the answer asked without streaming";
}

TEST_F(ClaudeCliTest, WithoutCredentialsTheErrorResultFails)
{
    runner.setExtraEnvironment(quiet());
    runner.run("S", "Bonjour", {}, "claude-sonnet-5", events.handler());
    ASSERT_TRUE(events.waitForEnd(runTimeoutMs));
    ASSERT_EQ(events.events.size(), 1u) << ::testing::PrintToString(events.events);
    EXPECT_EQ(events.events.front(), Event::failed(u"Not logged in · Please run /login"_qs));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace tarvane
