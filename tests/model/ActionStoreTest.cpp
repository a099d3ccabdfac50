#include "model/ActionStore.h"
#include "model/Paths.h"

#include "TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvane {
namespace {

using test::readBytes;
using test::writeBytes;

// The built-in actions as the user sees them, to build the expected file from.
struct Row {
    const char* id;
    const char* title;
    const char* symbol;
    const char* registre;  // nullptr: none
    bool asksForPrompt;
    bool tools;
    const char* instruction;
};

// These strings are typed out rather than taken from Action::defaults(), so a change to a built-in
// action must be repeated here. The order counts too, as the file lists the actions in the order
// of the list.
const Row kDefaults[] = {
    {"repondre", "Répondre", "arrowshape.turn.up.left", nullptr, false, false,
     "Le texte joint est un message qui M'EST ADRESSÉ. Rédige MA réponse, prête à être envoyée. N'écris que le "
     "corps du message : ni objet, ni signature, ni destinataire. Réponds à tout ce qui est demandé, point par "
     "point si le message en contient plusieurs."},
    {"reformuler", "Reformuler", "arrow.triangle.2.circlepath", nullptr, false, false,
     "Réécris le texte joint en gardant exactement le même sens et toutes les informations. Change la tournure, "
     "pas le fond. Rends-le plus clair et plus court quand c'est possible."},
    {"corriger", "Corriger", "checkmark.circle", "neutre", false, false,
     "Corrige l'orthographe, la grammaire, la conjugaison, l'accord et la ponctuation du texte joint. NE CHANGE "
     "RIEN D'AUTRE : ni le style, ni le vocabulaire, ni l'ordre des idées, ni le niveau de langue. Renvoie le "
     "texte corrigé, rien d'autre."},
    {"traduire", "Traduire", "globe", "neutre", false, false,
     "Traduis le texte joint : s'il est en français, traduis-le en anglais ; dans toute autre langue, traduis-le "
     "en français. Traduction naturelle, pas mot à mot."},
    {"resumer", "Résumer", "text.line.first.and.arrowtriangle.forward", nullptr, false, false,
     "Résume le texte joint en trois phrases au plus. Va droit aux faits, aux décisions et aux échéances. Si le "
     "texte demande une action de ma part, dis-le en premier."},
    {"expliquer", "Expliquer", "questionmark.circle", "neutre", false, false,
     "Explique le texte joint : ce que ça veut dire, ce que ça implique pour moi, ce qu'on attend de moi. Sois "
     "concret. Si c'est un texte administratif ou juridique, traduis-le en langage courant."},
    {"libre", "Prompt libre\u2026", "keyboard", nullptr, true, false,
     "Applique au texte joint la consigne donnée ci-dessous."},
    {"chercher", "Chercher (web)", "magnifyingglass", "neutre", false, true,
     "Documente-toi sur le web à propos du texte joint, puis réponds à la question qu'il pose \u2014 ou, s'il "
     "n'en pose pas, dis-moi ce qu'il faut en savoir. Cite tes sources en fin de réponse, une par ligne."},
};

// These texts hold nothing that needs escaping, so each is quoted as it stands.
QByteArray expectedFile()
{
    auto text = [](const char* s) { return QByteArray("\"") + s + '"'; };
    auto flag = [](bool b) { return QByteArray(b ? "true" : "false"); };
    QByteArray out = "[\n";
    const std::size_t count = std::size(kDefaults);
    for (std::size_t i = 0; i < count; ++i) {
        const Row& row = kDefaults[i];
        // Keys stand in alphabetical order, with a space on both sides of the colon. The
        // comparison is byte for byte, so a new key has to be inserted at its sorted place.
        QByteArrayList keys = {
            "\"asksForPrompt\" : " + flag(row.asksForPrompt),
            "\"enabled\" : true",
            "\"id\" : " + text(row.id),
            "\"instruction\" : " + text(row.instruction),
        };
        // An action without a register has no such key at all, rather than a null, which makes
        // seven keys instead of eight.
        if (row.registre)
            keys.append("\"registre\" : " + text(row.registre));
        keys.append({"\"symbol\" : " + text(row.symbol), "\"title\" : " + text(row.title),
                     "\"tools\" : " + flag(row.tools)});
        out += "  {\n    " + keys.join(",\n    ") + "\n  }";
        // A comma follows each object except the last, and the closing bracket is not followed by
        // a newline.
        out += i + 1 < count ? ",\n" : "\n";
    }
    return out + "]";
}

class ActionStoreTest : public test::TempHome {
protected:
    // Worked out from the fixture's folder and not from ActionStore::filePath(), so that function
    // can itself be checked against it.
    QString file() const { return supportDir() + QStringLiteral("/actions.json"); }
};

TEST_F(ActionStoreTest, WritesTheDefaultsByteForByteAndReadsThemBack)
{
    const QByteArray expected = expectedFile();
    EXPECT_EQ(ActionStore::encode(Action::defaults()), expected);

    ActionStore::save(Action::defaults());
    EXPECT_EQ(readBytes(file()), expected);
    EXPECT_FALSE(readBytes(file()).endsWith('\n'));
    EXPECT_TRUE(readBytes(file()).contains("Répondre")) << "UTF-8 must not be escaped";

    const ActionStore::Loaded loaded = ActionStore::load();
    EXPECT_EQ(loaded.source, ActionStore::Source::file);
    EXPECT_EQ(loaded.actions, Action::defaults());
}

TEST_F(ActionStoreTest, FallsBackToTheDefaultsWithoutAFileOrWithAnEmptyArray)
{
    EXPECT_EQ(ActionStore::load(), (ActionStore::Loaded{Action::defaults(), ActionStore::Source::noFile}));
    EXPECT_EQ(ActionStore::filePath(), file());

    // An array without elements is treated as if there were no file, not as a bad one, and loading
    // does not replace it with the defaults.
    for (const QByteArray& empty : {QByteArray("[]"), QByteArray(" [\n\n ]\n")}) {
        SCOPED_TRACE(empty.toStdString());
        writeBytes(file(), empty);
        EXPECT_EQ(ActionStore::load(), (ActionStore::Loaded{Action::defaults(), ActionStore::Source::noFile}));
        EXPECT_EQ(readBytes(file()), empty);
    }
}

TEST_F(ActionStoreTest, UsesTheFilesOwnListAsItStands)
{
    struct Case {
        const char* name;
        const char* json;
        QList<Action> expected;
    };
    const Action off{"a", "A", "s", "i", std::nullopt, false, false, false};
    const Action on{"b", "B/b", "t", "j", Registre::soutenu, true, true, true};
    const Case cases[] = {
        {"first switched off",
         R"([{"id":"a","title":"A","symbol":"s","instruction":"i","asksForPrompt":false,"tools":false,"enabled":false},
             {"id":"b","title":"B\/b","symbol":"t","instruction":"j","registre":"soutenu","asksForPrompt":true,
              "tools":true,"enabled":true}])",
         {off, on}},
        {"any layout, key order and escaping",
         "[ {\"enabled\" :false ,\"tools\":false, \"asksForPrompt\": false,\n\t\"instruction\":\"\\u0069\","
         "\"symbol\":\"s\",\"title\":\"A\",\"id\":\"a\"} ]",
         {off}},
        {"unknown keys and a null register",
         R"([{"id":"a","title":"A","symbol":"s","instruction":"i","registre":null,"asksForPrompt":false,
              "tools":false,"enabled":false,"note":"ajoutée à la main"}])",
         {off}},
        {"a byte order mark opening the file, as some editors write it",
         "\xef\xbb\xbf[{\"id\":\"a\",\"title\":\"A\",\"symbol\":\"s\",\"instruction\":\"i\",\"asksForPrompt\":false,"
         "\"tools\":false,\"enabled\":false}]",
         {off}},
        {"same id twice",
         R"([{"id":"a","title":"A","symbol":"s","instruction":"i","asksForPrompt":false,"tools":false,"enabled":false},
             {"id":"a","title":"A","symbol":"s","instruction":"i","asksForPrompt":false,"tools":false,"enabled":false}])",
         {off, off}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), QByteArray(c.json));
        EXPECT_EQ(ActionStore::load(), (ActionStore::Loaded{c.expected, ActionStore::Source::file}));
    }
}

TEST_F(ActionStoreTest, ABadFileGivesTheDefaultsAndIsLeftByteIdentical)
{
    QByteArray defaults = expectedFile();
    // Damages one object of an otherwise valid file. It finds the id of the third object, goes
    // back to the brace that opens it and replaces the first match after that brace. Starting at
    // the id would miss "enabled", which sorts before it. The text in from must occur after the
    // brace, or indexOf gives -1 and there is no valid position to replace at.
    const auto withThirdObject = [&](const QByteArray& from, const QByteArray& to) {
        const qsizetype third = defaults.indexOf("\"id\" : \"corriger\"");
        QByteArray bad = defaults;
        const qsizetype at = bad.indexOf(from, bad.lastIndexOf('{', third));
        return bad.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // One bad object out of eight is enough to reject the whole file; no partial list is returned.
    // Removing the "enabled" line with its comma leaves valid JSON, so that case fails for the
    // missing key alone. The invalid JSON case loses its closing bracket. The UTF-8 case hits the
    // title, because the id is in lower case and the instruction starts with "Corrige" and a
    // space.
    const Case cases[] = {
        {"enabled as text in the third object", withThirdObject("\"enabled\" : true", "\"enabled\" : \"true\"")},
        {"capital register", withThirdObject("\"registre\" : \"neutre\"", "\"registre\" : \"Soutenu\"")},
        {"missing enabled key", withThirdObject("\"enabled\" : true,\n", "")},
        {"register as number", withThirdObject("\"registre\" : \"neutre\"", "\"registre\" : 2")},
        {"not an array", R"({"id":"a","title":"A","symbol":"s","instruction":"i","asksForPrompt":false,
                            "tools":false,"enabled":true})"},
        {"array of numbers", "[1, 2]"},
        {"invalid JSON", defaults.left(defaults.size() - 1)},
        {"trailing comma", "[{\"id\":\"a\"},]"},
        {"empty file", ""},
        {"text only", "\"actions\""},
        {"invalid UTF-8", withThirdObject("Corriger", "Corr\xff\xfeger")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), c.bytes);
        // A file of zero bytes is unreadable, unlike the empty array "[]", which gives noFile.
        EXPECT_EQ(ActionStore::load(), (ActionStore::Loaded{Action::defaults(), ActionStore::Source::unreadable}));
        EXPECT_EQ(readBytes(file()), c.bytes);
    }
}

TEST_F(ActionStoreTest, AFolderInPlaceOfTheFileIsUnreadableAndSurvivesASave)
{
    // Makes a folder named actions.json. Something exists at the path, so the load reports
    // unreadable and not noFile, and the save must fail without removing the folder.
    ASSERT_TRUE(QDir().mkpath(file()));
    EXPECT_EQ(ActionStore::load().source, ActionStore::Source::unreadable);
    ActionStore::save(Action::defaults());
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

TEST_F(ActionStoreTest, EscapesWhatJsonRequiresAndReadsItBackUnchanged)
{
    struct Case {
        QString instruction;
        QByteArray written;
    };
    const Case cases[] = {
        {QStringLiteral("et/ou, https://exemple.fr/a"), R"("et\/ou, https:\/\/exemple.fr\/a")"},
        {QStringLiteral("dit \"oui\""), R"("dit \"oui\"")"},
        {QStringLiteral("C:\\dossier\\"), R"("C:\\dossier\\")"},
        {QStringLiteral("ligne\nsuite\ttab\rfin"), R"("ligne\nsuite\ttab\rfin")"},
        {QString::fromUtf16(u"\u0001\u001f\b\f\u007f"), "\"\\u0001\\u001f\\b\\f\x7f\""},
        {QString::fromUtf16(u"é … — «\u00a0» 😀"), "\"é … — «\xc2\xa0» 😀\""},
        {QStringLiteral("</script>"), R"("<\/script>")"},
        {QString(), R"("")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        const QList<Action> list = {
            {QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("s"), c.instruction, std::nullopt}};
        const QByteArray bytes = ActionStore::encode(list);
        // The newline and indentation before the key and the comma after the value pin the match
        // to the whole line, so a value with extra text around it does not pass.
        EXPECT_TRUE(bytes.contains("\n    \"instruction\" : " + c.written + ",\n")) << bytes.toStdString();
        // Parsed here without ActionStore::load(), so a mistake that encode and load had in common
        // would still show.
        EXPECT_EQ(QJsonDocument::fromJson(bytes).array().at(0).toObject().value("instruction").toString(),
                  c.instruction);

        ActionStore::save(list);
        EXPECT_EQ(ActionStore::load(), (ActionStore::Loaded{list, ActionStore::Source::file}));
    }
}

TEST_F(ActionStoreTest, AnActionWithoutRegisterIsSavedAgainWithSevenKeys)
{
    writeBytes(file(), R"([{"id":"a","title":"A","symbol":"s","instruction":"i","asksForPrompt":false,
                            "tools":false,"enabled":true}])");
    const ActionStore::Loaded loaded = ActionStore::load();
    ASSERT_EQ(loaded.source, ActionStore::Source::file);
    EXPECT_EQ(loaded.actions.at(0).registre, std::nullopt);

    // The compact input is written back in the sorted, indented layout, and the absent register is
    // not turned into a null on the way.
    ActionStore::save(loaded.actions);
    EXPECT_EQ(readBytes(file()), "[\n  {\n    \"asksForPrompt\" : false,\n    \"enabled\" : true,\n"
                                 "    \"id\" : \"a\",\n    \"instruction\" : \"i\",\n    \"symbol\" : \"s\",\n"
                                 "    \"title\" : \"A\",\n    \"tools\" : false\n  }\n]");
}

TEST_F(ActionStoreTest, AnUnencodableListLeavesThePreviousFile)
{
    ActionStore::save(Action::defaults());
    const QByteArray before = readBytes(file());

    QList<Action> list = Action::defaults();
    // U+D800 is half of a surrogate pair and has no UTF-8 form. One such title makes encode return
    // an empty array for the whole list.
    list[0].title = QString(QChar(0xd800)) + QStringLiteral("lone surrogate");
    EXPECT_TRUE(ActionStore::encode(list).isEmpty());
    // save must take the empty result as a reason not to write; writing it would replace the
    // user's actions with an empty file, which loads as unreadable.
    ActionStore::save(list);
    EXPECT_EQ(readBytes(file()), before);
    EXPECT_TRUE(QDir(supportDir()).entryList(QDir::Files | QDir::Hidden).contains("actions.json"));
    // Hidden files are listed as well, since a temporary file may start with a dot. The one entry
    // left is actions.json.
    EXPECT_EQ(QDir(supportDir()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";
}

TEST_F(ActionStoreTest, WithoutASupportFolderLoadsGiveTheDefaultsAndSavesDoNothing)
{
    writeBytes(root() + QStringLiteral("/plain-file"), "not a folder");
    // The data home now names a plain file, so no folder can be created below it, whatever rights
    // the tests run with.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root() + QStringLiteral("/plain-file")));
    ActionStore::save(Action::defaults());
    // Without a folder there is no file to judge, hence noFile rather than unreadable.
    EXPECT_EQ(ActionStore::load(), (ActionStore::Loaded{Action::defaults(), ActionStore::Source::noFile}));
    EXPECT_EQ(readBytes(root() + QStringLiteral("/plain-file")), "not a folder");
}

class PathsTest : public test::TempHome {};

TEST_F(PathsTest, FollowsXdgDataHomeAndCreatesTheFoldersAtEveryAsk)
{
    EXPECT_EQ(Paths::support(), supportDir());
    EXPECT_TRUE(QFileInfo(supportDir()).isDir());
    EXPECT_EQ(Paths::workDir(), supportDir() + QStringLiteral("/work"));

    // The folders are deleted between two calls, so the second call passes only if the folder is
    // created again and not assumed from the first.
    ASSERT_TRUE(QDir(dataHome()).removeRecursively());
    EXPECT_EQ(Paths::workDir(), supportDir() + QStringLiteral("/work"));
    EXPECT_TRUE(QFileInfo(supportDir() + QStringLiteral("/work")).isDir());

    // For the config folder the path alone is compared, not whether the folder exists.
    EXPECT_EQ(Paths::configDir(), configHome() + QStringLiteral("/Tarvane"));
}

TEST_F(PathsTest, FallsBackToTheHomeFolderWhenXdgIsUnsetOrRelative)
{
    const QByteArray home = QFile::encodeName(root() + QStringLiteral("/home"));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home);
    // The XDG base directory rules treat an empty variable as unset and tell programs to ignore
    // relative paths, so both values must lead to the folders below HOME.
    for (const char* value : {"", "relative/data"}) {
        SCOPED_TRACE(value);
        qputenv("XDG_DATA_HOME", value);
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(Paths::support(), root() + QStringLiteral("/home/.local/share/Tarvane"));
        EXPECT_EQ(Paths::configDir(), root() + QStringLiteral("/home/.config/Tarvane"));
    }
    // Truly unset, as opposed to the empty value tried in the loop.
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Paths::support(), root() + QStringLiteral("/home/.local/share/Tarvane"));
    EXPECT_TRUE(QFileInfo(Paths::support()).isDir());
    // The checks above are EXPECT, which do not return on failure, so HOME is put back even when
    // one of them fails.
    qputenv("HOME", oldHome);
}

} // namespace
} // namespace tarvane
