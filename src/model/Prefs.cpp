/*
 * Reads the program's preferences from one process-wide settings store and turns each raw value
 * into a typed one. The getters go through d(), which opens the file store on demand, then through
 * helpers that check the stored type. A missing or ill-typed value gives a fallback instead of an
 * error, so the getters work even before registerDefaults has run. Nothing is cached here: a
 * changed setting shows at the next call.
 */
#include "model/Prefs.h"

#include "model/Account.h"
#include "model/FileSettingsStore.h"
#include "platform/SettingsStore.h"

#include <limits>
#include <mutex>

namespace tarvane::Prefs {

namespace {

const QString kDefaultModel = QStringLiteral("claude-sonnet-5");

// The mutex guards the pointer alone, not the calls made on the store behind it.
struct StoreHandle {
    std::mutex mutex;
    std::shared_ptr<SettingsStore> store;
};

StoreHandle& handle()
{
    static StoreHandle instance;
    return instance;
}

QVariant stored(const char* key)
{
    return d().value(QLatin1String(key));
}

// Takes only values stored as text, without conversion: a stored number 5 gives nothing, so the
// caller's fallback applies. An empty text still counts as a value.
std::optional<QString> text(const char* key)
{
    const QVariant value = stored(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// A Boolean, or a number standing for one; anything else gives the fallback.
bool boolean(const char* key, bool fallback)
{
    const QVariant value = stored(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isInteger(value))
        return value.toLongLong() != 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble() != 0.0;
    return fallback;
}

} // namespace

SettingsStore& d()
{
    StoreHandle& h = handle();
    std::lock_guard lock(h.mutex);
    // Also reached after useStore(nullptr), so the file store is built again at the next call.
    if (!h.store)
        h.store = std::make_shared<FileSettingsStore>(FileSettingsStore::standardPath());
    return *h.store;
}

void useStore(std::shared_ptr<SettingsStore> store)
{
    StoreHandle& h = handle();
    std::lock_guard lock(h.mutex);
    h.store = std::move(store);
}

// The defaults go to the store in place now; useStore does not carry them over to another one.
void registerDefaults(const KeyboardLayout& layout)
{
    registerShortcutDefault(layout);
    d().registerDefaults({
        {QStringLiteral("registre"), rawValue(Registre::neutre)},
        {QStringLiteral("model"), kDefaultModel},
        {QStringLiteral("agentModel"), kDefaultModel},
        {QStringLiteral("insertMode"), rawValue(InsertMode::append)},
        {QStringLiteral("userName"), Account::fullName()},
    });
}

// A shortcut the user has stored still wins, since registered defaults answer only for keys
// without a stored value.
void registerShortcutDefault(const KeyboardLayout& layout)
{
    d().registerDefaults({{QStringLiteral("shortcut"), Shortcut::defaultStorageValue(layout)}});
}

// A text that does not parse as a shortcut is treated like a missing one and gives the layout's
// default.
Shortcut shortcut(const KeyboardLayout& layout)
{
    if (const auto value = text("shortcut"))
        if (const auto parsed = Shortcut::fromStorageValue(*value))
            return *parsed;
    return Shortcut::defaultShortcut(layout);
}

Registre registre()
{
    const QString value = text("registre").value_or(QString());
    if (value == rawValue(Registre::familier))
        return Registre::familier;
    if (value == rawValue(Registre::soutenu))
        return Registre::soutenu;
    return Registre::neutre;
}

// Unlike registre(), an absent or unknown value falls back to familier, and registerDefaults sets
// no default for this key.
Registre expressRegistre()
{
    const QString value = text("expressRegistre").value_or(QString());
    if (value == rawValue(Registre::soutenu))
        return Registre::soutenu;
    if (value == rawValue(Registre::neutre))
        return Registre::neutre;
    return Registre::familier;
}

InsertMode insertMode()
{
    // An absent value compares unequal to the text, so it gives append, as does an unknown one.
    return text("insertMode") == rawValue(InsertMode::replace) ? InsertMode::replace : InsertMode::append;
}

bool expressEnabled()
{
    return boolean("expressEnabled", true);
}

bool expressAutoInsert()
{
    return boolean("expressAutoInsert", true);
}

int clickToPasteSeconds()
{
    const QVariant value = stored("clickToPasteSeconds");
    if (!isInteger(value))
        return 5;
    const qlonglong seconds = value.toLongLong();
    // Checked before narrowing to int: 3000000000 gives 5 rather than a wrapped number. Zero and
    // negative values within int's range pass through unchanged.
    if (seconds < std::numeric_limits<int>::min() || seconds > std::numeric_limits<int>::max())
        return 5;
    return static_cast<int>(seconds);
}

QString model()
{
    return text("model").value_or(kDefaultModel);
}

QString agentModel()
{
    return text("agentModel").value_or(kDefaultModel);
}

QString userName()
{
    if (auto name = text("userName"))
        return *name;
    return Account::fullName();
}

QString expressActionID()
{
    return text("expressActionID").value_or(QStringLiteral("repondre"));
}

bool forceClipboardCapture()
{
    return boolean("forceClipboardCapture", false);
}

QString claudePath()
{
    return text("claudePath").value_or(QString());
}

// Neither model() nor agentModel() checks against this list, so a stored identifier absent from it
// is returned as it stands.
const QList<Model>& models()
{
    static const QList<Model> list = {
        {QStringLiteral("claude-sonnet-5"), QStringLiteral("Sonnet 5 — rapide")},
        {QStringLiteral("claude-opus-5"), QStringLiteral("Opus 5 — le plus fin")},
        {QStringLiteral("claude-haiku-4-5-20251001"), QStringLiteral("Haiku 4.5 — le plus rapide")},
    };
    return list;
}

} // namespace tarvane::Prefs
