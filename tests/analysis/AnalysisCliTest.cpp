// The writing analysis through the real claude CLI, pointed at the loopback
// Messages API server, in a temporary home.
#include "AnalysisRig.h"
#include "MessagesServer.h"

#include "settings/VoiceProfile.h"
#include "settings/WritingAnalysis.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

constexpr int runTimeoutMs = 90000;

class AnalysisCli : public test::AnalysisRig {
protected:
    void SetUp() override
    {
        AnalysisRig::SetUp();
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
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
            qputenv(it.key().toUtf8(), it.value());
        AnalysisRig::TearDown();
    }

    void useEnvironment(bool withServer)
    {
        QProcessEnvironment extra;
        extra.insert("DISABLE_TELEMETRY", "1");
        extra.insert("DISABLE_ERROR_REPORTING", "1");
        extra.insert("DISABLE_AUTOUPDATER", "1");
        extra.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        if (withServer) {
            extra.insert("ANTHROPIC_BASE_URL", server.baseUrl());
            extra.insert("ANTHROPIC_API_KEY", "sk-ant-test");
        }
        controller->analyzer().setExtraEnvironment(extra);
    }

    test::MessagesServer server;

private:
    QMap<QString, QByteArray> saved_;
};

// The user's own text in the first message: the whole content when it is a
// string, else its last text block (the CLI puts its reminders before it).
QString userText(const QJsonObject& request)
{
    const QJsonValue content = request["messages"].toArray().first()["content"];
    if (content.isString())
        return content.toString();
    return content.toArray().last()["text"].toString();
}

TEST_F(AnalysisCli, TheInstructionReachesTheServerAndTheAnswerBecomesTheProfile)
{
    useEnvironment(true);
    const QString body = u"Tu écris court, « sans façons ». "_s.repeated(15);
    server.script({{{u"## Ton\n\n"_s, body, u"\n\n## Exemples\n\n— « Bises »"_s}, 200, std::nullopt}});
    const QStringList chosen{messageOfCorpusLength("a.eml", 1500), messageOfCorpusLength("b.txt", 700)};
    analyze(chosen);
    EXPECT_FALSE(buttonEnabled());
    ASSERT_TRUE(test::spinUntil([this] { return buttonEnabled(); }, runTimeoutMs)) << logLines().join('\n').toStdString();

    const QList<test::MessagesServer::Request> streamed = server.streamedMessages();
    ASSERT_EQ(streamed.size(), 1);
    const QJsonObject request = streamed.first().json();
    EXPECT_EQ(request["model"].toString(), "claude-opus-5");
    const QJsonArray system = request["system"].toArray();
    ASSERT_FALSE(system.isEmpty());
    EXPECT_EQ(system.last()["text"].toString().toUtf8(), WritingAnalysis::instruction().toUtf8());
    EXPECT_EQ(request["tools"].toArray().size(), 0);
    EXPECT_EQ(userText(request), VoiceProfile::gatherCorpus(chosen, 120000));

    const QString expected = u"## Ton\n\n"_s + body + u"\n\n## Exemples\n\n— « Bises »"_s;
    EXPECT_EQ(profile(), expected.trimmed());
    EXPECT_TRUE(status().startsWith(u"Profil établi le "_s)) << status().toStdString();
    EXPECT_EQ(sim.workspace().openedFiles(), QStringList{VoiceProfile::filePath()});
    EXPECT_TRUE(warnings.empty());
}

TEST_F(AnalysisCli, WithoutCredentialsTheAlertShowsTheCliMessage)
{
    useEnvironment(false);
    const QString previous = u"# Profil écrit à la main\n"_s + QString(600, u'm');
    ASSERT_FALSE(VoiceProfile::write(previous));
    analyze({messageOfCorpusLength("a.txt", 900)});
    ASSERT_TRUE(test::spinUntil([this] { return buttonEnabled(); }, runTimeoutMs));
    EXPECT_EQ(profile(), previous);
    EXPECT_EQ(status(), u"Échec."_s);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], std::make_pair(u"Analyse impossible"_s, u"Not logged in · Please run /login"_s));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace tarvane
