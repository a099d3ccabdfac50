/*
 * Checks the global shortcut on desktops that run a command for it instead of passing the key to
 * the program. GnomeHotkeys works through a function that stands for the gsettings tool,
 * SwayHotkeys through one that returns sway's configuration, and UnboundHotkeys only hands back a
 * fixed advice. FakeGsettings keeps the settings in a map that the test and the service share, so
 * a test can prepare them beforehand and read what was written afterwards. Each service is asked
 * to register a chord first; lastDetail then tells about that call, so the order of the two
 * matters.
 */
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/wayland/GnomeHotkeys.h"
#include "platform/wayland/SwayHotkeys.h"
#include "platform/wayland/WaylandHotkeys.h"
#include "shortcut/Shortcut.h"

#include <gtest/gtest.h>

#include <map>

namespace tarvane {
namespace {

using namespace CarbonModifiers;
using Status = HotkeyService::Status;

// The modifiers carry Mac names but are matched to PC keys: the texts expected below show Command
// as Ctrl, Option as Alt and Control as Super.
constexpr std::uint32_t kCtrlAlt = Command | Option;
// The advice below and the sway line further down spell this path out, so a change here has to be
// made there too.
const QString kProgram = QStringLiteral("/usr/bin/tarvane");
// An entry other than GnomeHotkeys::kOurPath. Some tests put a foreign command in it, others a
// command of ours made by hand. The slashes at both ends are part of a gsettings path.
const QString kCustom0 = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
// Advice is compared as a whole, so a change of wording in the services has to be repeated in
// these constants.
const QString kGnomeAdvice = QStringLiteral(
    "GNOME ne transmet pas les raccourcis aux programmes : créez-le depuis les réglages de Tarvane, ou associez-lui "
    "la commande « /usr/bin/tarvane --invoke » dans Paramètres › Clavier › Raccourcis personnalisés");
const QString kOtherChord = QStringLiteral("le raccourci personnalisé de GNOME qui lance Tarvane a une autre "
                                           "combinaison : mettez-le à jour depuis les réglages de Tarvane");
const QString kUnwritable = QStringLiteral("les réglages de GNOME n'ont pas pu être écrits");

// gnome-settings-daemon's keys as gsettings prints and reads them.
struct FakeGsettings {
    // Keyed by schema and key with a space between, or schema, colon, path, space and key for one
    // entry. The values stay in GVariant text, quotes included, just as they pass through the
    // runner.
    std::map<QString, QString> values;
    // When false, a get returns nothing, which is how the runner reports a command that failed.
    bool reads = true;
    bool writes = true;
    // The arguments of each set, refused ones included, in the order they came. What keybinding
    // prepares does not show up here, since it writes to the map directly.
    std::vector<QStringList> sets;

    // Must give the same text as the runner makes from its second and third arguments, or prepared
    // settings would not be found.
    static QString listKey() { return GnomeHotkeys::kListSchema + QStringLiteral(" custom-keybindings"); }
    static QString entryKey(const QString& path, const char* key)
    {
        return GnomeHotkeys::kEntrySchema + u':' + path + u' ' + QLatin1String(key);
    }
    // Prepares an existing keybinding as a user would have left it: its command, its chord and its
    // place in the list. Calling it twice for one path would list that path twice.
    void keybinding(const QString& path, const QString& command, const QString& binding)
    {
        values[entryKey(path, "command")] = GVariantText::string(command);
        values[entryKey(path, "binding")] = GVariantText::string(binding);
        // Indexing the map creates an empty text on first use, and that is no list, so the text of
        // an empty list takes its place before parsing.
        QStringList paths = *GVariantText::parseStringList(values[listKey()].isEmpty() ? QStringLiteral("@as []") : values[listKey()]);
        values[listKey()] = GVariantText::stringList(paths << path);
    }
    // The value with its GVariant quoting removed, or nothing if the key was not set or does not
    // hold a string.
    std::optional<QString> entry(const QString& path, const char* key) const
    {
        const auto found = values.find(entryKey(path, key));
        return found == values.end() ? std::nullopt : GVariantText::parseString(found->second);
    }

    // The function returned holds a pointer to this object, so the fake must outlive the service
    // that uses it and must not be moved meanwhile.
    GnomeHotkeys::Gsettings runner()
    {
        return [this](const QStringList& arguments) -> std::optional<QString> {
            if (arguments.size() == 3 && arguments[0] == QLatin1String("get")) {
                if (!reads)
                    return std::nullopt;
                const auto found = values.find(arguments[1] + u' ' + arguments[2]);
                if (found != values.end())
                    return found->second;
                // A key that was not set still reads well and gives its default, an empty list or
                // an empty string. Nothing is returned only when reading as such fails.
                return arguments[2] == QLatin1String("custom-keybindings") ? QStringLiteral("@as []")
                                                                           : QStringLiteral("''");
            }
            if (arguments.size() == 4 && arguments[0] == QLatin1String("set")) {
                // Recorded before the check on writes, so that a refused attempt can be seen too.
                sets.push_back(arguments);
                if (!writes)
                    return std::nullopt;
                values[arguments[1] + u' ' + arguments[2]] = arguments[3];
                // An empty text means success, as a set prints nothing; only nullopt is a failure.
                return QString();
            }
            // Any other command, or a wrong number of arguments, fails the test instead of passing
            // for a refused call.
            ADD_FAILURE() << arguments.join(u' ').toStdString();
            return std::nullopt;
        };
    }
};

// GNOME runs our command for a key of its own: the shortcut counts as set
// up only when a custom keybinding runs this program's --invoke for that
// very chord; otherwise the user reads what to do, and may have it written.
TEST(GnomeHotkeys, TheShortcutIsSetUpOnlyWhenAKeybindingRunsUsForThatChord)
{
    // The offer depends on whether some keybinding runs this program with --invoke, not on the
    // status: it is an update even where the shortcut is already set up, and a creation where the
    // command is foreign or lacks --invoke. If the settings cannot be read there is no offer at
    // all. The second row shows that Primary counts as Control and that the case of the letter
    // does not matter.
    const struct {
        const char* name;
        std::function<void(FakeGsettings&)> settings;
        Status status;
        QString advice;
        std::optional<QString> offer;
    } cases[] = {
        {"no custom keybinding", [](FakeGsettings&) {}, Status::Unsupported, kGnomeAdvice,
         QStringLiteral("Créer le raccourci dans GNOME")},
        {"ours, spelt otherwise",
         [](FakeGsettings& g) { g.keybinding(kCustom0, QStringLiteral("/usr/bin/tarvane --invoke"), "<Primary><Alt>A"); },
         Status::Ok, {}, QStringLiteral("Mettre à jour le raccourci de GNOME")},
        {"ours, by its bare name",
         [](FakeGsettings& g) { g.keybinding(kCustom0, QStringLiteral("tarvane --invoke"), "<Control><Alt>a"); },
         Status::Ok, {}, QStringLiteral("Mettre à jour le raccourci de GNOME")},
        {"ours, on another chord",
         [](FakeGsettings& g) { g.keybinding(kCustom0, QStringLiteral("tarvane --invoke"), "<Super>t"); },
         Status::Unsupported, kOtherChord, QStringLiteral("Mettre à jour le raccourci de GNOME")},
        {"the chord runs something else",
         [](FakeGsettings& g) { g.keybinding(kCustom0, QStringLiteral("gnome-terminal"), "<Control><Alt>a"); },
         Status::Unsupported, kGnomeAdvice, QStringLiteral("Créer le raccourci dans GNOME")},
        {"our program without --invoke",
         [](FakeGsettings& g) { g.keybinding(kCustom0, QStringLiteral("/usr/bin/tarvane"), "<Control><Alt>a"); },
         Status::Unsupported, kGnomeAdvice, QStringLiteral("Créer le raccourci dans GNOME")},
        {"settings that cannot be read", [](FakeGsettings& g) { g.reads = false; }, Status::Unsupported, kGnomeAdvice,
         std::nullopt},
    };
    // Gives key codes their letters: in the chords expected below, key 0 is a and key 1 is s.
    const SimKeyboardLayout us = SimKeyboardLayout::us();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGsettings gsettings;
        c.settings(gsettings);
        GnomeHotkeys service(us, kProgram, gsettings.runner());
        EXPECT_EQ(service.registerHotkey(0, kCtrlAlt, {0, 1}), c.status);
        EXPECT_EQ(service.lastDetail().advice, c.advice);
        EXPECT_EQ(service.desktopShortcutOffer(0, kCtrlAlt), c.offer);
        EXPECT_TRUE(gsettings.sets.empty()) << "nothing is written unasked";
    }
}

TEST(GnomeHotkeys, TheButtonWritesOurKeybindingOnceAndKeepsTheOthers)
{
    const SimKeyboardLayout us = SimKeyboardLayout::us();
    FakeGsettings gsettings;
    gsettings.keybinding(kCustom0, QStringLiteral("gnome-terminal"), QStringLiteral("<Super>t"));
    // The folder has a space in its name, which makes the quoting of the command visible below.
    GnomeHotkeys service(us, QStringLiteral("/opt/Mes outils/tarvane"), gsettings.runner());

    ASSERT_EQ(service.createDesktopShortcut(0, kCtrlAlt), Status::Ok);
    const QString ours = GnomeHotkeys::kOurPath;
    // entry has already removed the GVariant quotes, so the ones left belong to the command
    // itself: without them the path would split at its space.
    EXPECT_EQ(gsettings.entry(ours, "command"), QStringLiteral("'/opt/Mes outils/tarvane' --invoke"));
    EXPECT_EQ(gsettings.entry(ours, "binding"), QStringLiteral("<Control><Alt>a"));
    EXPECT_EQ(gsettings.entry(ours, "name"), QStringLiteral("Tarvane"));
    // Our path is added behind the entry that was there; writing a list with ours alone would drop
    // the user's other keybinding.
    EXPECT_EQ(GVariantText::parseStringList(gsettings.values[FakeGsettings::listKey()]), (QStringList{kCustom0, ours}));
    EXPECT_EQ(gsettings.entry(kCustom0, "command"), QStringLiteral("gnome-terminal"));
    // Reads back what was just written, so the command with its quoted path must be recognised as
    // this program's.
    EXPECT_EQ(service.registerHotkey(0, kCtrlAlt, {0, 1}), Status::Ok);

    // Another chord later: the same keybinding changes, none is added.
    ASSERT_EQ(service.createDesktopShortcut(1, Control | Shift), Status::Ok);
    // Control and Shift with key 1 become Super, Shift and s.
    EXPECT_EQ(gsettings.entry(ours, "binding"), QStringLiteral("<Super><Shift>s"));
    EXPECT_EQ(GVariantText::parseStringList(gsettings.values[FakeGsettings::listKey()]), (QStringList{kCustom0, ours}));
    // There is only one keybinding of ours, so moving it to the new chord gives up the old one.
    EXPECT_EQ(service.registerHotkey(0, kCtrlAlt, {0, 1}), Status::Unsupported);
    EXPECT_EQ(service.registerHotkey(1, Control | Shift, {0, 1}), Status::Ok);
}

TEST(GnomeHotkeys, SettingsThatCannotBeWrittenAreSaidSoAndLeaveTheListAlone)
{
    const SimKeyboardLayout us = SimKeyboardLayout::us();
    // Writing is refused in both rounds; the second one refuses reading as well. The status and
    // the advice are the same either way.
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "unwritable" : "unreadable");
        FakeGsettings gsettings;
        gsettings.keybinding(kCustom0, QStringLiteral("gnome-terminal"), QStringLiteral("<Super>t"));
        const QString list = gsettings.values[FakeGsettings::listKey()];
        gsettings.writes = false;
        gsettings.reads = readable;
        GnomeHotkeys service(us, kProgram, gsettings.runner());
        EXPECT_EQ(service.createDesktopShortcut(0, kCtrlAlt), Status::Failed);
        EXPECT_EQ(service.lastDetail().advice, kUnwritable);
        EXPECT_EQ(gsettings.values[FakeGsettings::listKey()], list);
    }
}

TEST(GVariantText, StringsRoundTripThroughGsettingsTextForm)
{
    // Each value strains the quoting in its own way: an apostrophe, a backslash, letters outside
    // ASCII and an empty string, which has to come back as a value and not as nullopt.
    for (const QString& value : {QStringLiteral("plain"), QStringLiteral("l'outil"), QStringLiteral("a\\b"),
                                 QStringLiteral("« guillemets »"), QString()}) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(GVariantText::parseString(GVariantText::string(value)), value);
    }
    // GVariant prints a string that holds an apostrophe in double quotes, so both kinds of quotes
    // have to be read.
    EXPECT_EQ(GVariantText::parseString(u"\"it's\""), QStringLiteral("it's"));
    // An empty list has no element to show its type, so it is printed with the type in front.
    EXPECT_EQ(GVariantText::parseStringList(u"@as []"), QStringList{});
    EXPECT_EQ(GVariantText::parseStringList(u"['/a/', \"/b'/\"]"), (QStringList{"/a/", "/b'/"}));
    EXPECT_EQ(GVariantText::parseStringList(GVariantText::stringList({"/a/", "/b'/"})), (QStringList{"/a/", "/b'/"}));
    // Text that is not exactly one value gives nothing, rather than the part that could be read:
    // an open quote, a second string, a missing comma, a list without brackets.
    EXPECT_EQ(GVariantText::parseString(u"'unterminated"), std::nullopt);
    EXPECT_EQ(GVariantText::parseString(u"'a' 'b'"), std::nullopt);
    EXPECT_EQ(GVariantText::parseStringList(u"['/a/' '/b/']"), std::nullopt);
    EXPECT_EQ(GVariantText::parseStringList(u"/a/"), std::nullopt);
}

// sway's configuration, as get_config gives it: the binding counts when it
// runs this program's --invoke on the chord, however the chord is spelt.
TEST(SwayHotkeys, AConfigurationBindsTheChordToInvokeOrNot)
{
    // The modifiers have to be the same set, in whatever order: Alt+Ctrl matches, while an added
    // Shift does not. In the row with two variables, putting Mod4 for $mod inside $modifier would
    // leave Mod4ifier, so the whole name has to be matched to arrive at Mod1.
    const struct {
        const char* name;
        const char* config;
        bool binds;
    } cases[] = {
        {"the line we give", "bindsym Ctrl+Alt+a exec /usr/bin/tarvane --invoke", true},
        {"with a variable and other names", "set $mod Mod1\nbindsym Control+$mod+A exec tarvane --invoke", true},
        {"with flags", "  bindsym --no-repeat --to-code Ctrl+Alt+a exec --no-startup-id /usr/bin/tarvane --invoke",
         true},
        {"modifiers in another order", "bindsym Alt+Ctrl+a exec /usr/bin/tarvane --invoke", true},
        {"another chord", "bindsym Ctrl+Alt+Shift+a exec /usr/bin/tarvane --invoke", false},
        {"another key", "bindsym Ctrl+Alt+q exec /usr/bin/tarvane --invoke", false},
        {"another program", "bindsym Ctrl+Alt+a exec /usr/bin/foot", false},
        {"our program without --invoke", "bindsym Ctrl+Alt+a exec /usr/bin/tarvane", false},
        {"not a command to run", "bindsym Ctrl+Alt+a kill", false},
        {"commented out", "# bindsym Ctrl+Alt+a exec /usr/bin/tarvane --invoke", false},
        {"$mod and $modifier told apart",
         "set $mod Mod4\nset $modifier Mod1\nbindsym Ctrl+$modifier+a exec tarvane --invoke", true},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is passed by name, and kProgram is the full path; rows that say just tarvane
        // show that the bare name is accepted for it.
        EXPECT_EQ(SwayHotkeys::bindsInvoke(QString::fromUtf8(c.config), kCtrlAlt, QStringLiteral("a"), kProgram),
                  c.binds);
    }
}

TEST(SwayHotkeys, WhatToDoFollowsWhatSwaySaid)
{
    // The line the user is told to add. The first row has the same text as its configuration, so
    // following the advice leads to Ok.
    const QString line = QStringLiteral("bindsym Ctrl+Alt+a exec /usr/bin/tarvane --invoke");
    // A config of nullopt means that sway did not answer, while an empty string is an answer
    // without bindings. The last row uses the empty one, so its advice comes from the dollar sign
    // in the path and not from silence.
    const struct {
        const char* name;
        QString program;
        std::optional<QString> config;
        Status status;
        QString advice;
    } cases[] = {
        {"bound", kProgram, QStringLiteral("bindsym Ctrl+Alt+a exec /usr/bin/tarvane --invoke"), Status::Ok, {}},
        {"not bound", kProgram, QStringLiteral("bindsym Mod4+Return exec foot"), Status::Unsupported,
         QStringLiteral("sway ne transmet pas les raccourcis aux programmes : ajoutez à sa configuration la ligne « %1 "
                        "», puis rechargez-la (swaymsg reload)")
             .arg(line)},
        {"sway silent", kProgram, std::nullopt, Status::Unsupported,
         QStringLiteral("sway ne répond pas sur son socket IPC : vérifiez que sa configuration contient la ligne « %1 »")
             .arg(line)},
        {"a path sway would change", QStringLiteral("/opt/$x/tarvane"), QString(), Status::Unsupported,
         QStringLiteral("le chemin de Tarvane (« /opt/$x/tarvane ») ne peut pas figurer dans une commande de sway : "
                        "installez Tarvane dans un dossier sans guillemets, barres obliques inverses ni « $ »")},
    };
    const SimKeyboardLayout us = SimKeyboardLayout::us();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwayHotkeys service(us, c.program, [&] { return c.config; });
        EXPECT_EQ(service.registerHotkey(0, kCtrlAlt, {0, 1}), c.status);
        EXPECT_EQ(service.lastDetail().advice, c.advice);
        // Unlike GNOME, sway gets no offer to have the shortcut written, not even when it is
        // unbound.
        EXPECT_EQ(service.desktopShortcutOffer(0, kCtrlAlt), std::nullopt);
    }
}

// On every desktop that runs a command for the shortcut, a key alone (Échap
// during an express answer) is not taken, without advice: its owner says so.
TEST(DesktopBindings, AKeyAloneIsNeverTakenAndNeedsNoAdvice)
{
    const SimKeyboardLayout us = SimKeyboardLayout::us();
    FakeGsettings gsettings;
    GnomeHotkeys gnome(us, kProgram, gsettings.runner());
    // This configuration does bind Escape to the command, so the refusal below comes from the
    // missing modifiers and not from a missing binding.
    SwayHotkeys sway(us, kProgram, [] { return std::optional<QString>(QStringLiteral("bindsym Escape exec tarvane --invoke")); });
    UnboundHotkeys other(QStringLiteral("associez-lui la commande"));
    for (HotkeyService* service : std::initializer_list<HotkeyService*>{&gnome, &sway, &other}) {
        // Key 53 without modifiers is Escape. The three services are called through their common
        // base, as each must give the same answer.
        EXPECT_EQ(service->registerHotkey(53, 0, {0, 2}), Status::Unsupported);
        EXPECT_TRUE(service->lastDetail().advice.isEmpty());
    }
    // The same object now gets a chord with modifiers and returns the advice it was built with, so
    // the empty advice above was due to the lone key.
    EXPECT_EQ(other.registerHotkey(0, kCtrlAlt, {0, 1}), Status::Unsupported);
    EXPECT_EQ(other.lastDetail().advice, QStringLiteral("associez-lui la commande"));
}

} // namespace
} // namespace tarvane
