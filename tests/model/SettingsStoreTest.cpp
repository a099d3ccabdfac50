#include "model/FileSettingsStore.h"
#include "platform/sim/MemorySettingsStore.h"

#include "TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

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
    bool persistent;  // a second handle sees the same values
    std::function<std::shared_ptr<SettingsStore>(const QString& folder)> open;
};

class SettingsStoreContract : public test::TempHome, public ::testing::WithParamInterface<StoreKind> {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        store_ = GetParam().open(root());
    }
    // What a later run of the program would read.
    std::shared_ptr<SettingsStore> reopened() { return GetParam().persistent ? GetParam().open(root()) : store_; }

    std::shared_ptr<SettingsStore> store_;
};

TEST_P(SettingsStoreContract, StoredValuesWinOverDefaultsAndRemoveFallsBack)
{
    EXPECT_FALSE(store_->value(QStringLiteral("registre")).isValid());
    store_->registerDefaults({{QStringLiteral("registre"), QStringLiteral("neutre")}});
    EXPECT_EQ(store_->value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));

    store_->setValue(QStringLiteral("registre"), QStringLiteral("soutenu"));
    EXPECT_EQ(store_->value(QStringLiteral("registre")), QVariant(QStringLiteral("soutenu")));

    store_->remove(QStringLiteral("registre"));
    EXPECT_EQ(store_->value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));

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
    const auto later = reopened();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        for (const auto& store : {store_, later}) {
            const QVariant read = store->value(QLatin1String(c.key));
            EXPECT_EQ(read.typeId(), c.type);
            EXPECT_EQ(read, c.value);
        }
    }
}

TEST_P(SettingsStoreContract, CanBeReadFromSeveralThreads)
{
    store_->setValue(QStringLiteral("n"), 7);
    std::vector<std::thread> readers;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (store_->value(QStringLiteral("n")) != QVariant(7))
                    ++wrong;
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

const StoreKind kKinds[] = {
    {"memory", false, [](const QString&) -> std::shared_ptr<SettingsStore> {
         return std::make_shared<MemorySettingsStore>();
     }},
    {"file", true, [](const QString& folder) -> std::shared_ptr<SettingsStore> {
         return std::make_shared<FileSettingsStore>(folder + QStringLiteral("/config/Tarvane/settings.json"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Stores, SettingsStoreContract, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

class FileSettingsStoreTest : public test::TempHome {
protected:
    QString file() const { return configHome() + QStringLiteral("/Tarvane/settings.json"); }
    QJsonObject onDisk() const { return QJsonDocument::fromJson(readBytes(file())).object(); }
    QStringList setAside() const
    {
        return QDir(configHome() + QStringLiteral("/Tarvane"))
            .entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
    }
};

TEST_F(FileSettingsStoreTest, LivesInTheConfigFolderAndWritesOnlyStoredValues)
{
    EXPECT_EQ(FileSettingsStore::standardPath(), file());
    FileSettingsStore store(FileSettingsStore::standardPath());
    store.registerDefaults({{QStringLiteral("model"), QStringLiteral("claude-sonnet-5")}});
    EXPECT_EQ(store.value(QStringLiteral("model")), QVariant(QStringLiteral("claude-sonnet-5")));
    EXPECT_FALSE(QFileInfo::exists(file())) << "defaults are never written";

    store.setValue(QStringLiteral("expressEnabled"), false);
    store.setValue(QStringLiteral("clickToPasteSeconds"), 8);
    store.setValue(QStringLiteral("claudePath"), QStringLiteral("/opt/claude"));
    EXPECT_EQ(onDisk(), (QJsonObject{{"expressEnabled", false}, {"clickToPasteSeconds", 8},
                                     {"claudePath", "/opt/claude"}}));

    store.remove(QStringLiteral("claudePath"));
    EXPECT_EQ(onDisk(), (QJsonObject{{"expressEnabled", false}, {"clickToPasteSeconds", 8}}));
    EXPECT_EQ(QDir(configHome() + QStringLiteral("/Tarvane")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"settings.json"})
        << "no temporary file left behind";
}

TEST_F(FileSettingsStoreTest, ACorruptFileActsAsEmptyAndIsKeptAside)
{
    const QByteArray cases[] = {"{\"registre\": \"soutenu\"", "[\"registre\", \"soutenu\"]", "\"soutenu\"",
                                "42", "", "{\"a\":\xff}", "null"};
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        QDir(configHome()).removeRecursively();
        writeBytes(file(), bytes);

        FileSettingsStore store(file());
        store.registerDefaults({{QStringLiteral("registre"), QStringLiteral("neutre")}});
        EXPECT_EQ(store.value(QStringLiteral("registre")), QVariant(QStringLiteral("neutre")));
        EXPECT_FALSE(store.value(QStringLiteral("a")).isValid());

        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^settings\.json\.corrupt-\d{8}-\d{6}$)"))
                        .match(aside.at(0))
                        .hasMatch())
            << aside.at(0).toStdString();
        const QString asidePath = configHome() + QStringLiteral("/Tarvane/") + aside.at(0);
        EXPECT_EQ(readBytes(asidePath), bytes);

        store.setValue(QStringLiteral("model"), QStringLiteral("claude-opus-5"));
        EXPECT_EQ(onDisk(), (QJsonObject{{"model", "claude-opus-5"}}));
        EXPECT_EQ(readBytes(asidePath), bytes);
    }
}

TEST_F(FileSettingsStoreTest, TwoCorruptFilesInARowAreBothKept)
{
    for (const QByteArray& bytes : {QByteArray("first {"), QByteArray("second [")}) {
        writeBytes(file(), bytes);
        FileSettingsStore(file()).value(QStringLiteral("x"));
    }
    QStringList kept;
    for (const QString& name : setAside())
        kept.append(QString::fromUtf8(readBytes(configHome() + QStringLiteral("/Tarvane/") + name)));
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"first {", "second ["}));
}

TEST_F(FileSettingsStoreTest, SeesWhatAnotherProcessWroteAtTheNextRead)
{
    FileSettingsStore store(file());
    store.setValue(QStringLiteral("registre"), QStringLiteral("soutenu"));
    store.setValue(QStringLiteral("userName"), QStringLiteral("Ana"));
    ASSERT_EQ(store.value(QStringLiteral("registre")), QVariant(QStringLiteral("soutenu")));

    // Rewritten in place, same size, as an editor would.
    writeBytes(file(), R"({"registre": "familier", "userName": "Bob"})");
    EXPECT_EQ(store.value(QStringLiteral("registre")), QVariant(QStringLiteral("familier")));
    writeBytes(file(), R"({"registre": "familier", "userName": "Eve"})");
    EXPECT_EQ(store.value(QStringLiteral("userName")), QVariant(QStringLiteral("Eve")));

    // Replaced atomically by another store, which this one must not undo.
    FileSettingsStore other(file());
    other.setValue(QStringLiteral("insertMode"), QStringLiteral("replace"));
    EXPECT_EQ(store.value(QStringLiteral("insertMode")), QVariant(QStringLiteral("replace")));
    store.setValue(QStringLiteral("model"), QStringLiteral("claude-opus-5"));
    EXPECT_EQ(onDisk(), (QJsonObject{{"registre", "familier"}, {"userName", "Eve"}, {"insertMode", "replace"},
                                     {"model", "claude-opus-5"}}));

    QFile::remove(file());
    EXPECT_FALSE(store.value(QStringLiteral("model")).isValid());
}

TEST_F(FileSettingsStoreTest, KeepsValuesOfUnknownTypesWhenItRewrites)
{
    writeBytes(file(), R"({"list": [1, "a"], "nothing": null, "ratio": 1.5, "big": 12345678901, "s": "x"})");
    FileSettingsStore store(file());
    EXPECT_FALSE(store.value(QStringLiteral("nothing")).isValid());
    EXPECT_EQ(store.value(QStringLiteral("ratio")).typeId(), QMetaType::Double);
    EXPECT_EQ(store.value(QStringLiteral("big")), QVariant(qint64(12345678901)));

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
    writeBytes(file(), "{\"\xef\xbb\xbfregistre\": \"soutenu\", \"userName\": \"Zo\xc3\xa9\"}");
    FileSettingsStore store(file());
    EXPECT_FALSE(store.value(QStringLiteral("registre")).isValid());
    EXPECT_EQ(store.value(marked), QVariant(QStringLiteral("soutenu")));
    EXPECT_EQ(store.value(QStringLiteral("userName")), QVariant(QStringLiteral("Zoé")));

    store.setValue(QStringLiteral("registre"), QStringLiteral("familier"));
    FileSettingsStore later(file());
    EXPECT_EQ(later.value(QStringLiteral("registre")), QVariant(QStringLiteral("familier")));
    EXPECT_EQ(later.value(marked), QVariant(QStringLiteral("soutenu")));
    EXPECT_EQ(readBytes(file()).count("registre\""), 2) << readBytes(file()).toStdString();

    writeBytes(file(), "\xef\xbb\xbf{\"registre\": \"soutenu\"}");
    EXPECT_EQ(FileSettingsStore(file()).value(QStringLiteral("registre")), QVariant(QStringLiteral("soutenu")));
    EXPECT_TRUE(setAside().isEmpty());
}

} // namespace
} // namespace tarvane
