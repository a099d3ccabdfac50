/*
 * Translates a virtual key code and Carbon modifier bits into the spellings of KDE, sway, GTK and
 * the portal, and reads GTK's spelling back. Each writer first resolves the key, from a fixed
 * table or else from the character it types in the given layout, then adds the modifiers from one
 * shared table. A key that cannot be named gives nothing, never a chord with modifiers alone. The
 * parser goes the other way and ends in a canonical keysym name, so its results can be compared
 * with ==.
 */
#include "platform/wayland/HotkeyChords.h"

#include "platform/KeyboardLayout.h"

#include <QStringList>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>

namespace tarvane {

namespace {

// Carbon's bits, combined with |: Command and Option together are 256 + 2048 = 2304. The names
// mislead here: kCommand is written as Ctrl on these desktops, and kControl as Super.
constexpr std::uint32_t kCommand = 256;
constexpr std::uint32_t kShift = 512;
constexpr std::uint32_t kOption = 2048;
constexpr std::uint32_t kControl = 4096;

// Qt's key codes and modifier bits (Qt::Key_*, Qt::*Modifier), spelled out:
// the platform layer does not include QtGui's key enums.
constexpr int kQtShift = 0x02000000;
constexpr int kQtCtrl = 0x04000000;
constexpr int kQtAlt = 0x08000000;
constexpr int kQtMeta = 0x10000000;

// One key under three names: the virtual code it is looked up by, the keysym name for sway, GTK
// and the portal, and the Qt code for KDE.
struct NamedKey {
    std::uint32_t keyCode;
    const char* keysym;
    int qtKey;
};

// The keys whose text says nothing of them; function keys by the virtual
// codes of a US ANSI keyboard.
constexpr NamedKey kNamedKeys[] = {
    {36, "Return", 0x01000004},  {48, "Tab", 0x01000001},       {49, "space", 0x20},
    {51, "BackSpace", 0x01000003}, {117, "Delete", 0x01000007}, {53, "Escape", 0x01000000},
    {114, "Insert", 0x01000006}, {115, "Home", 0x01000010},     {119, "End", 0x01000011},
    {116, "Prior", 0x01000016},  {121, "Next", 0x01000017},     {123, "Left", 0x01000012},
    {124, "Right", 0x01000014},  {125, "Down", 0x01000015},     {126, "Up", 0x01000013},
    {122, "F1", 0x01000030},     {120, "F2", 0x01000031},       {99, "F3", 0x01000032},
    {118, "F4", 0x01000033},     {96, "F5", 0x01000034},        {97, "F6", 0x01000035},
    {98, "F7", 0x01000036},      {100, "F8", 0x01000037},       {101, "F9", 0x01000038},
    {109, "F10", 0x01000039},    {103, "F11", 0x0100003a},      {111, "F12", 0x0100003b},
    {105, "F13", 0x0100003c},    {107, "F14", 0x0100003d},      {113, "F15", 0x0100003e},
    {106, "F16", 0x0100003f},    {64, "F17", 0x01000040},       {79, "F18", 0x01000041},
    {80, "F19", 0x01000042},     {90, "F20", 0x01000043},
};

// One modifier in each desktop's spelling. modifierNames() picks the column through a pointer to
// member, so another desktop needs a new column here and no new loop.
struct Modifier {
    std::uint32_t carbon;
    const char* sway;
    const char* gtk;
    const char* portal;
    int qt;
};

// In Qt's order: Meta, Ctrl, Alt, Shift.
constexpr std::array<Modifier, 4> kModifiers{{
    {kControl, "Mod4", "<Super>", "LOGO", kQtMeta},
    {kCommand, "Ctrl", "<Control>", "CTRL", kQtCtrl},
    {kOption, "Alt", "<Alt>", "ALT", kQtAlt},
    {kShift, "Shift", "<Shift>", "SHIFT", kQtShift},
}};

// A keysym name in the case xkbcommon gives it back ("A" and "a" both name "a").
QString canonicalKeysym(const QString& name)
{
    // The exact spelling is tried first, since case can tell two keysyms apart; only an unknown
    // name such as "return" is looked up again without regard to case, and gives "Return".
    xkb_keysym_t keysym = xkb_keysym_from_name(name.toUtf8().constData(), XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol)
        keysym = xkb_keysym_from_name(name.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (keysym == XKB_KEY_NoSymbol)
        return {};
    // Letters are named by their lower case, as the keys type them.
    const xkb_keysym_t lower = xkb_keysym_to_lower(keysym);
    // xkb_keysym_get_name writes into this buffer and returns a negative number for an invalid
    // keysym, hence the test for a positive length.
    std::array<char, 64> buffer{};
    if (xkb_keysym_get_name(lower, buffer.data(), buffer.size()) <= 0)
        return {};
    return QString::fromUtf8(buffer.data());
}

// Names a key by the one character it types. The keysym takes the lower case and the Qt code the
// upper: "a" or "A" gives the name "a" and the code 0x41.
std::optional<HotkeyChords::Key> characterKey(const QString& text)
{
    // Counted in code points, not in QChars, so a character outside the basic plane still counts
    // as one. A key that types several characters has no single keysym and gives nothing.
    const QList<uint> points = text.toUcs4();
    if (points.size() != 1)
        return std::nullopt;
    const char32_t point = QChar::toLower(char32_t(points.front()));
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(point);
    std::array<char, 64> buffer{};
    if (keysym == XKB_KEY_NoSymbol || xkb_keysym_get_name(keysym, buffer.data(), buffer.size()) <= 0)
        return std::nullopt;
    // Qt names a character key by its upper case.
    return HotkeyChords::Key{QString::fromUtf8(buffer.data()), int(QChar::toUpper(point))};
}

// The names a desktop gives the chord's modifiers, in Qt's order.
QStringList modifierNames(std::uint32_t carbonModifiers, const char* Modifier::*name)
{
    // Bits that are not in kModifiers are dropped without a word. The order is the table's,
    // whatever the caller's, so one set of modifiers is spelled one way only.
    QStringList names;
    for (const Modifier& modifier : kModifiers) {
        if (carbonModifiers & modifier.carbon)
            names << QString::fromLatin1(modifier.*name);
    }
    return names;
}

QString modifiersAnd(const QStringList& modifiers, const QString& key, QChar separator)
{
    // A bare key gets no leading separator: "F5" alone, but "Ctrl" and "Alt" with "a" give
    // "Ctrl+Alt+a".
    return modifiers.isEmpty() ? key : modifiers.join(separator) + separator + key;
}

} // namespace

std::optional<HotkeyChords::Key> HotkeyChords::key(std::uint32_t keyCode, const KeyboardLayout& layout)
{
    // The table comes before the layout: Space would otherwise be taken for the character it
    // types, and keys such as F1 have no text to go by.
    for (const NamedKey& named : kNamedKeys) {
        if (named.keyCode == keyCode)
            return Key{QString::fromLatin1(named.keysym), named.qtKey};
    }
    const std::optional<QString> text = layout.translate(keyCode);
    // The layout may know no text for the key or give an empty one; either way the key has no
    // name, and the callers pass that on.
    if (!text || text->isEmpty())
        return std::nullopt;
    return characterKey(*text);
}

std::optional<int> HotkeyChords::qtKeyCode(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                           const KeyboardLayout& layout)
{
    const auto found = key(keyCode, layout);
    if (!found)
        return std::nullopt;
    // The modifier bits lie above the key codes, so | loses nothing: the A key with Command and
    // Option is 0x41 | 0x04000000 | 0x08000000 = 0x0C000041.
    int code = found->qtKey;
    for (const Modifier& modifier : kModifiers) {
        if (carbonModifiers & modifier.carbon)
            code |= modifier.qt;
    }
    return code;
}

std::optional<QString> HotkeyChords::swayChord(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                               const KeyboardLayout& layout)
{
    const auto found = key(keyCode, layout);
    if (!found)
        return std::nullopt;
    return modifiersAnd(modifierNames(carbonModifiers, &Modifier::sway), found->keysymName, u'+');
}

std::optional<QString> HotkeyChords::gtkAccelerator(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                    const KeyboardLayout& layout)
{
    const auto found = key(keyCode, layout);
    if (!found)
        return std::nullopt;
    // GTK's modifiers carry their own angle brackets, so they are joined with nothing between:
    // "<Control><Alt>" then "a".
    return modifierNames(carbonModifiers, &Modifier::gtk).join(QString()) + found->keysymName;
}

std::optional<QString> HotkeyChords::portalTrigger(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                   const KeyboardLayout& layout)
{
    const auto found = key(keyCode, layout);
    if (!found)
        return std::nullopt;
    return modifiersAnd(modifierNames(carbonModifiers, &Modifier::portal), found->keysymName, u'+');
}

// Takes the leading "<...>" groups off one by one, then treats what is left as the key. One
// unknown modifier rejects the whole text, since dropping it would make the chord equal to
// another.
std::optional<HotkeyChords::Accelerator> HotkeyChords::parseGtkAccelerator(const QString& text)
{
    // GTK's own spellings of each modifier, lower case.
    static const std::pair<QLatin1StringView, std::uint32_t> names[] = {
        {QLatin1StringView("control"), kCommand}, {QLatin1StringView("ctrl"), kCommand},
        {QLatin1StringView("ctl"), kCommand},     {QLatin1StringView("primary"), kCommand},
        {QLatin1StringView("alt"), kOption},      {QLatin1StringView("mod1"), kOption},
        {QLatin1StringView("super"), kControl},   {QLatin1StringView("mod4"), kControl},
        {QLatin1StringView("shift"), kShift},     {QLatin1StringView("shft"), kShift},
    };
    Accelerator accelerator;
    QStringView rest(text);
    rest = rest.trimmed();
    while (rest.startsWith(u'<')) {
        const qsizetype end = rest.indexOf(u'>');
        if (end < 0)
            return std::nullopt;
        // The name without its brackets: in "<Alt>" the closing one is at 4, so three characters
        // are taken from position 1.
        const QString name = rest.mid(1, end - 1).toString().toLower();
        const auto found = std::find_if(std::begin(names), std::end(names),
                                        [&](const auto& entry) { return name == entry.first; });
        if (found == std::end(names))
            return std::nullopt; // Hyper, Meta and the like: no chord of ours
        // Combined with |, a modifier written twice counts once: "<Primary><Ctrl>a" has the bits
        // 256, the same as "<Control>a".
        accelerator.carbonModifiers |= found->second;
        rest = rest.mid(end + 1);
    }
    // Modifiers without a key, such as "<Control>", and an empty text both end here.
    if (rest.isEmpty())
        return std::nullopt;
    accelerator.keysymName = canonicalKeysym(rest.toString());
    if (accelerator.keysymName.isEmpty())
        return std::nullopt;
    return accelerator;
}

} // namespace tarvane
