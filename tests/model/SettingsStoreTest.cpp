/*
 * Runs two settings stores, one in memory and one backed by a JSON file, through the same
 * interface. A parameterised suite checks the shared rules on both: stored values win over
 * defaults, types survive, and several threads may read at once. A second fixture puts bytes of
 * its own in the settings file, lets a store read or change them, then compares the outcome with
 * the file, the copies set aside beside it, the notices and the log. Both fixtures sit on a
 * temporary home that has to be set up before a store is opened.
 */
#include "model/FileSettingsStore.h"
#include "platform/sim/MemorySettingsStore.h"

#include "TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tarvane {
namespace {

using test::readBytes;
using test::writeBytes;

// The contract both stores share, run against each of them.
struct StoreKind {
    const char* name;
    // When false, reopened() returns the same store, since a new one in memory would start empty.
    bool persistent;  // a second handle sees the same values
    // Receives the test's temporary root, which the memory kind ignores.
    std::function<std::shared_ptr<SettingsStore>(const QString& folder)> open;
};

// WithParamInterface only adds GetParam(); the googletest base class that TEST_P needs comes in
// through TempHome.
class SettingsStoreContract : public test::TempHome, public ::testing::WithParamInterface<StoreKind> {
protected:
    void SetUp() override
    {
        // Comes first, because it checks that the temporary folder exists before a path below
        // root() is handed to a store.
        TempHome::SetUp();
        store_ = GetParam().open(root());
    }
    // What a later run of the program would read.
    std::shared_ptr<SettingsStore> reopened() { return GetParam().persistent ? GetParam().open(root()) : store_; }

    // Shared ownership lets reopened() return this very store for a kind that does not persist.
    std::shared_ptr<SettingsStore> store_;
};

TEST_P(SettingsStoreContract, StoredValuesWinOverDefaultsAndRemoveFallsBack)
{
    // A key neither stored nor registered reads as an invalid QVariant, which keeps it apart from
    // a stored empty string.
    EXPECT_FALSE(store_->value(QStringLiteral("registre")).isValid());
    store_->registerDefaults({{QStringLiteral("registre"), QStringLiteral("neutre")}});
    EXPECT_EQ(store_->value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));

    // The stored value only shadows the default: the remove() below must bring "neutre" back.
    store_->setValue(QStringLiteral("registre"), QStringLiteral("soutenu"));
    EXPECT_EQ(store_->value(QStringLiteral("registre")), QVariant(QStringLiteral("soutenu")));

    store_->remove(QStringLiteral("registre"));
    EXPECT_EQ(store_->value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));

    // Storing an invalid QVariant counts as a removal. A real value is stored just before it, so
    // the default can only show again if that value was dropped.
    store_->setValue(QStringLiteral("registre"), QStringLiteral("familier"));
    store_->setValue(QStringLiteral("registre"), QVariant());
    EXPECT_EQ(store_->value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));
}

TEST_P(SettingsStoreContract, ValuesKeepTheirType)
{
    struct Case {
        const char* key;
        QVariant value;
        QMetaType::Type type;
    };
    // Several cases sit close to a value of another type: true and 1, false and 0, the text "12"
    // and the number 12. The "text" case adds an accent, quotes and a newline, which must survive
    // JSON escaping and UTF-8.
    const Case cases[] = {
        {"yes", true, QMetaType::Bool},
        {"no", false, QMetaType::Bool},
        {"zero", 0, QMetaType::Int},
        {"seconds", 45, QMetaType::Int},
        {"negative", -3, QMetaType::Int},
        {"empty", QString(), QMetaType::QString},
        {"text", QStringLiteral("é/\"x\"\n"), QMetaType::QString},
        {"numeric text", QStringLiteral("12"), QMetaType::QString},
    };
    for (const Case& c : cases)
        store_->setValue(QLatin1String(c.key), c.value);
    // Opened after all the values are stored, so a file store opened here has to find them on
    // disk.
    const auto later = reopened();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        for (const auto& store : {store_, later}) {
            const QVariant read = store->value(QLatin1String(c.key));
            // The type is checked apart from the value because QVariant compares numbers across
            // types: 45 as an int equals 45 as a 64-bit integer, and the comparison below would
            // accept either.
            EXPECT_EQ(read.typeId(), c.type);
            EXPECT_EQ(read, c.value);
        }
    }
}

TEST_P(SettingsStoreContract, CanBeReadFromSeveralThreads)
{
    // Stored before the threads start, so they only run reads against reads, never against a
    // write.
    store_->setValue(QStringLiteral("n"), 7);
    std::vector<std::thread> readers;
    // The threads just count mismatches over 4 x 500 = 2000 reads, and a single assertion judges
    // the total once they are done.
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (store_->value(QStringLiteral("n")) != QVariant(7))
                    ++wrong;
        });
    // Destroying a std::thread that was not joined ends the program. Joining also makes the count
    // final before it is compared.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

const StoreKind kKinds[] = {
    {"memory", false, [](const QString&) -> std::shared_ptr<SettingsStore> {
         // Each call makes a new, empty store, which is why this kind is marked as not persistent.
         return std::make_shared<MemorySettingsStore>();
     }},
    {"file", true, [](const QString& folder) -> std::shared_ptr<SettingsStore> {
         // The same root gives the same path, so a second call opens the file that the first store
         // wrote.
         return std::make_shared<FileSettingsStore>(folder + QStringLiteral("/config/Tarvane/settings.json"));
     }},
};

// The kind's name becomes the end of the test name, as in ValuesKeepTheirType/file, so it has to
// be unique and made of characters googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Stores, SettingsStoreContract, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

class FileSettingsStoreTest : public test::TempHome {
protected:
    QString file() const { return configHome() + QStringLiteral("/Tarvane/settings.json"); }
    // Parses the file afresh at each call and goes round the store, so a value held only in memory
    // cannot pass for a written one. A missing or broken file gives an empty object.
    QJsonObject onDisk() const { return QJsonDocument::fromJson(readBytes(file())).object(); }
    QStringList setAside() const
    {
        // Returns bare names, so callers put the folder in front. A folder that does not exist
        // gives an empty list.
        return QDir(configHome() + QStringLiteral("/Tarvane"))
            .entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
    }
};

TEST_F(FileSettingsStoreTest, LivesInTheConfigFolderAndWritesOnlyStoredValues)
{
    // The standard path has to follow the XDG_CONFIG_HOME that the fixture has just set; otherwise
    // the store would work outside the temporary home.
    EXPECT_EQ(FileSettingsStore::standardPath(), file());
    FileSettingsStore store(FileSettingsStore::standardPath());
    store.registerDefaults({{QStringLiteral("model"), QStringLiteral("claude-sonnet-5")}});
    EXPECT_EQ(store.value(QStringLiteral("model")), QVariant(QStringLiteral("claude-sonnet-5")));
    EXPECT_FALSE(QFileInfo::exists(file())) << "defaults are never written";

    store.setValue(QStringLiteral("expressEnabled"), false);
    store.setValue(QStringLiteral("clickToPasteSeconds"), 8);
    store.setValue(QStringLiteral("claudePath"), QStringLiteral("/opt/claude"));
    // The whole object is compared, so the default registered for "model" would show up here if a
    // write had taken it along.
    EXPECT_EQ(onDisk(), (QJsonObject{{"expressEnabled", false}, {"clickToPasteSeconds", 8},
                                     {"claudePath", "/opt/claude"}}));

    store.remove(QStringLiteral("claudePath"));
    EXPECT_EQ(onDisk(), (QJsonObject{{"expressEnabled", false}, {"clickToPasteSeconds", 8}}));
    // Hidden entries are listed too, so that a leftover whose name starts with a dot is caught.
    EXPECT_EQ(QDir(configHome() + QStringLiteral("/Tarvane")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"settings.json"})
        << "no temporary file left behind";
}

TEST_F(FileSettingsStoreTest, ACorruptFileActsAsEmptyAndIsKeptAside)
{
    // Only a JSON object counts as settings. The cases are an object cut short, valid JSON of
    // other kinds, an empty file, and an object holding a byte that is not UTF-8.
    const QByteArray cases[] = {"{\"registre\": \"soutenu\"", "[\"registre\", \"soutenu\"]", "\"soutenu\"",
                                "42", "", "{\"a\":\xff}", "null"};
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        // Clears the copy left by the previous case, as exactly one is expected below.
        QDir(configHome()).removeRecursively();
        writeBytes(file(), bytes);

        FileSettingsStore store(file());
        store.registerDefaults({{QStringLiteral("registre"), QStringLiteral("neutre")}});
        EXPECT_EQ(store.value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));
        // The key comes from the case with the bad byte: no part of a broken object may be used.
        EXPECT_FALSE(store.value(QStringLiteral("a")).isValid());

        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        // The anchors refuse anything after the last six digits, so a lone copy must carry no
        // further suffix.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^settings\.json\.corrupt-\d{8}-\d{6}$)"))
                        .match(aside.at(0))
                        .hasMatch())
            << aside.at(0).toStdString();
        const QString asidePath = configHome() + QStringLiteral("/Tarvane/") + aside.at(0);
        EXPECT_EQ(readBytes(asidePath), bytes);

        // The first write after the move starts from an empty object: it carries over neither the
        // broken content nor the default, and must leave the copy alone.
        store.setValue(QStringLiteral("model"), QStringLiteral("claude-opus-5"));
        EXPECT_EQ(onDisk(), (QJsonObject{{"model", "claude-opus-5"}}));
        EXPECT_EQ(readBytes(asidePath), bytes);
    }
}

TEST_F(FileSettingsStoreTest, TwoCorruptFilesInARowAreBothKept)
{
    // The rounds follow each other at once, so the second copy must find a name of its own and not
    // replace the first.
    for (const QByteArray& bytes : {QByteArray("first {"), QByteArray("second [")}) {
        writeBytes(file(), bytes);
        // A temporary store that reads one key is enough: moving the file aside takes no write.
        FileSettingsStore(file()).value(QStringLiteral("x"));
    }
    QStringList kept;
    for (const QString& name : setAside())
        kept.append(QString::fromUtf8(readBytes(configHome() + QStringLiteral("/Tarvane/") + name)));
    // Which copy has which name does not matter here, so the contents are sorted before they are
    // compared.
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"first {", "second ["}));
}

TEST_F(FileSettingsStoreTest, SeesWhatAnotherProcessWroteAtTheNextRead)
{
    FileSettingsStore store(file());
    store.setValue(QStringLiteral("registre"), QStringLiteral("soutenu"));
    store.setValue(QStringLiteral("userName"), QStringLiteral("Ana"));
    // Makes the store read the file once, so the checks below fail if it goes on answering from
    // what it read then.
    ASSERT_EQ(store.value(QStringLiteral("registre")), QVariant(QStringLiteral("soutenu")));

    // Rewritten in place, same size, as an editor would.
    writeBytes(file(), R"({"registre": "familier", "userName": "Bob"})");
    EXPECT_EQ(store.value(QStringLiteral("registre")), QVariant(QStringLiteral("familier")));
    // Only "Bob" turns into "Eve", so the length stays the same and cannot reveal the change.
    writeBytes(file(), R"({"registre": "familier", "userName": "Eve"})");
    EXPECT_EQ(store.value(QStringLiteral("userName")), QVariant(QStringLiteral("Eve")));

    // Replaced atomically by another store, which this one must not undo.
    FileSettingsStore other(file());
    other.setValue(QStringLiteral("insertMode"), QStringLiteral("replace"));
    EXPECT_EQ(store.value(QStringLiteral("insertMode")), QVariant(QStringLiteral("replace")));
    // A write must build on what the file holds now: userName came from the rewrite in place and
    // insertMode from the other store, and both have to survive it.
    store.setValue(QStringLiteral("model"), QStringLiteral("claude-opus-5"));
    EXPECT_EQ(onDisk(), (QJsonObject{{"registre", "familier"}, {"userName", "Eve"}, {"insertMode", "replace"},
                                     {"model", "claude-opus-5"}}));

    // Once the file is gone its values are gone too; the store may not fall back on an earlier
    // read.
    QFile::remove(file());
    EXPECT_FALSE(store.value(QStringLiteral("model")).isValid());
}

TEST_F(FileSettingsStoreTest, KeepsValuesOfUnknownTypesWhenItRewrites)
{
    writeBytes(file(), R"({"list": [1, "a"], "nothing": null, "ratio": 1.5, "big": 12345678901, "s": "x"})");
    FileSettingsStore store(file());
    EXPECT_FALSE(store.value(QStringLiteral("nothing")).isValid());
    EXPECT_EQ(store.value(QStringLiteral("ratio")).typeId(), QMetaType::Double);
    // 12345678901 is beyond the int maximum of 2147483647, so it has to come back as a 64-bit
    // value and not cut down.
    EXPECT_EQ(store.value(QStringLiteral("big")), QVariant(qint64(12345678901)));

    // Changing one key rewrites the file, and the other members must come out as they went in,
    // even the null that value() reports as absent.
    store.setValue(QStringLiteral("s"), QStringLiteral("y"));
    EXPECT_EQ(onDisk(), (QJsonObject{{"list", QJsonArray{1, "a"}}, {"nothing", QJsonValue::Null}, {"ratio", 1.5},
                                     {"big", qint64(12345678901)}, {"s", "y"}}));
}

// A member whose name opens with U+FEFF (pasted in with its name, say) is a
// member of its own: it hides no setting, a setting written beside it is
// read back, and it is kept as it was. A mark that opens the file is no
// member's.
TEST_F(FileSettingsStoreTest, AByteOrderMarkInAMembersNameMakesAnotherMember)
{
    const QString marked = QString(QChar(0xFEFF)) + QStringLiteral("registre");
    // The bytes EF BB BF are U+FEFF in UTF-8, here inside the quotes and so part of the name.
    writeBytes(file(), "{\"\xef\xbb\xbfregistre\": \"soutenu\", \"userName\": \"Zo\xc3\xa9\"}");
    FileSettingsStore store(file());
    EXPECT_FALSE(store.value(QStringLiteral("registre")).isValid());
    EXPECT_EQ(store.value(marked), QVariant(QStringLiteral("soutenu")));
    EXPECT_EQ(store.value(QStringLiteral("userName")), QVariant(QStringLiteral("Zoé")));

    store.setValue(QStringLiteral("registre"), QStringLiteral("familier"));
    FileSettingsStore later(file());
    EXPECT_EQ(later.value(QStringLiteral("registre")), QVariant(QStringLiteral("familier")));
    EXPECT_EQ(later.value(marked), QVariant(QStringLiteral("soutenu")));
    // The pattern has only the closing quote, so it matches the plain name and the marked one: 2
    // means both members are in the file.
    EXPECT_EQ(readBytes(file()).count("registre\""), 2) << readBytes(file()).toStdString();

    // Here the mark stands before the brace. It is skipped, the object is read as usual and
    // nothing is set aside.
    writeBytes(file(), "\xef\xbb\xbf{\"registre\": \"soutenu\"}");
    EXPECT_EQ(FileSettingsStore(file()).value(QStringLiteral("registre")), QVariant(QStringLiteral("soutenu")));
    EXPECT_TRUE(setAside().isEmpty());
}

// The store's messages in the log, without the lines of the file reader.
QStringList storeLines(const QStringList& messages)
{
    return messages.filter(QRegularExpression(QStringLiteral("^réglages : ")));
}

TEST_F(FileSettingsStoreTest, AFileThatCannotBeOpenedIsLeftAsItIsToldOnceAndNeverWrittenOver)
{
    const struct {
        const char* name;
        // A FIFO comes with its watcher, which lets a reader that waits on it go.
        std::function<std::unique_ptr<test::FifoWatch>(const QString& path)> make;
        // The reason expected between brackets in the log line.
        QString why;
    } cases[] = {
        {"no permission", [](const QString& path) {
             writeBytes(path, R"({"registre": "soutenu"})");
             // An empty set is mode 000, which shuts out the owner as well. It comes after the
             // write, which needs the file open.
             QFile::setPermissions(path, QFileDevice::Permissions());
             return nullptr;
         },
         QStringLiteral("Permission denied")},
        {"a folder", [](const QString& path) {
             QDir().mkpath(path);
             return nullptr;
         },
         QStringLiteral("pas un fichier ordinaire")},
        {"a FIFO", [](const QString& path) { return std::make_unique<test::FifoWatch>(path); },
         QStringLiteral("pas un fichier ordinaire")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(configHome()).removeRecursively();
        QDir().mkpath(QFileInfo(file()).absolutePath());
        const std::unique_ptr<test::FifoWatch> fifo = c.make(file());
        const QFileInfo before(file());
        // Exactly one store line is expected per case, so those of the previous case have to go.
        QFile::remove(supportDir() + QStringLiteral("/debug.log"));

        QStringList first, later;
        // As a user's program, which root's tests are not.
        test::withoutPermissionOverride([&] {
            // The store is made and used inside the lambda, because only the thread that runs it
            // has given up the override.
            FileSettingsStore store(file());
            store.registerDefaults({{QStringLiteral("registre"), QStringLiteral("neutre")}});
            EXPECT_EQ(store.value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));
            store.setValue(QStringLiteral("model"), QStringLiteral("claude-opus-5"));
            EXPECT_EQ(store.value(QStringLiteral("model")), QVariant(QStringLiteral("claude-opus-5")))
                << "the change holds for the run";
            // Taken before the second read and write, so that "later" shows only what those add.
            first = store.takeNotices();
            store.value(QStringLiteral("registre"));
            store.setValue(QStringLiteral("model"), QStringLiteral("claude-sonnet-5"));
            later = store.takeNotices();
        });

        if (fifo) {
            // The store must tell from the kind of file that it is not a regular one, since
            // opening a FIFO for reading can block until a writer comes.
            EXPECT_FALSE(fifo->wasOpened());
        }
        EXPECT_EQ(setAside(), QStringList()) << "a file merely not opened is never moved";
        const QFileInfo after(file());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_EQ(after.permissions(), before.permissions());
        if (before.isFile() && !before.isSymLink() && c.why.startsWith(u'P'))
            EXPECT_EQ(readBytes(file()), QByteArray(R"({"registre": "soutenu"})")) << "written over";
        // The notice gives just the file name, while the log line below has the full path and the
        // reason.
        EXPECT_EQ(first, QStringList{QStringLiteral("settings.json illisible : réglages par défaut, rien ne sera enregistré")});
        EXPECT_EQ(later, QStringList()) << "told once";
        EXPECT_EQ(storeLines(logMessages()),
                  QStringList{QStringLiteral("réglages : impossible de lire ") + file() + QStringLiteral(" (") + c.why
                              + QStringLiteral(") ; laissé tel quel, réglages par défaut, aucun changement ne sera "
                                               "enregistré")});
    }
}

TEST_F(FileSettingsStoreTest, AFileThatIsNoObjectIsLookedAtAgainBeforeItIsMovedAside)
{
    const QByteArray full = R"({"registre": "soutenu", "userName": "Ana"})";
    const struct {
        const char* name;
        QByteArray first;
        // What the file holds after each pause, in turn; nothing: left as it is.
        std::vector<QByteArray> then;
        // How many times the store is expected to pause before it settles on a result.
        int pauses;
        bool setAside;
    } cases[] = {
        {"an editor saving in place, half-way", R"({"registre": "sou)", {full}, 1, false},
        {"an editor that emptied it first", "", {full}, 1, false},
        {"broken, and left so", R"({"registre": "sou)", {}, 1, true},
        {"still changing at every look", "{", {"{\"", "{\"r"}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(configHome()).removeRecursively();
        QFile::remove(supportDir() + QStringLiteral("/debug.log"));
        writeBytes(file(), c.first);

        FileSettingsStore store(file());
        int pauses = 0;
        // The store calls this between two looks at the file, and the test uses that moment to
        // play the other program writing to it.
        store.setPause([&] {
            if (pauses < int(c.then.size()))
                writeBytes(file(), c.then[std::size_t(pauses)]);
            ++pauses;
        });
        const QVariant registre = store.value(QStringLiteral("registre"));
        // One pause is enough if the second look finds an object or the same bytes again. A file
        // that changed but is still broken gets one more: "{" becomes {" after the first pause and
        // {"r after the second, and is then moved aside although it was still changing.
        EXPECT_EQ(pauses, c.pauses);
        const QStringList notices = store.takeNotices();
        if (!c.setAside) {
            // A file that turned out whole at the second look leaves no trace: no copy, no notice
            // and no log line.
            EXPECT_EQ(registre, QVariant(QStringLiteral("soutenu")));
            EXPECT_EQ(store.value(QStringLiteral("userName")), QVariant(QStringLiteral("Ana")));
            EXPECT_EQ(setAside(), QStringList());
            EXPECT_EQ(readBytes(file()), full);
            EXPECT_EQ(notices, QStringList());
            EXPECT_EQ(storeLines(logMessages()), QStringList());
            continue;
        }
        // No default is registered in this test, so a lost value reads as invalid.
        EXPECT_FALSE(registre.isValid());
        ASSERT_EQ(setAside().size(), 1);
        const QString copy = configHome() + QStringLiteral("/Tarvane/") + setAside().at(0);
        // The copy holds what the last look saw: the first bytes if nothing was written since,
        // otherwise the last entry of "then".
        EXPECT_EQ(readBytes(copy), c.then.empty() ? c.first : c.then.back());
        EXPECT_EQ(notices, QStringList{QStringLiteral("settings.json illisible, mis de côté sous ") + setAside().at(0)});
        const QStringList lines = storeLines(logMessages());
        ASSERT_EQ(lines.size(), 1);
        // Only the start and the end of the line are compared, which leaves the details of the
        // JSON error between them free.
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("réglages : ") + file() + QStringLiteral(" illisible (JSON invalide")))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("), mis de côté sous ") + copy + QStringLiteral(" ; réglages par défaut")))
            << lines[0].toStdString();

        // Writing after the move must work without a second notice or log line.
        store.setValue(QStringLiteral("model"), QStringLiteral("claude-opus-5"));
        EXPECT_EQ(store.takeNotices(), QStringList()) << "told once";
        EXPECT_EQ(storeLines(logMessages()).size(), 1);
    }
}

} // namespace
} // namespace tarvane
