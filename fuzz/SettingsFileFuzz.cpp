// settings.json as the program may find it: any bytes, read through the
// settings store and every getter the program reads its preferences with.
//
// Beyond not crashing: a file that is not a JSON object is moved aside whole
// and never written over; a change rewrites the file with every other value
// as it was, whatever its type.
#include "FuzzCheck.h"

#include "model/FileSettingsStore.h"
#include "model/JsonReader.h"
#include "model/Prefs.h"
#include "platform/sim/SimKeyboardLayout.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

using namespace tarvane;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// As JSON reads it: Qt's own reader misplaces a member whose name opens with U+FEFF.
QJsonObject objectIn(const QString& path)
{
    return readJson(readAll(path), nullptr).object();
}

void readEveryPreference(const KeyboardLayout& keyboard)
{
    FUZZ_CHECK(Prefs::shortcut(keyboard).modifiers != 0);
    Prefs::registre();
    Prefs::expressRegistre();
    Prefs::insertMode();
    Prefs::expressEnabled();
    Prefs::expressAutoInsert();
    Prefs::clickToPasteSeconds();
    Prefs::model();
    Prefs::agentModel();
    Prefs::userName();
    Prefs::expressActionID();
    Prefs::forceClipboardCapture();
    Prefs::claudePath();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    static const SimKeyboardLayout keyboard = SimKeyboardLayout::us();
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    QJsonParseError error;
    const QJsonDocument document = readJson(bytes, &error);
    const bool isObject = error.error == QJsonParseError::NoError && document.isObject();

    auto store = std::make_shared<FileSettingsStore>(path);
    Prefs::useStore(store);
    readEveryPreference(keyboard);
    for (const QString& key : document.object().keys())
        store->value(key);

    QDir dir(folder.path());
    const QStringList setAside = dir.entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
    if (isObject) {
        FUZZ_CHECK(setAside.isEmpty());
        FUZZ_CHECK(readAll(path) == bytes);
    } else {
        FUZZ_CHECK(setAside.size() == 1);
        FUZZ_CHECK(readAll(dir.filePath(setAside.front())) == bytes);
        FUZZ_CHECK(!QFile::exists(path));
    }

    store->setValue(QStringLiteral("registre"), QStringLiteral("soutenu"));
    QJsonObject expected = isObject ? document.object() : QJsonObject();
    expected.insert(QStringLiteral("registre"), QStringLiteral("soutenu"));
    FUZZ_CHECK(objectIn(path) == expected);
    FUZZ_CHECK(Prefs::registre() == Registre::soutenu);
    if (!isObject)
        FUZZ_CHECK(readAll(dir.filePath(setAside.front())) == bytes);

    Prefs::useStore(nullptr);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
    return 0;
}
