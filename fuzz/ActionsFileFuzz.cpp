// actions.json as the user may have left it: any bytes, read as the program
// reads its actions.
//
// Beyond not crashing: there is always a list to show; a file that is there
// but unusable is said so, and reading never changes it; the actions read
// from a file are the file's, in order, and are read back the same once saved.
#include "FuzzCheck.h"

#include "model/ActionStore.h"
#include "model/JsonReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>

using namespace tarvane;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The support folder, actions.json's, in a folder of the run's own.
    static QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = ActionStore::filePath();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    write(path, bytes);

    const ActionStore::Loaded loaded = ActionStore::load();
    FUZZ_CHECK(!loaded.actions.isEmpty());
    FUZZ_CHECK(readAll(path) == bytes);

    QJsonParseError error;
    const QJsonDocument document = readJson(bytes, &error);
    const bool isArray = error.error == QJsonParseError::NoError && document.isArray();
    if (!isArray) {
        FUZZ_CHECK(loaded.source == ActionStore::Source::unreadable);
        return 0;
    }
    const QJsonArray array = document.array();
    if (loaded.source != ActionStore::Source::file) {
        FUZZ_CHECK(loaded.actions == Action::defaults());
        FUZZ_CHECK((loaded.source == ActionStore::Source::noFile) == array.isEmpty());
        return 0;
    }
    FUZZ_CHECK(loaded.actions.size() == array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        FUZZ_CHECK(loaded.actions[i].id == array[i][QLatin1String("id")].toString());

    // What the program writes back (a register remembered, the file made
    // anew) must read as the same actions.
    const QByteArray encoded = ActionStore::encode(loaded.actions);
    if (encoded.isEmpty())
        return 0;
    ActionStore::save(loaded.actions);
    FUZZ_CHECK(readAll(path) == encoded);
    const ActionStore::Loaded again = ActionStore::load();
    FUZZ_CHECK(again.source == ActionStore::Source::file);
    FUZZ_CHECK(again.actions == loaded.actions);
    return 0;
}
