/*
 * Checks what the model hands to the runner: the tools, the model name, the system prompt and the
 * user message. A case stores its settings, opens a popup, launches an action and reads the
 * recorded run; no event is delivered, since the inputs are fixed at launch. Expected prompts are
 * built with Prompt::system and Prompt::user, so these tests check which values reach the prompt
 * and not how it is worded.
 */
#include "PopupModelFixture.h"

#include "assistant/Prompt.h"

namespace tarvane::testing {
namespace {

class RunInputsTest : public PopupModelFixture {};

// No WebFetch: a fetch could send the context to any address.
const QStringList kWebTools = {QStringLiteral("WebSearch"), QStringLiteral("Read")};

TEST_F(RunInputsTest, ToolsAndModelFollowTheActionAndTheSettings)
{
    struct Case {
        const char* name;
        QString actionId;
        QVariantMap stored;
        QStringList tools;
        QString model;
    };
    const QVariantMap both = {{QStringLiteral("model"), QStringLiteral("claude-opus-5")},
                              {QStringLiteral("agentModel"), QStringLiteral("claude-haiku-4-5-20251001")}};
    // The two settings do not stand in for each other: with the plain model alone stored, a web
    // action gets the default and not that model. A stored 7 is ignored too, where a conversion to
    // text would have asked for a model named "7".
    const Case cases[] = {
        {"plain action, no setting", QStringLiteral("corriger"), {}, {}, QStringLiteral("claude-sonnet-5")},
        {"web action, no setting", QStringLiteral("chercher"), {}, kWebTools, QStringLiteral("claude-sonnet-5")},
        {"plain action, both settings", QStringLiteral("corriger"), both, {}, QStringLiteral("claude-opus-5")},
        {"web action, both settings", QStringLiteral("chercher"), both, kWebTools,
         QStringLiteral("claude-haiku-4-5-20251001")},
        {"web action, only the plain model stored", QStringLiteral("chercher"),
         {{QStringLiteral("model"), QStringLiteral("claude-opus-5")}}, kWebTools,
         QStringLiteral("claude-sonnet-5")},
        {"a model setting that is not text", QStringLiteral("corriger"), {{QStringLiteral("model"), 7}}, {},
         QStringLiteral("claude-sonnet-5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are cleared because the store is shared by all rows; a model left by the row
        // before would hide the default.
        settings->remove(QStringLiteral("model"));
        settings->remove(QStringLiteral("agentModel"));
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            settings->setValue(it.key(), it.value());

        open().launch(action(c.actionId));

        EXPECT_EQ(lastRun().tools, c.tools);
        EXPECT_EQ(lastRun().model, c.model);
    }
}

TEST_F(RunInputsTest, TheUserNameSettingWinsEvenEmptyAndOnlyNoTextFallsBackToTheAccount)
{
    sim.workspace().setFullUserName(QStringLiteral("Camille Martin"));
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        QString expected;
    };
    // The type of the stored value decides, not whether it is empty. Empty text is a choice and is
    // kept, while `true` is not text and gives way to the account's name, although a QVariant
    // could convert it to "true".
    const Case cases[] = {
        {"a name", QVariant(QStringLiteral("Alex")), QStringLiteral("Alex")},
        {"empty text", QVariant(QString()), QString()},
        {"absent", std::nullopt, QStringLiteral("Camille Martin")},
        {"not text", QVariant(true), QStringLiteral("Camille Martin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->remove(QStringLiteral("userName"));
        if (c.stored)
            settings->setValue(QStringLiteral("userName"), *c.stored);

        open().launch(action(QStringLiteral("corriger")));

        // No profile file exists in the temporary directory, hence the missing voice profile.
        EXPECT_EQ(lastRun().system, Prompt::system(Registre::neutre, std::nullopt, c.expected));
    }
}

TEST_F(RunInputsTest, ThePopupsRegisterAndAFreshVoiceProfileMakeTheSystemPrompt)
{
    settings->setValue(QStringLiteral("userName"), QStringLiteral("Alex"));
    const Action corriger = action(QStringLiteral("corriger"));
    // The action's own register must differ from the one set on the popup below, or the test could
    // not tell which of them is used.
    ASSERT_EQ(corriger.registre, Registre::neutre);
    PopupModel& m = open();
    m.setRegistre(Registre::familier);

    m.launch(corriger);
    EXPECT_EQ(lastRun().system, Prompt::system(Registre::familier, std::nullopt, QStringLiteral("Alex")));

    // Written between two launches of the same popup, so the second prompt can hold it only if the
    // profile is read at the run and not kept from the opening. Its outer spaces and newline are
    // expected to be gone.
    writeFile(supportDir() + QStringLiteral("/voix.md"), QByteArray("  J'écris court.\n"));
    m.launch(corriger);
    EXPECT_EQ(lastRun().system,
              Prompt::system(Registre::familier, QStringLiteral("J'écris court."), QStringLiteral("Alex")));
}

TEST_F(RunInputsTest, AVoiceProfileTooLongIsCutForTheFamiliarRegisterWithANoticeAtEachRun)
{
    // The text written next has 15 characters, repeated 3.7 million times: 55.5 million against
    // the 20 000 announced in the notice.
    settings->setValue(QStringLiteral("userName"), QStringLiteral("Alex"));
    // 55 MB, as a profile pasted into by mistake.
    writeFile(supportDir() + QStringLiteral("/voix.md"), QByteArray("J'écris court. ").repeated(3'700'000));
    const Action corriger = action(QStringLiteral("corriger"));
    const Notice cut{QString::fromUtf16(u"Profil de voix trop long : seuls ses 20\u202F000 premiers caractères servent"),
                     QStringLiteral("exclamationmark.triangle"), 3.5};
    const struct {
        Registre registre;
        std::vector<Notice> notices;
    } cases[] = {
        {Registre::familier, {cut}},
        {Registre::neutre, {}},
        {Registre::soutenu, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.registre).toStdString());
        PopupModel& m = open();
        m.setRegistre(c.registre);
        // Two runs in one popup, with the notices cleared in between, show that the warning comes
        // back and is not given once per popup.
        for (int run = 0; run < 2; ++run) {
            notices.clear();
            m.launch(corriger);
            EXPECT_EQ(notices, c.notices);
            EXPECT_EQ(lastRun().system, Prompt::system(c.registre, Prompt::voiceProfile(), QStringLiteral("Alex")));
            // A profile cut to 20 000 characters leaves fewer than 5000 for the rest of the
            // prompt.
            EXPECT_LT(lastRun().system.size(), 25000);
        }
    }
}

TEST_F(RunInputsTest, TheUserMessageTakesTheInstructionOnlyForPromptedActionsAndTheAppName)
{
    const Action libre = action(QStringLiteral("libre"));
    const Action repondre = action(QStringLiteral("repondre"));
    const QString text = QStringLiteral("Peux-tu venir demain ?");
    RunningApp unnamed = mail.runningApp();
    // An application that is present but has no name must give the same message as no application
    // at all.
    unnamed.localizedName.clear();
    struct Case {
        const char* name;
        Action chosen;
        std::optional<RunningApp> app;
        // The instruction expected in the message; no value for a plain action, even though the
        // field is filled in.
        std::optional<QString> extra;
        std::optional<QString> appName;
    };
    const Case cases[] = {
        {"prompted action in a named application", libre, mail.runningApp(), QStringLiteral("  en liste \n"),
         QStringLiteral("Courrier")},
        {"plain action ignores the field", repondre, mail.runningApp(), std::nullopt, QStringLiteral("Courrier")},
        {"no source application", repondre, std::nullopt, std::nullopt, std::nullopt},
        {"an application without a name", repondre, unnamed, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopupModel& m = open(Action::defaults(), false, Capture{text, std::nullopt, c.app, false});
        // Filled in for plain actions as well, so that their rows show the text being left out.
        m.setFreeText(QStringLiteral("  en liste \n"));

        m.launch(c.chosen);

        EXPECT_EQ(lastRun().user, Prompt::user(c.chosen, c.extra, text, c.appName));
    }
}

} // namespace
} // namespace tarvane::testing
