/*
 * Checks, table by table, how a shortcut held as a key code and modifier bits becomes the number
 * or text each desktop stores, how a GTK spelling is read back, and how the command bound to it is
 * quoted and recognised. The rows go through HotkeyChords with simulated layouts and through
 * InvokeCommand with program paths. No table shares state with another, and a scoped trace names
 * the row that failed.
 */
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/wayland/HotkeyChords.h"
#include "platform/wayland/InvokeCommand.h"
#include "shortcut/Shortcut.h"

#include <gtest/gtest.h>

namespace tarvane {
namespace {

using namespace CarbonModifiers;

// Qt's modifier bits and keys, as kglobalaccel keeps them.
constexpr int kQtShift = 0x02000000;
constexpr int kQtCtrl = 0x04000000;
constexpr int kQtAlt = 0x08000000;
// Control lands on this bit and Command on kQtCtrl. The same key is written Mod4 for sway, Super
// for GTK and LOGO for the portal.
constexpr int kQtMeta = 0x10000000;

// The spellings of one shortcut. An empty field means that desktop gets no chord, so a default
// Chords is what a key that cannot be written should give.
struct Chords {
    std::optional<int> qt;
    std::optional<QString> sway;
    std::optional<QString> gtk;
    std::optional<QString> portal;
    bool operator==(const Chords&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Chords. The Qt number is printed in decimal, and a dash marks an empty field.
void PrintTo(const Chords& c, std::ostream* out)
{
    *out << (c.qt ? std::to_string(*c.qt) : "-") << " " << (c.sway ? c.sway->toStdString() : "-") << " "
         << (c.gtk ? c.gtk->toStdString() : "-") << " " << (c.portal ? c.portal->toStdString() : "-");
}

// Each desktop matches keysyms: a character key is named by what it types in
// the layout now, a named key by its name, modifiers in each desktop's words.
TEST(HotkeyChords, AShortcutIsWrittenAsEachDesktopWritesIt)
{
    const SimKeyboardLayout us = SimKeyboardLayout::us();
    const SimKeyboardLayout azerty = SimKeyboardLayout::azerty();
    const SimKeyboardLayout none = SimKeyboardLayout::none();
    struct Case {
        const char* name;
        const KeyboardLayout& layout;
        // Zero is a real key here, the one that types a in the US layout and q in AZERTY, so it
        // must not be taken for no key.
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        Chords chords;
    };
    // Qt's number is the modifier bits or-ed with the key, a letter in upper case: 0x04000000 |
    // 0x08000000 | 0x41 gives 0x0C000041 in the first row, where the text forms have a small a.
    // The named keys used here lie just above 0x01000000, below the lowest modifier bit, so the
    // two parts do not overlap.
    const Case cases[] = {
        {"the default", us, 0, Command | Option,
         {kQtCtrl | kQtAlt | 'A', "Ctrl+Alt+a", "<Control><Alt>a", "CTRL+ALT+a"}},
        {"the same key in AZERTY types q", azerty, 0, Command | Option,
         {kQtCtrl | kQtAlt | 'Q', "Ctrl+Alt+q", "<Control><Alt>q", "CTRL+ALT+q"}},
        {"a letter only AZERTY has", azerty, 19, Command,
         {kQtCtrl | 0xc9, "Ctrl+eacute", "<Control>eacute", "CTRL+eacute"}},
        {"punctuation by its keysym name", us, 43, Control | Shift,
         {kQtMeta | kQtShift | ',', "Mod4+Shift+comma", "<Super><Shift>comma", "LOGO+SHIFT+comma"}},
        {"every modifier, in Qt's order", us, 36, Command | Option | Control | Shift,
         {kQtMeta | kQtCtrl | kQtAlt | kQtShift | 0x01000004, "Mod4+Ctrl+Alt+Shift+Return",
          "<Super><Control><Alt><Shift>Return", "LOGO+CTRL+ALT+SHIFT+Return"}},
        {"a function key needs no layout", none, 122, Option, {kQtAlt | 0x01000030, "Alt+F1", "<Alt>F1", "ALT+F1"}},
        {"Échap alone", us, 53, 0, {0x01000000, "Escape", "Escape", "Escape"}},
        {"space", us, 49, Command, {kQtCtrl | ' ', "Ctrl+space", "<Control>space", "CTRL+space"}},
        {"a letter with no layout to read", none, 0, Command | Option, {}},
        {"a key the table does not know", us, 200, Command, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The initialisers follow the field order of Chords; three fields share a type, so a
        // swapped pair would still compile and only show up as a failed row.
        const Chords chords{HotkeyChords::qtKeyCode(c.keyCode, c.modifiers, c.layout),
                            HotkeyChords::swayChord(c.keyCode, c.modifiers, c.layout),
                            HotkeyChords::gtkAccelerator(c.keyCode, c.modifiers, c.layout),
                            HotkeyChords::portalTrigger(c.keyCode, c.modifiers, c.layout)};
        EXPECT_EQ(chords, c.chords);
    }
}

// GNOME's settings may spell a chord in several ways; read back, they compare
// equal to ours, and anything else is no chord.
TEST(HotkeyChords, AGtkAcceleratorIsReadBackWhateverItsSpelling)
{
    using A = HotkeyChords::Accelerator;
    const struct {
        const char* text;
        std::optional<A> accelerator;
    } cases[] = {
        {"<Control><Alt>a", A{Command | Option, "a"}},
        {"<Primary><Alt>A", A{Command | Option, "a"}},
        {"<ctrl><mod1>a", A{Command | Option, "a"}},
        {"<Super><Shift>Return", A{Control | Shift, "Return"}},
        {"<Control>eacute", A{Command, "eacute"}},
        {" <Alt>F1 ", A{Option, "F1"}},
        {"<Control><Alt>return", A{Command | Option, "Return"}},
        {"", std::nullopt},
        {"<Control><Alt>", std::nullopt},
        {"<Control", std::nullopt},
        {"<Hyper>a", std::nullopt},
        {"<Control>nosuchkey", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Primary, ctrl and Control all have to come back as Command, with the key in its usual
        // case: A gives a, return gives Return. Modifiers without a key, an unclosed bracket or an
        // unknown name give nothing rather than part of a chord.
        EXPECT_EQ(HotkeyChords::parseGtkAccelerator(QString::fromUtf8(c.text)), c.accelerator);
    }
}

// The command a desktop's shortcut runs: a shell reads it back as the path
// and --invoke; sway reads its binding twice, so a path it would change is
// refused rather than bound wrong.
TEST(InvokeCommand, TheCommandToBindSurvivesTheShellsThatReadIt)
{
    const struct {
        const char* program;
        QString shell;
        // Empty where the path holds a single quote, a dollar sign or a backslash. A space or a
        // semicolon is accepted, with the shell-quoted path placed inside double quotes.
        std::optional<QString> sway;
    } cases[] = {
        {"/usr/bin/tarvane", "/usr/bin/tarvane --invoke", QStringLiteral("/usr/bin/tarvane --invoke")},
        {"/home/léa/Mes programmes/tarvane", "'/home/léa/Mes programmes/tarvane' --invoke",
         QStringLiteral("\"'/home/léa/Mes programmes/tarvane'\" --invoke")},
        {"/opt/l'outil/tarvane", "'/opt/l'\\''outil/tarvane' --invoke", std::nullopt},
        {"/opt/$HOME/tarvane", "'/opt/$HOME/tarvane' --invoke", std::nullopt},
        {"/opt/a\\b/tarvane", "'/opt/a\\b/tarvane' --invoke", std::nullopt},
        {"/opt/x;rm -rf ~/tarvane", "'/opt/x;rm -rf ~/tarvane' --invoke",
         QStringLiteral("\"'/opt/x;rm -rf ~/tarvane'\" --invoke")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const QString program = QString::fromUtf8(c.program);
        EXPECT_EQ(InvokeCommand::shellCommand(program), c.shell);
        EXPECT_EQ(InvokeCommand::swayExec(program), c.sway);
        // Splitting the quoted command must give back exactly two words, so a path with a space in
        // it stays one argument.
        EXPECT_EQ(InvokeCommand::shellWords(c.shell), (QStringList{program, QStringLiteral("--invoke")}));
        EXPECT_TRUE(InvokeCommand::runsInvoke(c.shell, program));
    }
}

// What a desktop's keybinding runs, read back: this program's --invoke only.
TEST(InvokeCommand, ACommandRunsUsOnlyWithOurPathOrNameAndInvoke)
{
    const QString program = QStringLiteral("/opt/tarvane/bin/tarvane");
    const struct {
        const char* command;
        bool runsUs;
    } cases[] = {
        {"/opt/tarvane/bin/tarvane --invoke", true},
        {"tarvane --invoke", true},
        {"\"/opt/tarvane/bin/tarvane\" --invoke", true},
        {"/opt/tarvane/bin/tarvane --express", false},
        {"/opt/tarvane/bin/tarvane", false},
        {"/opt/other/bin/tarvane --invoke", false},
        {"--invoke /opt/tarvane/bin/tarvane", false},
        {"notify-send --invoke", false},
        {"'/opt/tarvane/bin/tarvane --invoke", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The order of the words counts as well as the words: our full path or bare file name
        // first, then --invoke. An unclosed quote makes the command unreadable, so it is refused
        // although the path in it is ours.
        EXPECT_EQ(InvokeCommand::runsInvoke(QString::fromUtf8(c.command), program), c.runsUs);
    }
}

} // namespace
} // namespace tarvane
