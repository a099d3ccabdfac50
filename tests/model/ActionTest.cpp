/*
 * Pins down the text and JSON forms of the action model. The enum tests convert raw strings to
 * values and back, accepting exact spellings only. The Action tests send objects through toJson
 * and fromJson, then feed fromJson altered copies of one complete JSON object to show what it
 * tolerates and what makes it return nothing. Every table-driven loop names its case with
 * SCOPED_TRACE, so a failure tells which row broke.
 */
#include "model/Action.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace tarvane {
namespace {

// Malformed text gives an empty object here, not an error, because fromJson then returns a null
// document. A typo in a literal therefore shows up only in the checks that follow.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Holds every required key and leaves out "registre", the one optional key, so tests can add a
// register or remove a required key from a valid start.
const char* const kComplete = R"({"id":"x","title":"T","symbol":"globe","instruction":"I",
    "asksForPrompt":false,"tools":true,"enabled":true})";

TEST(Registre, ConvertsOnlyTheExactRawValues)
{
    struct Case {
        const char* text;
        std::optional<Registre> expected;
    };
    // The rejected rows are near misses: other capitals, a space before or after, the empty string
    // and an unknown word. Trimming or ignoring case in the conversion would make them fail.
    const Case cases[] = {
        {"familier", Registre::familier}, {"soutenu", Registre::soutenu}, {"neutre", Registre::neutre},
        {"Soutenu", std::nullopt},        {"NEUTRE", std::nullopt},       {" neutre", std::nullopt},
        {"neutre ", std::nullopt},        {"", std::nullopt},             {"formel", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(registreFromRaw(QString::fromUtf8(c.text)), c.expected);
        // Only accepted rows are converted back; dereferencing an empty optional would be
        // undefined.
        if (c.expected) {
            EXPECT_EQ(rawValue(*c.expected), QString::fromUtf8(c.text));
        }
    }
}

TEST(Registre, AllCasesInDeclarationOrderAndDistinctHashes)
{
    // The parentheses around the list keep the macro from taking its commas as argument
    // separators. The order is part of the check, since QList compares element by element.
    EXPECT_EQ(allRegistres(), (QList<Registre>{Registre::familier, Registre::soutenu, Registre::neutre}));
    const QSet<Registre> set(allRegistres().begin(), allRegistres().end());
    EXPECT_EQ(set.size(), 3);
}

TEST(InsertMode, ConvertsOnlyTheExactRawValues)
{
    struct Case {
        const char* text;
        std::optional<InsertMode> expected;
    };
    const Case cases[] = {
        {"replace", InsertMode::replace}, {"append", InsertMode::append}, {"Replace", std::nullopt},
        {"remplacer", std::nullopt},      {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(insertModeFromRaw(QString::fromUtf8(c.text)), c.expected);
        if (c.expected) {
            EXPECT_EQ(rawValue(*c.expected), QString::fromUtf8(c.text));
        }
    }
    EXPECT_EQ(allInsertModes(), (QList<InsertMode>{InsertMode::replace, InsertMode::append}));
}

TEST(Action, EqualityComparesEveryField)
{
    // The base action must have a register other than soutenu. Without one, setting nullopt would
    // change nothing; with soutenu, the next change would do nothing, and EXPECT_NE would fail for
    // either.
    const Action base = Action::defaults().at(2);
    // One change per entry. The register has two, so that both a missing and a different register
    // must count as unequal. A new field in Action needs its own entry here.
    const std::vector<std::function<void(Action&)>> changes = {
        [](Action& a) { a.id += QLatin1Char('x'); },
        [](Action& a) { a.title += QLatin1Char('x'); },
        [](Action& a) { a.symbol += QLatin1Char('x'); },
        [](Action& a) { a.instruction += QLatin1Char('x'); },
        [](Action& a) { a.registre = std::nullopt; },
        [](Action& a) { a.registre = Registre::soutenu; },
        [](Action& a) { a.asksForPrompt = !a.asksForPrompt; },
        [](Action& a) { a.tools = !a.tools; },
        [](Action& a) { a.enabled = !a.enabled; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh copy each time keeps changes from piling up, so a difference can come only from
        // the field just altered.
        Action changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base);
    }
}

TEST(Action, WritesSevenKeysWithoutRegisterAndEightWithOne)
{
    // Four different strings, so that a text read back into the wrong field breaks the equality
    // below.
    Action action{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                  std::nullopt, true, false, false};
    QJsonObject object = action.toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list, whatever order toJson
    // inserts them in.
    EXPECT_EQ(object.keys(), (QStringList{"asksForPrompt", "enabled", "id", "instruction", "symbol", "title",
                                          "tools"}));
    EXPECT_FALSE(object.contains(QStringLiteral("registre")));
    // An empty optional never equals an Action, so this one comparison also proves that reading
    // succeeded.
    EXPECT_EQ(Action::fromJson(object), action);

    for (Registre registre : allRegistres()) {
        action.registre = registre;
        object = action.toJson();
        EXPECT_EQ(object.size(), 8);
        EXPECT_EQ(object.value(QStringLiteral("registre")).toString(), rawValue(registre));
        EXPECT_EQ(Action::fromJson(object), action);
    }
}

TEST(Action, DefaultsRoundTripThroughJson)
{
    for (const Action& action : Action::defaults()) {
        SCOPED_TRACE(action.id.toStdString());
        EXPECT_EQ(Action::fromJson(action.toJson()), action);
    }
}

TEST(Action, ReadsTheRegisterAndIgnoresUnknownKeys)
{
    struct Case {
        const char* name;
        const char* extra;  // key-value pairs added to a complete object
        std::optional<Registre> registre;
    };
    // A null register reads as no register, just like an absent one, while an empty string is
    // refused in the next test.
    const Case cases[] = {
        {"absent", "", std::nullopt},
        {"null", R"("registre":null)", std::nullopt},
        {"soutenu", R"("registre":"soutenu")", Registre::soutenu},
        {"familier", R"("registre":"familier")", Registre::familier},
        {"unknown key", R"("couleur":"bleu","registre":"neutre")", Registre::neutre},
        {"unknown object", R"("plus":{"a":[1,2]})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = parse(kComplete);
        // Braces turn the pairs into an object of their own: an empty extra becomes {} and adds
        // nothing. The temporary string lives until the end of the statement, so its c_str() is
        // still valid inside parse.
        const QJsonObject extra = parse((std::string("{") + c.extra + "}").c_str());
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        const auto action = Action::fromJson(object);
        // Stops the test here on failure, as the lines below dereference the optional.
        ASSERT_TRUE(action);
        EXPECT_EQ(action->registre, c.registre);
        EXPECT_EQ(action->id, QStringLiteral("x"));
        EXPECT_EQ(action->symbol, QStringLiteral("globe"));
        EXPECT_TRUE(action->tools);
        EXPECT_FALSE(action->asksForPrompt);
    }
}

TEST(Action, RejectsMissingKeysWrongTypesAndUnknownRegisters)
{
    struct Case {
        const char* name;
        const char* key;
        QJsonValue value;  // Undefined removes the key
    };
    // First each required key is taken away in turn, then values of the wrong type are put in: 1
    // is no Boolean and 7 is no id. A register that is present but unknown rejects the whole
    // action and is not read as absent.
    const Case cases[] = {
        {"no id", "id", QJsonValue::Undefined},
        {"no title", "title", QJsonValue::Undefined},
        {"no symbol", "symbol", QJsonValue::Undefined},
        {"no instruction", "instruction", QJsonValue::Undefined},
        {"no asksForPrompt", "asksForPrompt", QJsonValue::Undefined},
        {"no tools", "tools", QJsonValue::Undefined},
        {"no enabled", "enabled", QJsonValue::Undefined},
        {"enabled as text", "enabled", QStringLiteral("true")},
        {"enabled as number", "enabled", 1},
        {"tools null", "tools", QJsonValue::Null},
        {"id as number", "id", 7},
        {"title null", "title", QJsonValue::Null},
        {"instruction as array", "instruction", QJsonArray{QStringLiteral("a")}},
        {"capital register", "registre", QStringLiteral("Soutenu")},
        {"unknown register", "registre", QStringLiteral("formel")},
        {"empty register", "registre", QString()},
        {"register as number", "registre", 1},
        {"register as Boolean", "registre", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = parse(kComplete);
        // The untouched object must be readable first; only then does the refusal below come from
        // the single change.
        ASSERT_TRUE(Action::fromJson(object));
        // Undefined means the key is missing, whereas Null stays in the object as a value and
        // tests another path.
        if (c.value.isUndefined())
            object.remove(QLatin1String(c.key));
        else
            object.insert(QLatin1String(c.key), c.value);
        EXPECT_FALSE(Action::fromJson(object));
    }
}

} // namespace
} // namespace tarvane
