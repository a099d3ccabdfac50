/*
 * Checks that starting an action stores the popup's register for that action in the actions file,
 * and when the file must stay as it is. A test writes a file or leaves it out, opens a popup, sets
 * the register and then starts an action, since it is the start that stores. Where a write is
 * expected, the file is loaded again and compared as a list of actions. Where none is, the raw
 * bytes or the mere existence of the file are compared, which also shows a rewrite with equal
 * content.
 */
#include "PopupModelFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvane::testing {
namespace {

class RegisterMemoryTest : public PopupModelFixture {
protected:
    // A file laid out on one line, unlike what the store writes, so that any
    // rewrite shows in its bytes.
    static QByteArray compact(const QList<Action>& actions)
    {
        QJsonArray array;
        for (const Action& a : actions)
            array.append(a.toJson());
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }

    // Builds an action whose id, register and enabled flag matter to the test. The title follows
    // the id, so "a" gives "Titre a" and entries stay easy to tell apart.
    static Action custom(const QString& id, std::optional<Registre> registre, bool enabled = true)
    {
        return {id, QStringLiteral("Titre ") + id, QStringLiteral("star"), QStringLiteral("Fais-le."), registre,
                false, false, enabled};
    }

    std::optional<QList<Action>> storedActions()
    {
        const auto loaded = ActionStore::load();
        // A list that did not come from the file counts as nothing stored. Otherwise a fallback
        // list could pass for one that was written.
        if (loaded.source != ActionStore::Source::file)
            return std::nullopt;
        return loaded.actions;
    }
};

TEST_F(RegisterMemoryTest, WithoutAFileTheFirstChoiceWritesTheBuiltInActionsWithThePopupsRegister)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
    };
    // An empty array must lead to the same result as no file: the full built-in list is written,
    // with one register changed.
    const Case cases[] = {{"no file", std::nullopt}, {"a file without actions", QByteArray("[]\n")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before has written, or "no file" would not hold if the order of
        // the cases changed.
        QFile::remove(actionsPath());
        if (c.file)
            writeFile(actionsPath(), *c.file);
        PopupModel& m = open();
        m.setRegistre(Registre::soutenu);

        m.start(action(QStringLiteral("resumer")));

        QList<Action> expected = Action::defaults();
        // The position of "resumer" in Action::defaults(). A change in the order of that list must
        // be followed here, and likewise for the indexes 3 and 6 further down.
        expected[4].registre = Registre::soutenu;
        EXPECT_EQ(storedActions(), expected);
    }
}

TEST_F(RegisterMemoryTest, OnlyTheFirstEntryWithTheIdChangesAndTheOthersAreWrittenBackAsLoaded)
{
    // The id "merci" is there twice, at 1 and 3, and "off" is disabled. Choosing the first "merci"
    // must turn entry 1 from neutre to familier, leave entry 3 without a register and keep the
    // disabled entry in the file.
    const QList<Action> file = {custom(QStringLiteral("a"), std::nullopt),
                                custom(QStringLiteral("merci"), Registre::neutre),
                                custom(QStringLiteral("off"), Registre::familier, false),
                                custom(QStringLiteral("merci"), std::nullopt)};
    writeFile(actionsPath(), compact(file));
    PopupModel& m = open(file);
    m.setRegistre(Registre::familier);

    m.start(file[1]);

    QList<Action> expected = file;
    expected[1].registre = Registre::familier;
    EXPECT_EQ(storedActions(), expected);
}

TEST_F(RegisterMemoryTest, TheRegisterIsStoredBeforeTheRunStartsAndAlsoWhenAnInstructionIsAsked)
{
    std::optional<QList<Action>> atRun;
    // Reads the file from inside run(), so atRun holds what was stored at that moment. A write
    // made after the run had started would be missing from it.
    runnerLog->onRun = [&] { atRun = storedActions(); };
    PopupModel& m = open();
    m.setRegistre(Registre::familier);

    m.start(action(QStringLiteral("traduire")));
    ASSERT_TRUE(atRun);
    EXPECT_EQ((*atRun)[3].registre, Registre::familier);

    m.cancel();
    // This action first asks for an instruction, so the register has to be stored by start()
    // itself, before there is a run.
    m.start(action(QStringLiteral("libre")));
    EXPECT_EQ(m.phase().kind, PopupPhase::Kind::prompting);
    EXPECT_EQ(storedActions().value()[6].registre, Registre::familier);
}

// Every case where the file must keep its bytes: nothing is written.
TEST_F(RegisterMemoryTest, NothingIsWrittenWhenThereIsNothingToStoreOrTheFileCannotBeTrusted)
{
    // One entry with a register and one without: "a" serves for the case where nothing would
    // change, "b" for one where an ordinary popup would have something to store.
    const QList<Action> ownList = {custom(QStringLiteral("a"), Registre::soutenu),
                                   custom(QStringLiteral("b"), std::nullopt)};
    struct Case {
        const char* name;
        QByteArray file;
        Action chosen;
        Registre popup;
        bool express = false;
    };
    // The first four files cannot be read as a list of actions, and writing would destroy what
    // they hold. In the next two there is nothing to store: "absent" has no entry, and "a" has
    // soutenu already. In the last, "b" would get familier if the popup were not an express one.
    const Case cases[] = {
        {"not JSON", QByteArray("[{\"id\": \"repondre\", "), action(QStringLiteral("repondre")), Registre::soutenu},
        {"one entry is not an action", QByteArray(R"([{"id":"repondre","title":"Répondre"}])"),
         action(QStringLiteral("repondre")), Registre::soutenu},
        {"not an array", QByteArray(R"({"id":"repondre"})"), action(QStringLiteral("repondre")),
         Registre::soutenu},
        {"not UTF-8 text", QByteArray("[\xff\xfe]"), action(QStringLiteral("repondre")), Registre::soutenu},
        {"id not in the file", compact(ownList), custom(QStringLiteral("absent"), std::nullopt),
         Registre::familier},
        {"same register already stored", compact(ownList), ownList[0], Registre::soutenu},
        {"express popup", compact(ownList), ownList[1], Registre::familier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(actionsPath(), c.file);
        PopupModel& m = open(Action::defaults(), c.express);
        m.setRegistre(c.popup);

        m.start(c.chosen);

        // The compact files are laid out on one line, so saving even the same list again would
        // fail here. So would a file that has gone.
        EXPECT_EQ(readFile(actionsPath()), c.file);
        EXPECT_EQ(m.phase(), PopupPhase::running(c.chosen)) << "the run goes on all the same";
    }
}

TEST_F(RegisterMemoryTest, AFileThatCannotBeOpenedIsLeftAlone)
{
    // A folder in the file's place exists but cannot be read as a file.
    QDir().mkpath(actionsPath());
    // Something inside the folder makes a removal or replacement visible in the checks below.
    QDir().mkpath(actionsPath() + QStringLiteral("/inside"));

    open().start(action(QStringLiteral("repondre")));

    EXPECT_TRUE(QFileInfo(actionsPath()).isDir());
    EXPECT_TRUE(QFileInfo::exists(actionsPath() + QStringLiteral("/inside")));
}

TEST_F(RegisterMemoryTest, AnExpressPopupStoresNothingEvenWithoutAFile)
{
    // With no file, an ordinary popup would write the built-in list at its first choice. The last
    // argument makes this an express popup, which must not.
    PopupModel& m = open(Action::defaults(), true);
    m.setRegistre(Registre::soutenu);

    m.start(action(QStringLiteral("repondre")));
    m.cancel();
    // The action that asks for an instruction is tried too, because it reaches the store without a
    // run.
    m.start(action(QStringLiteral("libre")));

    EXPECT_FALSE(QFileInfo::exists(actionsPath()));
}

} // namespace
} // namespace tarvane::testing
