// The writing analysis with the scripted stand-in for claude.
#include "AnalysisRig.h"

#include "settings/VoiceProfile.h"
#include "settings/WritingAnalysis.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

const QString kNoProfile = u"Aucun profil — le registre familier écrira sans imiter personne."_s;
const QString kProfile = u"## Ton\n\nTu tutoies tout le monde, « vraiment ».\n\n"_s + QString(400, u'x');

QString escaped(const QString& text)
{
    QString out;
    for (const char byte : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(byte);
        if (u == '\\' || u == '\n' || u >= 0x80)
            out += QString::asprintf("\\x%02x", u);
        else
            out += QChar(u);
    }
    return out;
}

class Analysis : public test::AnalysisRig {
protected:
    void SetUp() override
    {
        AnalysisRig::SetUp();
        setClaudePath(CLAUDE_STANDIN);
        record = root() + "/record.json";
    }

    // The stand-in records what it was given, then plays `steps`.
    void script(const QStringList& steps)
    {
        const QString path = root() + "/script.txt";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringList{"record " + record} + steps).join('\n').toUtf8() + '\n');
        QProcessEnvironment extra;
        extra.insert("CLAUDE_STANDIN_SCRIPT", path);
        controller->analyzer().setExtraEnvironment(extra);
    }
    static QString answer(const QString& text, bool isError = false)
    {
        return "out " + escaped(test::resultLine(text, isError));
    }
    QJsonObject recorded() const
    {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QStringList openedFiles() { return sim.workspace().openedFiles(); }

    QString record;
};

TEST_F(Analysis, CancellingTheChooserChangesNothing)
{
    script({answer(kProfile)});
    analyze({});
    test::spinFor(300);
    EXPECT_EQ(chooserShown, 1);
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(buttonEnabled());
    EXPECT_EQ(status(), kNoProfile);
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(Analysis, FiveHundredCharactersAreTooFewFiveHundredAndOneStartTheRun)
{
    const struct {
        const char* name;
        QStringList chosen;
        bool runs;
    } cases[] = {
        {"500 characters", {messageOfCorpusLength("cinq-cents.txt", 500)}, false},
        {"only unsupported files", {writeFile("rapport.pdf", QByteArray(5000, 'p')), writeFile("page.html", QByteArray(5000, 'h'))}, false},
        {"501 characters", {messageOfCorpusLength("cinq-cent-un.txt", 501)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        QFile::remove(record);
        script({"sleep 400", answer(kProfile)});
        analyze(c.chosen);
        if (!c.runs) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].first, u"Pas assez de matière"_s);
            EXPECT_EQ(warnings[0].second, u"Aucun texte exploitable dans cette sélection (il faut au moins quelques "
                                          "messages en .txt, .md, .eml ou .emlx)."_s);
            EXPECT_TRUE(buttonEnabled());
            EXPECT_EQ(status(), kNoProfile);
            test::spinFor(200);
            EXPECT_FALSE(QFile::exists(record));
            continue;
        }
        EXPECT_TRUE(warnings.empty());
        EXPECT_FALSE(buttonEnabled());
        EXPECT_EQ(status(), u"Analyse de 501 caractères…"_s);
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(recorded()["stdin"].toString(), VoiceProfile::gatherCorpus(c.chosen, 120000));
    }
}

TEST_F(Analysis, TheInstructionGoesAsSystemPromptWithTheOpusModelAndNoTools)
{
    const QStringList chosen{messageOfCorpusLength("a.txt", 1200), messageOfCorpusLength("b.eml", 799)};
    script({answer(kProfile)});
    analyze(chosen);
    EXPECT_EQ(status(), u"Analyse de 1 k caractères…"_s);
    ASSERT_TRUE(waitUntilIdle());
    QStringList arguments;
    for (const auto& value : recorded()["args"].toArray())
        arguments << value.toString();
    const qsizetype promptFile = arguments.indexOf("--system-prompt-file") + 1;
    ASSERT_GT(promptFile, 0);
    EXPECT_EQ(arguments, ClaudeRunner::arguments(arguments[promptFile], "claude-opus-5", {}));
    EXPECT_EQ(recorded()["prompt"].toString().toUtf8(), WritingAnalysis::instruction().toUtf8());
    EXPECT_EQ(recorded()["stdin"].toString(), VoiceProfile::gatherCorpus(chosen, 120000));
    EXPECT_TRUE(waitForLogLine(u"claude : lancement (sans outils), 1999 caractères, modèle claude-opus-5"_s));
}

TEST_F(Analysis, ASuccessWritesTheProfileReenablesShowsTheDateAndOpensIt)
{
    VoiceProfile::ensureFileExists();
    script({"sleep 300", answer(kProfile)});
    analyze({messageOfCorpusLength("a.txt", 2000)});
    EXPECT_FALSE(buttonEnabled());
    EXPECT_TRUE(openedFiles().isEmpty());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(profile(), kProfile);
    EXPECT_TRUE(buttonEnabled());
    EXPECT_EQ(status(), u"Profil établi le "_s
                            + WritingAnalysis::mediumDate(QDate::currentDate(), QLocale(QLocale::French, QLocale::France))
                            + u"."_s);
    EXPECT_EQ(openedFiles(), QStringList{VoiceProfile::filePath()});
    EXPECT_TRUE(warnings.empty());
}

TEST_F(Analysis, AnAnswerNoLargerThanTheTemplateSaysWhyThereIsNoProfile)
{
    const QString shortAnswer = u"## Ton\n\nTu tutoies."_s;
    script({answer(shortAnswer)});
    analyze({messageOfCorpusLength("a.txt", 2000)});
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(profile(), shortAnswer);
    EXPECT_TRUE(buttonEnabled());
    EXPECT_EQ(status(), u"Aucun profil — voix.md est trop court pour en servir (19 octets)."_s);
    EXPECT_EQ(openedFiles(), QStringList{VoiceProfile::filePath()});
}

TEST_F(Analysis, AFailureKeepsTheProfileAndShowsTheRunnersMessage)
{
    const struct {
        const char* name;
        QStringList steps;
        QString message;
    } cases[] = {
        {"error result", {answer(u"Quota dépassé"_s, true)}, u"Quota dépassé"_s},
        {"silent exit", {"exit 2"}, u"`claude` s'est arrêté sans rien renvoyer (code 2)."_s},
    };
    const QString previous = u"# Mon ancien profil\n"_s + QString(500, u'p');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(VoiceProfile::write(previous));
        warnings.clear();
        script(c.steps);
        analyze({messageOfCorpusLength("a.txt", 900)});
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(profile(), previous);
        EXPECT_EQ(status(), u"Échec."_s);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], std::make_pair(u"Analyse impossible"_s, c.message));
        EXPECT_TRUE(openedFiles().isEmpty());
    }
}

TEST_F(Analysis, AnEmptyOrBlankAnswerIsAFailureAndKeepsTheProfile)
{
    const QString handWritten = u"# Ma voix\n\n## Ton\n\n- Direct, tutoiement, phrases courtes.\n"_s + QString(500, u'v');
    const struct {
        const char* name;
        QStringList steps;
    } cases[] = {
        {"nothing", {answer(QString())}},
        {"only spaces and line breaks", {answer(u"  \n\n\t \u00a0\n"_s)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(VoiceProfile::write(handWritten));
        warnings.clear();
        script(c.steps);
        analyze({messageOfCorpusLength("a.txt", 900)});
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(profile(), handWritten);
        EXPECT_EQ(status(), u"Échec."_s);
        EXPECT_EQ(warnings, (std::vector<std::pair<QString, QString>>{
                                {u"Analyse impossible"_s,
                                 u"`claude` a répondu sans aucun texte : le profil de voix n'a pas changé."_s}}));
        EXPECT_TRUE(openedFiles().isEmpty());
    }
}

TEST_F(Analysis, TheWritingsAreGatheredAwayFromTheWindowWhichSaysSoMeanwhile)
{
    const struct {
        const char* name;
        qsizetype length;
        bool runs;
    } cases[] = {
        {"too little", 300, false},
        {"enough", 900, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        script({answer(kProfile)});
        chosen = {messageOfCorpusLength("a.txt", c.length)};
        controller->analyzeWritings();
        // Nothing of the gathering has come back yet: it is delivered by the event loop.
        EXPECT_FALSE(buttonEnabled());
        EXPECT_EQ(status(), u"Lecture des écrits…"_s);
        EXPECT_TRUE(warnings.empty());

        ASSERT_TRUE(test::spinUntil([&] { return status() != u"Lecture des écrits…"_s; }, 10000));
        if (c.runs) {
            EXPECT_EQ(status(), u"Analyse de 900 caractères…"_s);
            ASSERT_TRUE(waitUntilIdle());
            EXPECT_EQ(profile(), kProfile);
        } else {
            EXPECT_EQ(warnings.size(), 1u);
            EXPECT_EQ(status(), kNoProfile);
            EXPECT_TRUE(buttonEnabled());
        }
    }
}

TEST_F(Analysis, AControllerGoneWhileTheWritingsAreGatheredIgnoresThem)
{
    // Enough files that the gathering is likely still going when the window goes.
    for (int i = 0; i < 300; ++i)
        messageOfCorpusLength(u"boite/%1.txt"_s.arg(i), 300);
    script({answer(kProfile)});
    chosen = {root() + "/writings/boite"};
    controller->analyzeWritings();
    controller.reset();
    test::spinFor(1500);
    EXPECT_TRUE(warnings.empty());
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(profile(), QString());
}

TEST_F(Analysis, NoClaudeFailsAtOnceWithTheRunnersMessage)
{
    setClaudePath(root() + "/nulle-part/claude");
    qputenv("HOME", (root() + "/vide").toUtf8());
    analyze({messageOfCorpusLength("a.txt", 900)});
    EXPECT_TRUE(buttonEnabled());
    EXPECT_EQ(status(), u"Échec."_s);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, u"Analyse impossible"_s);
    EXPECT_TRUE(warnings[0].second.startsWith(u"Exécutable `claude` introuvable."_s));
}

TEST_F(Analysis, ARunOutlivesTheClosedWindow)
{
    controller->showWindow();
    script({"sleep 500", answer(kProfile)});
    analyze({messageOfCorpusLength("a.txt", 900)});
    controller->window()->close();
    EXPECT_FALSE(controller->window()->isVisible());
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(profile(), kProfile);
    EXPECT_EQ(openedFiles(), QStringList{VoiceProfile::filePath()});
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(Analysis, AControllerGoneIgnoresTheEndOfItsRun)
{
    script({"sleep 300", answer(kProfile)});
    analyze({messageOfCorpusLength("a.txt", 900)});
    controller.reset();
    test::spinFor(800);
    EXPECT_EQ(profile(), QString());
    EXPECT_TRUE(sim.workspace().openedFiles().isEmpty());
}

} // namespace
} // namespace tarvane
