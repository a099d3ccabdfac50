/*
 * Checks a shortcut as a pair of key code and modifier bits: its stored text, its label and its
 * conversions to and from other modifier masks. Most tests run a table of inputs and expected
 * results through one function. The simulated layouts say which text each key types, so the same
 * key code can be read under a US, an AZERTY or an empty layout. The modifier bits are Command
 * 256, Shift 512, Option 2048 and Control 4096, and the sums in the tables, such as 2304 for
 * Command and Option, are built from them.
 */
#include "platform/sim/SimKeyboardLayout.h"
#include "shortcut/Shortcut.h"
#include "ShownTexts.h"

#include <QKeySequence>

#include <gtest/gtest.h>

#include <limits>

namespace tarvane {

// Lets GoogleTest print a shortcut as "12:2304" when a comparison fails. It is found through the
// type's namespace, so it must stay outside the unnamed one below.
void PrintTo(const Shortcut& s, std::ostream* os)
{
    *os << s.keyCode << ":" << s.modifiers;
}

namespace {

// The largest value that either half of a shortcut can hold, used to test both sides of the limit.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
// 4096 + 2048 + 512 + 256 = 6912.
constexpr std::uint32_t kAllFour = CarbonModifiers::Control | CarbonModifiers::Option | CarbonModifiers::Shift
    | CarbonModifiers::Command;

// The text is split at the colons and empty pieces are dropped, after which exactly two numbers
// must remain: "12::2304" passes, while "12:2304:5" has three and fails. A number is an optional
// single sign and ASCII digits, within 32 bits. A minus is accepted only before zero, so "-0:256"
// gives key 0, but "12:-0" still fails because the modifiers may not be zero.
TEST(ShortcutStorageValue, Parses)
{
    const struct {
        const char* text;
        std::optional<Shortcut> expected;
    } cases[] = {
        {"0:2304", Shortcut{0, 2304}},
        {"12:2304", Shortcut{12, 2304}},
        // Empty pieces are dropped.
        {"12:2304:", Shortcut{12, 2304}},
        {"::12:2304", Shortcut{12, 2304}},
        {":12:2304", Shortcut{12, 2304}},
        {"12::2304", Shortcut{12, 2304}},
        {"12:2304:5", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
        {":::", std::nullopt},
        // Modifiers must be non-zero; key code 0 is a key.
        {"12:0", std::nullopt},
        {"12:-0", std::nullopt},
        {"0:256", Shortcut{0, 256}},
        // Signs.
        {"+12:+256", Shortcut{12, 256}},
        {"-0:256", Shortcut{0, 256}},
        {"-000:256", Shortcut{0, 256}},
        {"-1:256", std::nullopt},
        {"-01:256", std::nullopt},
        {"+:256", std::nullopt},
        {"-:256", std::nullopt},
        {"++1:256", std::nullopt},
        {"+-0:256", std::nullopt},
        {"-+0:256", std::nullopt},
        // Anything but ASCII digits.
        {" 12:256", std::nullopt},
        {"12 :256", std::nullopt},
        {"12:256 ", std::nullopt},
        {"12:256\n", std::nullopt},
        {"0x0C:256", std::nullopt},
        {"1.5:256", std::nullopt},
        {"1e3:256", std::nullopt},
        {"\u0661\u0662:256", std::nullopt}, // Arabic-Indic digits
        {"\uFF11\uFF12:256", std::nullopt}, // full-width digits
        // Range.
        {"4294967295:256", Shortcut{kMax, 256}},
        {"12:4294967295", Shortcut{12, kMax}},
        {"4294967296:256", std::nullopt},
        {"12:4294967296", std::nullopt},
        {"99999999999999999999:256", std::nullopt},
        {"0000000000004294967295:256", Shortcut{kMax, 256}},
        {"00012:0256", Shortcut{12, 256}},
        // No range limit on the key code; unknown modifier bits pass through.
        {"999:256", Shortcut{999, 256}},
        {"70000:256", Shortcut{70000, 256}},
        {"12:65535", Shortcut{12, 65535}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::fromStorageValue(QString::fromUtf8(c.text)), c.expected) << "text \"" << c.text << "\"";
}

// Checks the exact text and then the way back. In the last row 4096 + 512 + 1 = 4609: the 1 is
// none of the four modifiers, yet it is stored and read back unchanged.
TEST(ShortcutStorageValue, WritesDecimalWithAColonAndReadsItBack)
{
    const struct {
        Shortcut shortcut;
        const char* text;
    } cases[] = {
        {{0, 2304}, "0:2304"},
        {{12, 256}, "12:256"},
        {{kMax, kMax}, "4294967295:4294967295"},
        {{70000, 4096 | 512 | 1}, "70000:4609"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shortcut.storageValue(), QString::fromUtf8(c.text));
        EXPECT_EQ(Shortcut::fromStorageValue(c.shortcut.storageValue()), c.shortcut) << c.text;
    }
}

// The default follows the letter and not the place on the keyboard: "a" is key 0 on the US layout
// and key 12 on AZERTY. A layout that types nothing falls back to key 0, whose label is then the
// bare code, "#0".
TEST(ShortcutDefault, IsCommandOptionAndTheKeyThatTypesA)
{
    const struct {
        const char* name;
        SimKeyboardLayout layout;
        const char* storageValue;
        const char* label;
    } cases[] = {
        {"us", SimKeyboardLayout::us(), "0:2304", "Ctrl+Alt+A"},
        {"azerty", SimKeyboardLayout::azerty(), "12:2304", "Ctrl+Alt+A"},
        {"none", SimKeyboardLayout::none(), "0:2304", "Ctrl+Alt+#0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Shortcut::defaultStorageValue(c.layout), QString::fromUtf8(c.storageValue));
        const Shortcut shortcut = Shortcut::defaultShortcut(c.layout);
        // 256 + 2048, Command and Option, whatever the layout.
        EXPECT_EQ(shortcut.modifiers, 2304u);
        EXPECT_EQ(shortcut.displayLabel(c.layout), QString::fromUtf8(c.label));
    }
}

// What is stored is a key, not a letter. Key 0 types "a" on the US layout and "q" on AZERTY, so
// the same stored value changes its label.
TEST(ShortcutLabel, ShowsTheStoredKeyInTheLiveLayout)
{
    const Shortcut stored = *Shortcut::fromStorageValue(QStringLiteral("0:2304"));
    SimKeyboardLayout layout = SimKeyboardLayout::us();
    EXPECT_EQ(stored.displayLabel(layout), QStringLiteral("Ctrl+Alt+A"));
    // Changes the layout object in place, as when the person switches keyboards, so a label
    // remembered from the first call would show up here.
    layout.replaceWith(SimKeyboardLayout::azerty());
    EXPECT_EQ(stored.displayLabel(layout), QStringLiteral("Ctrl+Alt+Q"));
}

// A label is settled in this order: the fixed name of a key without text, then the layout's text
// in capitals, then "#" and the code.
TEST(ShortcutLabel, KeyLabels)
{
    SimKeyboardLayout quirky = SimKeyboardLayout::us();
    quirky.set(5, QString());                  // a key that types nothing
    quirky.set(49, QStringLiteral("x"));       // named keys win over the layout
    quirky.set(36, QStringLiteral("\r"));
    // Codes above 65535 are not looked up in the layout, so this text must not show: the label
    // stays "#70000".
    quirky.set(70000, QStringLiteral("z"));    // no text above 16 bits
    // Capitals can be longer than the text they come from: "ß" becomes "SS".
    quirky.set(3, QStringLiteral("ß"));

    const SimKeyboardLayout us = SimKeyboardLayout::us();
    const SimKeyboardLayout azerty = SimKeyboardLayout::azerty();
    const SimKeyboardLayout none = SimKeyboardLayout::none();
    const struct {
        // Held by reference, which is why the layouts are named variables declared before the
        // table and not temporaries in its rows.
        const KeyboardLayout& layout;
        std::uint32_t keyCode;
        QString label;
    } cases[] = {
        {us, 0, QStringLiteral("A")},
        {azerty, 0, QStringLiteral("Q")},
        {azerty, 12, QStringLiteral("A")},
        {us, 18, QStringLiteral("1")},
        {azerty, 18, QStringLiteral("&")},
        {azerty, 19, QStringLiteral("É")},
        {us, 42, QStringLiteral("\\")},
        {us, 49, QStringLiteral("Espace")},
        {azerty, 49, QStringLiteral("Espace")},
        {none, 49, QStringLiteral("Espace")},
        {quirky, 49, QStringLiteral("Espace")},
        {quirky, 36, QStringLiteral("Entrée")},
        {none, 122, QStringLiteral("F1")},
        {none, 90, QStringLiteral("F20")},
        {none, 114, QStringLiteral("Inser")},
        {none, 117, QStringLiteral("Suppr")},
        {none, 0, QStringLiteral("#0")},
        {us, 130, QStringLiteral("#130")},
        {quirky, 5, QStringLiteral("#5")},
        {quirky, 70000, QStringLiteral("#70000")},
        {quirky, 3, QStringLiteral("SS")},
        {us, kMax, QStringLiteral("#4294967295")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::keyLabel(c.keyCode, c.layout), c.label) << "key " << c.keyCode;
}

TEST(ShortcutLabel, NamedKeysCoverTheThirtyFiveKeysWithoutText)
{
    const auto& keys = Shortcut::namedKeys();
    EXPECT_EQ(keys.size(), 35u);
    // The same address twice: the table is built once and shared, not copied for each caller.
    EXPECT_EQ(&keys, &Shortcut::namedKeys());
    for (std::uint32_t code : {36u, 48u, 49u, 51u, 53u, 64u, 79u, 80u, 90u, 96u, 114u, 115u, 116u, 117u, 119u,
                               121u, 122u, 123u, 124u, 125u, 126u})
        EXPECT_TRUE(Shortcut::namedKey(code)) << code;
    // Codes that must not be taken for named keys. 0 and 12 are letter keys, and their labels have
    // to come from the layout.
    for (std::uint32_t code : {0u, 12u, 52u, 76u, 127u, 130u})
        EXPECT_FALSE(Shortcut::namedKey(code)) << code;
}

// The keys without text read as this desktop writes them, in French as Qt's
// own texts are, never as macOS symbols.
TEST(ShortcutLabel, NamedKeysReadAsTheDesktopWritesThem)
{
    const struct {
        std::uint32_t keyCode;
        const char* label;
    } cases[] = {
        {36, "Entrée"},  {48, "Tab"},         {51, "Effacement"}, {117, "Suppr"},
        {53, "Échap"},   {114, "Inser"},      {115, "Début"},     {119, "Fin"},
        {116, "Page préc"}, {121, "Page suiv"}, {123, "←"},       {125, "↓"},
    };
    const SimKeyboardLayout layout = SimKeyboardLayout::us();
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::keyLabel(c.keyCode, layout), QString::fromUtf8(c.label)) << c.keyCode;
    // Each named key is labelled with all four modifiers held, so one pass covers both the key
    // names and the modifier names.
    QStringList labels;
    for (const auto& [code, label] : Shortcut::namedKeys())
        labels << Shortcut{code, kAllFour}.displayLabel(layout);
    EXPECT_TRUE(testing::noMacKeySymbols(labels));
}

// The names come in a fixed order, Meta, Ctrl, Alt, Shift, whichever bits are set. Command reads
// as Ctrl and Control as Meta, not as their names suggest. Bits outside the four add nothing: 1 |
// 1024 | 8192 gives an empty text.
TEST(ShortcutModifiers, Symbols)
{
    const struct {
        std::uint32_t bits;
        QString symbols;
    } cases[] = {
        {0, QString()},
        {2304, QStringLiteral("Ctrl+Alt+")},
        {kAllFour, QStringLiteral("Meta+Ctrl+Alt+Shift+")},
        {CarbonModifiers::Command, QStringLiteral("Ctrl+")},
        {CarbonModifiers::Command | CarbonModifiers::Control, QStringLiteral("Meta+Ctrl+")},
        {CarbonModifiers::Shift | CarbonModifiers::Option, QStringLiteral("Alt+Shift+")},
        {1 | 1024 | 8192, QString()},
        {2304 | 1 | 1024, QStringLiteral("Ctrl+Alt+")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::modifierString(c.bits), c.symbols) << c.bits;
}

// The label reads as Qt writes the same key sequence on this desktop, for
// every combination of the four modifiers.
TEST(ShortcutLabel, ReadsAsTheDesktopWritesTheSequence)
{
    const SimKeyboardLayout layout = SimKeyboardLayout::us();
    // The same correspondence as in the labels, written out separately here so that Qt's own text
    // can serve as the yardstick.
    const std::pair<std::uint32_t, Qt::KeyboardModifier> pairs[] = {
        {CarbonModifiers::Command, Qt::ControlModifier},
        {CarbonModifiers::Option, Qt::AltModifier},
        {CarbonModifiers::Control, Qt::MetaModifier},
        {CarbonModifiers::Shift, Qt::ShiftModifier},
    };
    // Steps through the multiples of 256 from 0 to 6912, 28 values. Those with a bit outside the
    // four, such as 1024, are skipped, which leaves the 16 combinations.
    for (std::uint32_t bits = 0; bits <= kAllFour; bits += CarbonModifiers::Command) {
        if (bits & ~kAllFour)
            continue;
        Qt::KeyboardModifiers qt;
        for (const auto& [carbon, modifier] : pairs) {
            if (bits & carbon)
                qt |= modifier;
        }
        const QKeySequence sequence(QKeyCombination(qt, Qt::Key_A));
        // The inner parentheses are needed: the macro would otherwise take the comma between the
        // braces for the end of its first argument. The same goes for the mask checks further
        // down.
        EXPECT_EQ((Shortcut{0, bits}.displayLabel(layout)), sequence.toString(QKeySequence::NativeText)) << bits;
    }
}

// The event flags are a 64-bit mask with a numbering of its own, so the bits are translated one by
// one and not copied. Command and Shift give 256 + 512 = 768; Caps Lock, the function key, the
// keypad flag and the low bits leave no trace.
TEST(ShortcutModifiers, FromFlagsIgnoresEverythingButTheFourModifiers)
{
    using namespace ModifierFlags;
    const struct {
        std::uint64_t flags;
        std::uint32_t bits;
    } cases[] = {
        {Command | Shift | CapsLock, 768},
        {Command | Option | Control | Shift, kAllFour},
        {CapsLock | Function | NumericPad | 0xFF, 0},
        {Option, 2048},
        {Control | NumericPad, 4096},
        {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::carbonModifiers(c.flags), c.bits) << c.flags;
}

// menuModifierMask() goes from the stored bits to the flags and carbonModifiers() comes back. The
// way back is exact only for the four modifiers, since other stored bits are dropped, as the
// second check shows.
TEST(ShortcutModifiers, MenuMaskIsTheInverseOnTheFourModifiers)
{
    using namespace ModifierFlags;
    EXPECT_EQ((Shortcut{0, 768}.menuModifierMask()), Command | Shift);
    EXPECT_EQ((Shortcut{0, 768 | 1 | 1024 | 65536}.menuModifierMask()), Command | Shift);
    EXPECT_EQ((Shortcut{0, 0}.menuModifierMask()), 0u);
    // Every combination of the four bits survives the round trip.
    for (std::uint32_t combo = 0; combo < 16; ++combo) {
        // Each of the four low bits of combo stands for one modifier: 5 is 1 + 4, Command and
        // Option, which makes 2304.
        std::uint32_t bits = 0;
        if (combo & 1) bits |= CarbonModifiers::Command;
        if (combo & 2) bits |= CarbonModifiers::Shift;
        if (combo & 4) bits |= CarbonModifiers::Option;
        if (combo & 8) bits |= CarbonModifiers::Control;
        EXPECT_EQ(Shortcut::carbonModifiers(Shortcut{0, bits}.menuModifierMask()), bits) << bits;
    }
}

// The search goes from a character to the lowest key code that types it. Case does not matter, and
// an accented letter matches whether it is one character or a letter with a combining accent, on
// either side of the comparison. An empty character finds nothing.
TEST(ShortcutLayout, KeyCodeForCharacter)
{
    SimKeyboardLayout twoAs = SimKeyboardLayout::none();
    // Set in descending order, so that the expected 20 can come only from the lowest code and not
    // from the first one added. Key 20 types the capital, which must count as well.
    twoAs.set(50, QStringLiteral("a"));
    twoAs.set(20, QStringLiteral("A"));
    SimKeyboardLayout highOnly = SimKeyboardLayout::none();
    // Just past the last code searched, 127, so this "a" must not be found.
    highOnly.set(128, QStringLiteral("a"));
    SimKeyboardLayout decomposed = SimKeyboardLayout::none();
    decomposed.set(7, QStringLiteral("e\u0301"));

    const SimKeyboardLayout us = SimKeyboardLayout::us();
    const SimKeyboardLayout azerty = SimKeyboardLayout::azerty();
    const SimKeyboardLayout none = SimKeyboardLayout::none();
    const struct {
        const char* name;
        const KeyboardLayout& layout;
        QString character;
        std::optional<std::uint32_t> keyCode;
    } cases[] = {
        {"us a", us, QStringLiteral("a"), 0},
        {"us A", us, QStringLiteral("A"), 0},
        {"us q", us, QStringLiteral("q"), 12},
        {"azerty a", azerty, QStringLiteral("a"), 12},
        {"azerty q", azerty, QStringLiteral("q"), 0},
        {"azerty é", azerty, QStringLiteral("é"), 19},
        {"azerty É", azerty, QStringLiteral("É"), 19},
        {"azerty decomposed é", azerty, QStringLiteral("e\u0301"), 19},
        {"decomposed layout", decomposed, QStringLiteral("é"), 7},
        {"space", us, QStringLiteral(" "), 49},
        {"none", none, QStringLiteral("a"), std::nullopt},
        {"not typed", us, QStringLiteral("é"), std::nullopt},
        {"empty", us, QString(), std::nullopt},
        {"lowest code wins", twoAs, QStringLiteral("a"), 20},
        {"only 0 to 127", highOnly, QStringLiteral("a"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::keyCodeForCharacter(c.character, c.layout), c.keyCode) << c.name;
}

// The raw text of a key, before keyLabel() puts it in capitals: key 19 on AZERTY gives "é" here
// and "É" in a label. Text of several characters is kept whole.
TEST(ShortcutLayout, TranslatedCharacterKeepsTheLayoutText)
{
    SimKeyboardLayout layout = SimKeyboardLayout::azerty();
    layout.set(3, QStringLiteral("ab"));
    // The two sides of the 16-bit limit: 65535 is still looked up, while 65536 is refused although
    // the layout has a text for it.
    layout.set(65535, QStringLiteral("x"));
    layout.set(65536, QStringLiteral("y"));
    // An empty text counts as none, so callers get no value rather than an empty string, just as
    // with a layout that types nothing.
    layout.set(5, QString());
    EXPECT_EQ(Shortcut::translatedCharacter(19, layout), QStringLiteral("é"));
    EXPECT_EQ(Shortcut::translatedCharacter(3, layout), QStringLiteral("ab"));
    EXPECT_EQ(Shortcut::translatedCharacter(65535, layout), QStringLiteral("x"));
    EXPECT_EQ(Shortcut::translatedCharacter(65536, layout), std::nullopt);
    EXPECT_EQ(Shortcut::translatedCharacter(5, layout), std::nullopt);
    EXPECT_EQ(Shortcut::translatedCharacter(0, SimKeyboardLayout::none()), std::nullopt);
}

} // namespace
} // namespace tarvane
