/*
 * Checks how settings are read: which stored values each Prefs getter accepts and what it answers
 * otherwise. Prefs reads through one process-wide store, so a test installs its store with
 * useStore before registering defaults or calling a getter. The main table runs through a memory
 * store and through a settings file, which also shows that value types survive JSON. Further tests
 * cover registered defaults, the shortcut's dependence on the keyboard layout, the list of models,
 * and the account name that serves as the default user name.
 */
#include "model/Account.h"
#include "model/FileSettingsStore.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimKeyboardLayout.h"

#include "TestHome.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <limits>

namespace tarvane {
namespace {

using test::readBytes;

QString text(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// One getter read as text, so that one table covers every type.
struct Getter {
    const char* key;
    // Called anew for every case, so it reads whichever store is installed at that moment.
    std::function<QString()> read;
};

// Built on first use and kept until the program ends, so the reference stays valid for every
// getter call.
const SimKeyboardLayout& us()
{
    static const SimKeyboardLayout layout = SimKeyboardLayout::us();
    return layout;
}

const Getter kRegistre{"registre", [] { return rawValue(Prefs::registre()); }};
const Getter kExpressRegistre{"expressRegistre", [] { return rawValue(Prefs::expressRegistre()); }};
const Getter kInsertMode{"insertMode", [] { return rawValue(Prefs::insertMode()); }};
const Getter kExpressEnabled{"expressEnabled", [] { return text(Prefs::expressEnabled()); }};
const Getter kExpressAutoInsert{"expressAutoInsert", [] { return text(Prefs::expressAutoInsert()); }};
const Getter kSeconds{"clickToPasteSeconds", [] { return QString::number(Prefs::clickToPasteSeconds()); }};
const Getter kModel{"model", [] { return Prefs::model(); }};
const Getter kAgentModel{"agentModel", [] { return Prefs::agentModel(); }};
const Getter kUserName{"userName", [] { return Prefs::userName(); }};
const Getter kExpressActionID{"expressActionID", [] { return Prefs::expressActionID(); }};
const Getter kForceClipboard{"forceClipboardCapture", [] { return text(Prefs::forceClipboardCapture()); }};
const Getter kClaudePath{"claudePath", [] { return Prefs::claudePath(); }};
const Getter kShortcut{"shortcut", [] { return Prefs::shortcut(us()).storageValue(); }};

struct GetterCase {
    // A reference, which is sound because the getters above are constants that last as long as the
    // program.
    const Getter& getter;
    QVariant stored;  // invalid: absent
    QString expected;
};

// The stored type decides as much as the value. The Boolean getters take 0 and 1 as false and
// true, but texts such as "NO", "false" or "YES" give the default. The seconds take whole numbers
// only, unclamped, so -2 comes back as -2, while "8", true and 2.5 give 5.
std::vector<GetterCase> getterCases()
{
    const QVariant absent;
    // The name depends on the machine running the tests, so the expected value is looked up, not
    // written out.
    const QString account = Account::fullName();
    // Some rows are easy to misread. An empty user name is a valid choice and does not bring back
    // the account name. One more than the largest int, 2147483648 with a 32-bit int, gives 5 and
    // does not wrap round. The shortcut "1:0" has the form of a pair, yet is refused like "pomme".
    return {
        {kRegistre, absent, "neutre"},
        {kRegistre, "familier", "familier"},
        {kRegistre, "soutenu", "soutenu"},
        {kRegistre, "neutre", "neutre"},
        {kRegistre, "Soutenu", "neutre"},
        {kRegistre, 1, "neutre"},
        {kExpressRegistre, absent, "familier"},
        {kExpressRegistre, "soutenu", "soutenu"},
        {kExpressRegistre, "neutre", "neutre"},
        {kExpressRegistre, "Neutre", "familier"},
        {kExpressRegistre, true, "familier"},
        {kInsertMode, absent, "append"},
        {kInsertMode, "replace", "replace"},
        {kInsertMode, "remplacer", "append"},
        {kInsertMode, "Replace", "append"},
        {kExpressEnabled, absent, "true"},
        {kExpressEnabled, false, "false"},
        {kExpressEnabled, true, "true"},
        {kExpressEnabled, 0, "false"},
        {kExpressEnabled, 1, "true"},
        {kExpressEnabled, "NO", "true"},
        {kExpressEnabled, "false", "true"},
        {kExpressAutoInsert, absent, "true"},
        {kExpressAutoInsert, false, "false"},
        {kExpressAutoInsert, 0, "false"},
        {kExpressAutoInsert, "0", "true"},
        {kSeconds, absent, "5"},
        {kSeconds, 0, "0"},
        {kSeconds, 12, "12"},
        {kSeconds, 45, "45"},
        {kSeconds, -2, "-2"},
        {kSeconds, "8", "5"},
        {kSeconds, true, "5"},
        {kSeconds, 2.5, "5"},
        {kSeconds, qint64(std::numeric_limits<int>::max()) + 1, "5"},
        {kModel, absent, "claude-sonnet-5"},
        {kModel, "claude-opus-5", "claude-opus-5"},
        {kModel, 5, "claude-sonnet-5"},
        {kAgentModel, absent, "claude-sonnet-5"},
        {kAgentModel, "claude-haiku-4-5-20251001", "claude-haiku-4-5-20251001"},
        {kUserName, absent, account},
        {kUserName, "", ""},
        {kUserName, "Jeanne Dupont", "Jeanne Dupont"},
        {kUserName, false, account},
        {kExpressActionID, absent, "repondre"},
        {kExpressActionID, "libre", "libre"},
        {kForceClipboard, absent, "false"},
        {kForceClipboard, true, "true"},
        {kForceClipboard, 1, "true"},
        {kForceClipboard, "YES", "false"},
        {kClaudePath, absent, ""},
        {kClaudePath, "/opt/bin/claude", "/opt/bin/claude"},
        {kClaudePath, 3, ""},
        {kShortcut, absent, "0:2304"},
        {kShortcut, "12:2304", "12:2304"},
        {kShortcut, "49:4352", "49:4352"},
        {kShortcut, "pomme", "0:2304"},
        {kShortcut, "1:0", "0:2304"},
        {kShortcut, 12, "0:2304"},
    };
}

class PrefsTest : public test::TempHome {
protected:
    // The store is shared by the whole process, so it is let go here, before the base class tears
    // down its part. Otherwise the next test would begin with this one's values.
    void TearDown() override
    {
        Prefs::useStore(nullptr);
        TempHome::TearDown();
    }
};

// Each stored value read back by its getter, from memory and through a file
// written by the store and read by a fresh one.
TEST_F(PrefsTest, GettersFallBackOnAbsentMistypedAndInvalidValues)
{
    const QString path = configHome() + QStringLiteral("/Tarvane/settings.json");
    for (const GetterCase& c : getterCases()) {
        // The type name is part of the trace because 0 and "0" look the same as text but are
        // expected to read differently.
        SCOPED_TRACE(std::string(c.getter.key) + " = " + c.stored.toString().toStdString() + " ("
                     + (c.stored.isValid() ? c.stored.typeName() : "absent") + ")");
        auto memory = std::make_shared<MemorySettingsStore>();
        // An absent value is not stored at all; storing an invalid QVariant would be a different
        // case.
        if (c.stored.isValid())
            memory->setValue(QLatin1String(c.getter.key), c.stored);
        Prefs::useStore(memory);
        EXPECT_EQ(c.getter.read(), c.expected) << "memory";

        // Clears what the previous case wrote; otherwise an absent value would find the old
        // settings there.
        QFile::remove(path);
        // This store exists for one statement only. The getter then reads through another object,
        // so the value must really have gone through the file with its type intact.
        if (c.stored.isValid())
            FileSettingsStore(path).setValue(QLatin1String(c.getter.key), c.stored);
        Prefs::useStore(std::make_shared<FileSettingsStore>(path));
        EXPECT_EQ(c.getter.read(), c.expected) << "file";
    }
}

TEST_F(PrefsTest, RegisteredDefaultsAnswerBeforeTheFallbacks)
{
    auto store = std::make_shared<MemorySettingsStore>();
    Prefs::useStore(store);
    // Must follow useStore, as the defaults go to the store installed at that time.
    Prefs::registerDefaults(us());
    // Registered defaults are kept apart from stored values: stored() stays empty while value()
    // below answers with them.
    EXPECT_EQ(store->stored(), QVariantMap()) << "registering stores nothing";

    const QString account = Account::fullName();
    EXPECT_EQ(store->value(QStringLiteral("shortcut")), QVariant(QStringLiteral("0:2304")));
    EXPECT_EQ(store->value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));
    EXPECT_EQ(store->value(QStringLiteral("model")), QVariant(QStringLiteral("claude-sonnet-5")));
    EXPECT_EQ(store->value(QStringLiteral("agentModel")), QVariant(QStringLiteral("claude-sonnet-5")));
    EXPECT_EQ(store->value(QStringLiteral("insertMode")), QVariant(QStringLiteral("append")));
    EXPECT_EQ(store->value(QStringLiteral("userName")), QVariant(account));
    // These keys get no registered default, so the store has nothing for them and the answer for
    // an absent value comes from the getters themselves.
    for (const char* unregistered : {"expressEnabled", "expressActionID", "expressRegistre", "expressAutoInsert",
                                     "clickToPasteSeconds", "forceClipboardCapture", "claudePath"})
        EXPECT_FALSE(store->value(QLatin1String(unregistered)).isValid()) << unregistered;

    // A stored value that is invalid still beats the registered default.
    store->setValue(QStringLiteral("registre"), QStringLiteral("Soutenu"));
    EXPECT_EQ(Prefs::registre(), Registre::neutre);
    store->setValue(QStringLiteral("registre"), QStringLiteral("familier"));
    EXPECT_EQ(Prefs::registre(), Registre::familier);
    EXPECT_EQ(Prefs::expressRegistre(), Registre::familier);
    // A null string still counts as stored, so the registered account name does not come back.
    store->setValue(QStringLiteral("userName"), QString());
    EXPECT_EQ(Prefs::userName(), QString());
}

TEST_F(PrefsTest, TheShortcutDefaultFollowsTheLayout)
{
    struct Case {
        const char* name;
        SimKeyboardLayout layout;
        const char* expected;
    };
    // A layout whose single key types b, to try the case in which no key gives a.
    SimKeyboardLayout onlyB({{11, QStringLiteral("b")}});
    // The number before the colon follows the key that types a: 0 on the US layout, 12 on AZERTY.
    // Without such a key, 0 is used.
    const Case cases[] = {
        {"US", SimKeyboardLayout::us(), "0:2304"},
        {"AZERTY", SimKeyboardLayout::azerty(), "12:2304"},
        {"no key types a", onlyB, "0:2304"},
        {"no layout", SimKeyboardLayout::none(), "0:2304"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each layout, so that no default registered for the previous one is left
        // in it.
        Prefs::useStore(std::make_shared<MemorySettingsStore>());
        Prefs::registerDefaults(c.layout);
        // Asks the store first and the getter second: the registered default and the shortcut
        // handed to callers must agree.
        EXPECT_EQ(Prefs::d().value(QStringLiteral("shortcut")), QVariant(QString::fromLatin1(c.expected)));
        EXPECT_EQ(Prefs::shortcut(c.layout).storageValue(), QString::fromLatin1(c.expected));
    }
}

TEST_F(PrefsTest, TheProcessStoreIsTheSettingsFileOpenedOnFirstUse)
{
    // With no store installed, Prefs opens the settings file at its next use, so this must come
    // before registerDefaults for the path below to apply.
    Prefs::useStore(nullptr);
    Prefs::registerDefaults(SimKeyboardLayout::azerty());
    const QString path = configHome() + QStringLiteral("/Tarvane/settings.json");
    EXPECT_FALSE(QFileInfo::exists(path)) << "defaults stay in memory";

    Prefs::d().setValue(QStringLiteral("clickToPasteSeconds"), 3);
    // The file holds the one value that was set and none of the registered defaults. It is read
    // straight after setValue, without any separate saving step.
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(path)).object(), (QJsonObject{{"clickToPasteSeconds", 3}}));
    EXPECT_EQ(Prefs::clickToPasteSeconds(), 3);
    // Nothing is stored for the shortcut, so the answer is the AZERTY default, 12, and not the 0
    // of the US layout.
    EXPECT_EQ(Prefs::shortcut(SimKeyboardLayout::azerty()).storageValue(), QStringLiteral("12:2304"));
}

TEST_F(PrefsTest, ModelsAreOfferedInOrder)
{
    // The order counts in this comparison. The first id is also the one the model getters fall
    // back on, so a change of default concerns both this list and the table above.
    const QList<Prefs::Model> expected = {
        {"claude-sonnet-5", "Sonnet 5 — rapide"},
        {"claude-opus-5", "Opus 5 — le plus fin"},
        {"claude-haiku-4-5-20251001", "Haiku 4.5 — le plus rapide"},
    };
    EXPECT_EQ(Prefs::models(), expected);
}

TEST(Account, FullNameIsTheFirstPartOfTheGecosFieldElseTheLogin)
{
    struct Case {
        const char* gecos;
        const char* expected;
    };
    // The name is the text before the first comma, with outer spaces removed: "  Anne  ,,," gives
    // "Anne". If nothing is left, as with ",,," or spaces alone, the login takes its place.
    const Case cases[] = {
        {"Jeanne Dupont,Bureau 12,0102030405,", "Jeanne Dupont"},
        {"Élise Noël", "Élise Noël"},
        {"  Anne  ,,,", "Anne"},
        {",,,", "jdupont"},
        {"", "jdupont"},
        {"   ", "jdupont"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Account::fullNameFrom(QString::fromUtf8(c.gecos), QStringLiteral("jdupont")),
                  QString::fromUtf8(c.expected))
            << c.gecos;
    // The real account differs from machine to machine, so all that can be required is a name that
    // isn't empty.
    EXPECT_FALSE(Account::fullName().isEmpty());
}

} // namespace
} // namespace tarvane
