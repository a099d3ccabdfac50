/*
 * Holds the built-in menu actions and converts actions and their two enumerations to and from the
 * raw texts and JSON they are stored as. Each enumeration has one name table that serves both
 * directions, so a text written for a case reads back as that case. toJson and fromJson use the
 * same keys, and fromJson is strict: one missing or mistyped required field rejects the whole
 * action. The default list is built once and shared by reference.
 */
#include "model/Action.h"

#include <QJsonValue>

namespace tarvane {

namespace {

// Pairs a case with its raw text. Actions store that text in their JSON, so after a change to it
// fromJson rejects the entries saved with the old one.
struct RegistreName {
    Registre registre;
    const char* raw;
};
constexpr RegistreName kRegistres[] = {
    {Registre::familier, "familier"},
    {Registre::soutenu, "soutenu"},
    {Registre::neutre, "neutre"},
};

struct InsertModeName {
    InsertMode mode;
    const char* raw;
};
// A case left out of this table gets an empty string from rawValue and can never come back from
// insertModeFromRaw.
constexpr InsertModeName kInsertModes[] = {
    {InsertMode::replace, "replace"},
    {InsertMode::append, "append"},
};

// The values follow the field order of Action, and the last `true` is `enabled`. The three flags
// are all bool, so swapping two of them, or reordering the fields, would still compile. The
// literals are read as UTF-8 because titles and instructions hold accented letters.
Action builtIn(const char* id, const char* title, const char* symbol, const char* instruction,
               std::optional<Registre> registre, bool asksForPrompt = false, bool tools = false)
{
    return Action{QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(symbol),
                  QString::fromUtf8(instruction), registre, asksForPrompt, tools, true};
}

// The order here is the order of the menu. std::nullopt leaves the register unset; only "libre"
// asks for a prompt, and only "chercher" turns on `tools`.
QList<Action> makeDefaults()
{
    return {
        builtIn("repondre", "Répondre", "arrowshape.turn.up.left",
                "Le texte joint est un message qui M'EST ADRESSÉ. Rédige MA réponse, prête à être envoyée. "
                "N'écris que le corps du message : ni objet, ni signature, ni destinataire. "
                "Réponds à tout ce qui est demandé, point par point si le message en contient plusieurs.",
                std::nullopt),
        builtIn("reformuler", "Reformuler", "arrow.triangle.2.circlepath",
                "Réécris le texte joint en gardant exactement le même sens et toutes les informations. "
                "Change la tournure, pas le fond. Rends-le plus clair et plus court quand c'est possible.",
                std::nullopt),
        builtIn("corriger", "Corriger", "checkmark.circle",
                "Corrige l'orthographe, la grammaire, la conjugaison, l'accord et la ponctuation du texte joint. "
                "NE CHANGE RIEN D'AUTRE : ni le style, ni le vocabulaire, ni l'ordre des idées, ni le niveau "
                "de langue. Renvoie le texte corrigé, rien d'autre.",
                Registre::neutre),
        builtIn("traduire", "Traduire", "globe",
                "Traduis le texte joint : s'il est en français, traduis-le en anglais ; dans toute autre langue, "
                "traduis-le en français. Traduction naturelle, pas mot à mot.",
                Registre::neutre),
        builtIn("resumer", "Résumer", "text.line.first.and.arrowtriangle.forward",
                "Résume le texte joint en trois phrases au plus. Va droit aux faits, aux décisions et aux "
                "échéances. Si le texte demande une action de ma part, dis-le en premier.",
                std::nullopt),
        builtIn("expliquer", "Expliquer", "questionmark.circle",
                "Explique le texte joint : ce que ça veut dire, ce que ça implique pour moi, ce qu'on attend "
                "de moi. Sois concret. Si c'est un texte administratif ou juridique, traduis-le en langage "
                "courant.",
                Registre::neutre),
        builtIn("libre", "Prompt libre…", "keyboard",
                "Applique au texte joint la consigne donnée ci-dessous.", std::nullopt, true),
        builtIn("chercher", "Chercher (web)", "magnifyingglass",
                "Documente-toi sur le web à propos du texte joint, puis réponds à la question qu'il pose — ou, "
                "s'il n'en pose pas, dis-moi ce qu'il faut en savoir. Cite tes sources en fin de réponse, une "
                "par ligne.",
                Registre::neutre, false, true),
    };
}

// Writes `out` only on success. A missing key gives an undefined value, which fails the type test
// just like a number or null does; an empty string passes.
bool readString(const QJsonObject& object, const char* key, QString& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readBool(const QJsonObject& object, const char* key, bool& out)
{
    // Nothing is coerced: 1 or the string "true" is not a boolean here and makes the caller reject
    // the action.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

} // namespace

QString rawValue(Registre registre)
{
    for (const auto& entry : kRegistres)
        if (entry.registre == registre)
            return QString::fromLatin1(entry.raw);
    // Reached only for a value that has no row in the table.
    return {};
}

QString rawValue(InsertMode mode)
{
    for (const auto& entry : kInsertModes)
        if (entry.mode == mode)
            return QString::fromLatin1(entry.raw);
    return {};
}

// Compares whole strings exactly, so "neutre" converts while "Neutre" or " neutre" gives nothing.
std::optional<Registre> registreFromRaw(const QString& text)
{
    for (const auto& entry : kRegistres)
        if (text == QLatin1String(entry.raw))
            return entry.registre;
    return std::nullopt;
}

std::optional<InsertMode> insertModeFromRaw(const QString& text)
{
    for (const auto& entry : kInsertModes)
        if (text == QLatin1String(entry.raw))
            return entry.mode;
    return std::nullopt;
}

const QList<Registre>& allRegistres()
{
    // Written out by hand next to kRegistres: a new case needs a row there and an entry here.
    static const QList<Registre> all = {Registre::familier, Registre::soutenu, Registre::neutre};
    return all;
}

const QList<InsertMode>& allInsertModes()
{
    static const QList<InsertMode> all = {InsertMode::replace, InsertMode::append};
    return all;
}

size_t qHash(Registre registre, size_t seed) noexcept
{
    // The `::` is needed. Inside this namespace a plain qHash finds only the overloads for the
    // enumerations, and an int does not convert to those.
    return ::qHash(static_cast<int>(registre), seed);
}

size_t qHash(InsertMode mode, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(mode), seed);
}

const QList<Action>& Action::defaults()
{
    // Built on the first call, which C++ makes thread-safe for a local static; the reference stays
    // valid until the program's statics are destroyed.
    static const QList<Action> list = makeDefaults();
    return list;
}

QJsonObject Action::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("instruction"), instruction},
        {QStringLiteral("asksForPrompt"), asksForPrompt},
        {QStringLiteral("tools"), tools},
        {QStringLiteral("enabled"), enabled},
    };
    // An unset register leaves its key out instead of writing null; fromJson takes both forms as
    // unset.
    if (registre)
        object.insert(QStringLiteral("registre"), rawValue(*registre));
    return object;
}

std::optional<Action> Action::fromJson(const QJsonObject& object)
{
    Action action;
    // Stops at the first bad field. The action may be half filled by then, but it is local and is
    // dropped.
    if (!readString(object, "id", action.id) || !readString(object, "title", action.title)
        || !readString(object, "symbol", action.symbol) || !readString(object, "instruction", action.instruction)
        || !readBool(object, "asksForPrompt", action.asksForPrompt) || !readBool(object, "tools", action.tools)
        || !readBool(object, "enabled", action.enabled))
        return std::nullopt;

    const QJsonValue registre = object.value(QStringLiteral("registre"));
    if (registre.isUndefined() || registre.isNull())
        return action;
    if (!registre.isString())
        return std::nullopt;
    action.registre = registreFromRaw(registre.toString());
    // Text was present, so an empty result means an unknown register, not an unset one. Returning
    // the action here would silently lose the stored choice.
    if (!action.registre)
        return std::nullopt;
    return action;
}

} // namespace tarvane
