/*
 * Converts a shortcut between its forms: the stored text, the Carbon bits, the menu flags and the
 * label shown to the user. The keyboard layout is passed in and asked at each call, so the same
 * key code can give another label, and the default another key code, once the layout changes.
 * Parsing and lookups that fail give an empty optional, which the label and the default replace
 * with a fallback.
 */
#include "shortcut/Shortcut.h"

#include "platform/KeyboardLayout.h"

#include <QStringList>

#include <limits>

namespace tarvane {

namespace {

// Last key code the reverse lookup tries, inclusive, so a search makes at most 128 calls to
// translate().
constexpr std::uint32_t kHighestCandidate = 127;
// A stored key code may be any unsigned 32-bit number. Those above this limit are not handed to
// the layout, and their label falls back to the number.
constexpr std::uint32_t kHighestTranslatable = 0xFFFF;

// An unsigned 32-bit decimal: optional "+", ASCII digits, nothing else.
// "-" is let through only before zeros, which read as 0.
std::optional<std::uint32_t> parseDecimal(QStringView piece)
{
    bool negative = false;
    if (piece.startsWith(u'+') || piece.startsWith(u'-')) {
        negative = piece.front() == u'-';
        piece = piece.mid(1);
    }
    if (piece.isEmpty())
        return std::nullopt;
    // Wider than the result, so that an overflow can be seen: 4294967296 is held exactly and then
    // rejected. As the range is tested after each digit, a long run of digits cannot wrap around.
    std::uint64_t value = 0;
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// One modifier in both encodings. The two put the modifiers in a different bit order, so a shift
// cannot turn one mask into the other.
struct ModifierPair {
    std::uint32_t carbon;
    std::uint64_t flag;
};

// Both conversions walk this table, so a bit outside it, such as Caps Lock or the numeric pad
// flag, is dropped.
constexpr ModifierPair kModifierPairs[] = {
    {CarbonModifiers::Command, ModifierFlags::Command},
    {CarbonModifiers::Option, ModifierFlags::Option},
    {CarbonModifiers::Control, ModifierFlags::Control},
    {CarbonModifiers::Shift, ModifierFlags::Shift},
};

// The form in which characters are compared: case is ignored, and an "e" followed by a combining
// acute accent equals the single character "é".
QString canonicalLower(const QString& text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

std::optional<Shortcut> Shortcut::fromStorageValue(const QString& text)
{
    // Empty pieces are skipped, so ":0:2304:" still gives two pieces and is read, while "0:2304:1"
    // gives three and is rejected.
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const auto keyCode = parseDecimal(pieces.at(0));
    const auto modifiers = parseDecimal(pieces.at(1));
    if (!keyCode || !modifiers || *modifiers == 0)
        return std::nullopt;
    return Shortcut{*keyCode, *modifiers};
}

QString Shortcut::storageValue() const
{
    // Command and Option on key 0 give "0:2304", as 256 + 2048 is 2304. A shortcut without
    // modifiers is written too, but fromStorageValue() will not read it back.
    return QString::number(keyCode) + u':' + QString::number(modifiers);
}

Shortcut Shortcut::defaultShortcut(const KeyboardLayout& layout)
{
    return Shortcut{keyCodeForCharacter(QStringLiteral("a"), layout).value_or(0), CarbonModifiers::Default};
}

QString Shortcut::defaultStorageValue(const KeyboardLayout& layout)
{
    return defaultShortcut(layout).storageValue();
}

std::uint64_t Shortcut::menuModifierMask() const
{
    std::uint64_t flags = 0;
    // For modifiers 2304, the Command and Option rows match and give 1048576 + 524288, that is
    // 1572864.
    for (const ModifierPair& pair : kModifierPairs) {
        if (modifiers & pair.carbon)
            flags |= pair.flag;
    }
    return flags;
}

// The result is 0 when no modifier of the table is set; the recorder relies on this to turn down a
// bare key.
std::uint32_t Shortcut::carbonModifiers(std::uint64_t modifierFlags)
{
    std::uint32_t bits = 0;
    for (const ModifierPair& pair : kModifierPairs) {
        if (modifierFlags & pair.flag)
            bits |= pair.carbon;
    }
    return bits;
}

QString Shortcut::displayLabel(const KeyboardLayout& layout) const
{
    return modifierString(modifiers) + keyLabel(keyCode, layout);
}

std::optional<std::uint32_t> Shortcut::keyCodeForCharacter(const QString& character,
                                                          const KeyboardLayout& layout)
{
    const QString wanted = canonicalLower(character);
    // Codes are tried upwards, so when two keys type the same character the lower code wins.
    for (std::uint32_t candidate = 0; candidate <= kHighestCandidate; ++candidate) {
        const std::optional<QString> text = layout.translate(candidate);
        if (text && !text->isEmpty() && canonicalLower(*text) == wanted)
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> Shortcut::translatedCharacter(std::uint32_t keyCode, const KeyboardLayout& layout)
{
    if (keyCode > kHighestTranslatable)
        return std::nullopt;
    std::optional<QString> text = layout.translate(keyCode);
    // Empty text counts as no translation, which sends keyLabel() on to the key's number.
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QString Shortcut::keyLabel(std::uint32_t keyCode, const KeyboardLayout& layout)
{
    // The fixed names come first because the layout may give these keys blank or unprintable text.
    // Next comes what the key types, in capitals, and last the number, so a key unknown to both,
    // say 200, reads "#200".
    if (const auto named = namedKey(keyCode))
        return *named;
    if (const auto text = translatedCharacter(keyCode, layout))
        return text->toUpper();
    return u'#' + QString::number(keyCode);
}

QString Shortcut::modifierString(std::uint32_t carbonModifiers)
{
    // The keys as a Qt desktop names them, in Qt's order: Control is the
    // Super key (Meta), Command is Ctrl, Option is Alt.
    static const std::pair<std::uint32_t, QLatin1StringView> names[] = {
        {CarbonModifiers::Control, QLatin1StringView("Meta+")},
        {CarbonModifiers::Command, QLatin1StringView("Ctrl+")},
        {CarbonModifiers::Option, QLatin1StringView("Alt+")},
        {CarbonModifiers::Shift, QLatin1StringView("Shift+")},
    };
    QString label;
    // The order is the table's, not that of the bit values: 2816, which is 256 + 512 + 2048, gives
    // "Ctrl+Alt+Shift+".
    for (const auto& [bit, name] : names) {
        if (carbonModifiers & bit)
            label += name;
    }
    return label;
}

std::optional<QString> Shortcut::namedKey(std::uint32_t keyCode)
{
    const auto& keys = namedKeys();
    const auto found = keys.find(keyCode);
    if (found == keys.end())
        return std::nullopt;
    return found->second;
}

const std::map<std::uint32_t, QString>& Shortcut::namedKeys()
{
    // Built on first use; a function-local static is initialised only once.
    // The names Qt's French texts give these keys (Return is "Entrée", as on
    // the desktop's own programs); Help is Insert on a PC keyboard.
    static const std::map<std::uint32_t, QString> keys = {
        {49, QStringLiteral("Espace")},
        {36, QStringLiteral("Entrée")},
        {48, QStringLiteral("Tab")},
        {51, QStringLiteral("Effacement")},
        {117, QStringLiteral("Suppr")},
        {53, QStringLiteral("Échap")},
        {114, QStringLiteral("Inser")},
        {115, QStringLiteral("Début")},
        {119, QStringLiteral("Fin")},
        {116, QStringLiteral("Page préc")},
        {121, QStringLiteral("Page suiv")},
        {123, QStringLiteral("←")},
        {124, QStringLiteral("→")},
        {126, QStringLiteral("↑")},
        {125, QStringLiteral("↓")},
        {122, QStringLiteral("F1")},
        {120, QStringLiteral("F2")},
        {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")},
        {96, QStringLiteral("F5")},
        {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},
        {100, QStringLiteral("F8")},
        {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")},
        {103, QStringLiteral("F11")},
        {111, QStringLiteral("F12")},
        {105, QStringLiteral("F13")},
        {107, QStringLiteral("F14")},
        {113, QStringLiteral("F15")},
        {106, QStringLiteral("F16")},
        {64, QStringLiteral("F17")},
        {79, QStringLiteral("F18")},
        {80, QStringLiteral("F19")},
        {90, QStringLiteral("F20")},
    };
    // Callers get the shared table itself, not a copy.
    return keys;
}

} // namespace tarvane
