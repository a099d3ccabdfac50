// The settings window on the real X11 desktop, driven with QTest and, for the
// shortcut, with real keys.
#include "ShownTexts.h"
#include "TestHome.h"

#include "model/Account.h"
#include "model/ActionStore.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimQueue.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/x11/X11Desktop.h"
#include "settings/Autostart.h"
#include "settings/SettingsWindowController.h"
#include "settings/VoiceProfile.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"
#include "shortcut/ShortcutRecorderView.h"
#include "support/AppProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

// Drives the real settings window on an X11 display and checks both what its controls show and
// what they write. The fixture gives the controller an in-memory store, shared with Prefs, and the
// real desktop with its opener replaced; the callbacks for shortcut changes and suspension append
// to `log`, so their order can be compared. A test usually calls open(), finds controls by object
// name, acts on them with QTest or xdotool, then reads the store. Most of this state belongs to
// the whole process, so TearDown must undo what SetUp put in place.
const auto* const kQtApplication = e2e::addQtTestEnvironment<QApplication>("settings_e2e");

// The real desktop, with the opener noted instead of run.
class SettingsWindowOnX11 : public test::TempHome {
protected:
    void SetUp() override
    {
        // The skip returns before anything is set up, but googletest still calls TearDown, which
        // therefore makes the same check.
        if (!e2e::haveDisplay())
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
        TempHome::SetUp();
        savedHome_ = qgetenv("HOME");
        QDir().mkpath(root() + "/home");
        // HOME points into the temporary folder, so that a claude installed in the real home does
        // not reach the path placeholder. The folder exists before HOME names it.
        qputenv("HOME", QFile::encodeName(root() + "/home"));
        store = std::make_shared<MemorySettingsStore>();
        // Prefs holds its store globally: the controller writes through it, and the tests read the
        // same object.
        Prefs::useStore(store);
        x11_ = std::make_unique<X11Desktop>();
        Desktop& real = x11_->desktop();
        // The arguments are matched by position, with `workspace` in the opener's place. The rest
        // is the real desktop, so x11_ has to outlive desktop_.
        desktop_ = std::make_unique<Desktop>(Desktop{real.queue, real.accessibility, real.pasteboard, real.input,
                                                     workspace, real.screens, real.keyboard, real.hotkeys, real.events,
                                                     real.primary, real.terminals});
    }

    void TearDown() override
    {
        if (!e2e::haveDisplay())
            return;
        // The controller goes first: its callbacks use this fixture, and it was built on the
        // desktops released below.
        controller.reset();
        // Toasts are top-level widgets that the controller does not take with it. One left over
        // would be counted among the notices of a later test. topLevelWidgets returns a copy, so
        // deleting during the loop is allowed.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "toast")
                delete widget;
        }
        desktop_.reset();
        x11_.reset();
        // Without this, the next test would start with the global store of this one.
        Prefs::useStore(nullptr);
        qputenv("HOME", savedHome_);
        TempHome::TearDown();
    }

    // With the real desktop's opener, or one that notes what it opens.
    SettingsWindowController& open(bool realOpener = false,
                                   std::function<bool(const Shortcut&)> tryShortcut = nullptr)
    {
        // A second call in one test replaces the controller, and the new window reads the store
        // afresh. The shortcut callback logs the value stored at the moment it is called, so a log
        // line also proves that the write came before the report.
        controller = std::make_unique<SettingsWindowController>(
            realOpener ? x11_->desktop() : *desktop_, std::move(tryShortcut),
            [this] { log.push_back("shortcutChange " + stored("shortcut")); },
            [this](bool suspend) { log.push_back(suspend ? "suspend true" : "suspend false"); });
        controller->showWindow();
        // Keys from xdotool go to whichever window has the focus, so a test may not go on before
        // this one is active. The check is not fatal because fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        return *controller;
    }

    // Looks up by object name and type together: a widget of the right name but another class also
    // gives null, with a failure that names it.
    template <typename Widget>
    Widget* control(const char* name) const
    {
        auto* widget = controller->window()->findChild<Widget*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }

    // "(none)" marks a key that was never written, which an empty stored string would not show.
    std::string stored(const char* key) const
    {
        const QVariant value = store->stored().value(QLatin1String(key));
        return value.isValid() ? value.toString().toStdString() : "(none)";
    }

    const KeyboardLayout& keyboard() const { return desktop_->keyboard; }
    HotkeyService& hotkeyService() const { return desktop_->hotkeys; }

    std::shared_ptr<MemorySettingsStore> store;
    std::unique_ptr<SettingsWindowController> controller;
    std::vector<std::string> log;
    // Declared before `workspace`, which is initialised with it.
    SimQueue simQueue;
    SimWorkspace workspace{simQueue};

private:
    QByteArray savedHome_;
    // Declared before desktop_, so that destruction in reverse order also releases desktop_ first.
    std::unique_ptr<X11Desktop> x11_;
    std::unique_ptr<Desktop> desktop_;
};

// Sends keys through the X server, so grabs by this or another process take effect; QTest hands
// its events straight to a widget. The tool may finish before the application has handled the key,
// which is why callers spin until the effect shows.
void xdotoolKey(const QString& keys)
{
    const e2e::ToolResult result = e2e::runCommand(u"xdotool"_s, {u"key"_s, keys});
    ASSERT_TRUE(result.succeeded()) << result.err.toStdString();
}

QString comboText(const QComboBox* combo)
{
    // Accepts null, so that a combo box not found gives a readable mismatch.
    return combo ? combo->currentText() : u"(missing)"_s;
}

// Every label and control whole inside the window, wrapped texts at their full height.
void expectNothingCutOff(QWidget* window)
{
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        // Hidden children have no place to check, and a child that is a window of its own has its
        // position on the screen, not in this window.
        if (!child->isVisibleTo(window) || child->isWindow())
            continue;
        // mapTo climbs through the parents, since a child's own position is relative to its direct
        // parent only.
        const QRect inWindow(child->mapTo(window, QPoint(0, 0)), child->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << child->metaObject()->className() << " "
                                                       << child->objectName().toStdString();
        // A wrapped label can lie inside the window and still clip its last line, so its height is
        // compared with what its text needs at its present width.
        if (const auto* label = qobject_cast<const QLabel*>(child); label && label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
}

TEST_F(SettingsWindowOnX11, TheWindowIsFixedCentredClosableAndHiddenWhenClosed)
{
    SettingsWindowController& settings = open();
    QWidget* window = settings.window();
    EXPECT_EQ(window->windowTitle(), u"Réglages de Tarvane"_s);
    EXPECT_EQ(window->width(), 520);
    EXPECT_GE(window->height(), 480);
    // Equal minimum and maximum sizes are what keep the user from resizing it.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The horizontal and vertical offsets are added: 10 pixels across and 30 down still pass.
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 40);

    expectNothingCutOff(window);

    // Becomes null if closing deletes the window. The short spin lets a deferred deletion happen,
    // and the fatal check on `kept` comes before the raw pointer is used again.
    const QPointer<QWidget> kept(window);
    window->close();
    e2e::spinFor(0.2);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(window->isVisible());
    settings.showWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // Showing again reuses the same window; it is not rebuilt.
    EXPECT_EQ(settings.window(), kept.data());
}

TEST_F(SettingsWindowOnX11, ALargerDesktopFontGetsAWindowLargeEnough)
{
    const QFont saved = QApplication::font();
    QFont large = saved;
    large.setPointSizeF(saved.pointSizeF() * 1.6);
    // Set before open(), so that the window is built and first shown under the larger font.
    QApplication::setFont(large);
    open();
    e2e::spinFor(0.2);
    QApplication::setFont(saved);
    QDir().mkpath(SCREENSHOT_DIR);
    controller->window()->grab().save(QStringLiteral(SCREENSHOT_DIR "/settings-window-large-font.png"));
    expectNothingCutOff(controller->window());
    // 520 is a minimum here, where the test at the ordinary font asks for exactly 520.
    EXPECT_GE(controller->window()->width(), 520);
}

TEST_F(SettingsWindowOnX11, EscapeOrCtrlWHidesTheWindowUnlessARecordingTakesIt)
{
    open();
    QWidget* window = controller->window();
    QTest::mouseClick(controller->recorder(), Qt::LeftButton);
    ASSERT_TRUE(controller->recorder()->recording());
    xdotoolKey(u"Escape"_s);
    // The first Escape is used up by the recording. The wait after it gives a window that hides
    // late the time to do so before it is checked.
    ASSERT_TRUE(e2e::spinUntil([&] { return !controller->recorder()->recording(); }, 5));
    e2e::spinFor(0.2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(stored("shortcut"), "(none)");

    for (const QString& keys : {u"Escape"_s, u"ctrl+w"_s}) {
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Takes the focus away from the recorder, so the key goes to the window and not to a
        // control that may record it.
        control<QWidget>("model")->setFocus();
        xdotoolKey(keys);
        EXPECT_TRUE(e2e::spinUntil([&] { return !window->isVisible(); }, 5)) << keys.toStdString();
    }
    // Neither the cancelled recording nor the hiding has stored a value.
    EXPECT_TRUE(store->stored().isEmpty());
}

TEST_F(SettingsWindowOnX11, WithNothingStoredTheControlsShowTheDefaults)
{
    open();
    EXPECT_EQ(comboText(control<QComboBox>("registre")), u"Neutre"_s);
    EXPECT_EQ(comboText(control<QComboBox>("model")), u"Sonnet 5 — rapide"_s);
    EXPECT_EQ(comboText(control<QComboBox>("agentModel")), u"Sonnet 5 — rapide"_s);
    EXPECT_EQ(comboText(control<QComboBox>("insertMode")), u"Écrire à la suite"_s);
    EXPECT_TRUE(control<QCheckBox>("expressEnabled")->isChecked());
    // With no stored id, the first default action is selected.
    EXPECT_EQ(comboText(control<QComboBox>("expressActionID")), Action::defaults().first().title);
    EXPECT_EQ(controller->expressActions(), Action::defaults());
    EXPECT_EQ(comboText(control<QComboBox>("expressRegistre")), u"Familier"_s);
    EXPECT_TRUE(control<QCheckBox>("expressAutoInsert")->isChecked());
    EXPECT_EQ(comboText(control<QComboBox>("clickToPasteSeconds")), u"Attendre un clic · 5 s"_s);
    EXPECT_FALSE(control<QCheckBox>("forceClipboardCapture")->isChecked());
    EXPECT_EQ(control<QLineEdit>("userName")->text(), Account::fullName());
    EXPECT_EQ(control<QLineEdit>("userName")->placeholderText(), u"Votre nom"_s);
    EXPECT_EQ(control<QLineEdit>("claudePath")->text(), QString());
    EXPECT_EQ(control<QLineEdit>("claudePath")->placeholderText(), u"introuvable — indiquez le chemin"_s);
    EXPECT_EQ(controller->analyzeStatus()->text(), u"Aucun profil — le registre familier écrira sans imiter personne."_s);
    EXPECT_EQ(control<QLabel>("help")->text(),
              u"Surlignez du texte n'importe où, frappez le raccourci : le menu s'ouvre sur la sélection. Chiffres "
              "pour choisir, Entrée pour valider, Échap pour fermer.\nLe registre choisi dans le popup est retenu pour "
              "cette action-là."_s);
    EXPECT_EQ(controller->recorder()->shortcut(), Shortcut::defaultShortcut(keyboard()));
    // The defaults are worked out for display, not saved, so a key in the store means that
    // something was chosen.
    EXPECT_TRUE(store->stored().isEmpty());
}

// Keys are named as this desktop names them in every text of the window, the
// recorder's too, never by their macOS symbols.
TEST_F(SettingsWindowOnX11, NoTextNamesAKeyByItsMacSymbol)
{
    // The stored form is the key code, a colon, then the sum of the modifiers: 2304 is Command 256
    // plus Option 2048, shown here as Ctrl and Alt.
    store->setValue(u"shortcut"_s, u"36:2304"_s);
    open();
    QStringList texts = testing::shownTexts(*controller->window());
    texts << controller->recorder()->displayText();
    EXPECT_TRUE(texts.contains(u"Ctrl+Alt+Entrée"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(testing::noMacKeySymbols(texts));
}

// One change made as a user makes it.
struct HandlerCase {
    const char* name;
    // The object name by which the test finds the widget; `act` then receives that widget.
    const char* control;
    std::function<void(QWidget*)> act;
    const char* key;
    // Compared together with its type, so false and 0 are different expectations.
    QVariant value;
};

// Prints the name alone, as the std::function has no readable form.
void PrintTo(const HandlerCase& c, std::ostream* out) { *out << c.name; }

// Picks the entry of a pop-up with the keyboard, from the top.
std::function<void(QWidget*)> choose(int index)
{
    // Home selects entry 0 and each Down moves one further, so choose(2) passes through 0 and 1
    // before stopping on 2. Entries on the way may be written too, but under the same key, and the
    // last one remains.
    return [index](QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(widget, Qt::Key_Down);
    };
}

std::function<void(QWidget*)> press()
{
    // Space toggles a check box, so the value written is the opposite of what it showed.
    return [](QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget, Qt::Key_Space);
    };
}

std::function<void(QWidget*)> type(const QString& text, Qt::Key commit)
{
    // Captured by value, because the function runs after type() has returned.
    return [text, commit](QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        // Selects and erases what the field held, since the name field starts filled in.
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(widget, Qt::Key_Backspace);
        // One key per character, non-ASCII ones included.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // Return commits in place and Tab commits by leaving the field; the cases below use both.
        QTest::keyClick(QApplication::focusWidget(), commit);
    };
}

// Runs the whole fixture anew for each case, so each one starts from an empty store.
class EachHandler : public SettingsWindowOnX11, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(EachHandler, WritesItsOwnKeyAtOnce)
{
    open();
    const HandlerCase& c = GetParam();
    QWidget* widget = control<QWidget>(c.control);
    ASSERT_TRUE(widget);
    c.act(widget);
    e2e::spinFor(0.1);
    const QVariantMap values = store->stored();
    // Comparing the full list of keys also shows that the control wrote nothing beside its own.
    EXPECT_EQ(values.keys(), QStringList{QLatin1String(c.key)});
    EXPECT_EQ(values.value(QLatin1String(c.key)), c.value);
    // Numeric variants of different types can compare equal, as 0 and false do, so the type is
    // checked separately.
    EXPECT_EQ(values.value(QLatin1String(c.key)).typeId(), c.value.typeId());
    // Neither callback concerns these controls; they serve the shortcut recorder.
    EXPECT_TRUE(log.empty());
}

// The indexes follow the order of each list. Registers run familier, soutenu, neutre, so choose(2)
// gives neutre, and in the list of waits entry 0 stores 0 seconds and entry 4 stores 12. The two
// text fields differ: a name keeps its outer spaces and may be stored empty, while a path is
// trimmed.
INSTANTIATE_TEST_SUITE_P(
    Controls, EachHandler,
    ::testing::Values(
        HandlerCase{"RegisterFamilier", "registre", choose(0), "registre", u"familier"_s},
        HandlerCase{"RegisterSoutenu", "registre", choose(1), "registre", u"soutenu"_s},
        HandlerCase{"ModelOpus", "model", choose(1), "model", u"claude-opus-5"_s},
        HandlerCase{"ModelHaiku", "model", choose(2), "model", u"claude-haiku-4-5-20251001"_s},
        HandlerCase{"AgentModelOpus", "agentModel", choose(1), "agentModel", u"claude-opus-5"_s},
        HandlerCase{"InsertReplace", "insertMode", choose(0), "insertMode", u"replace"_s},
        HandlerCase{"ExpressOff", "expressEnabled", press(), "expressEnabled", false},
        HandlerCase{"ExpressActionThird", "expressActionID", choose(2), "expressActionID", Action::defaults()[2].id},
        HandlerCase{"ExpressRegisterNeutre", "expressRegistre", choose(2), "expressRegistre", u"neutre"_s},
        HandlerCase{"ExpressInsertOff", "expressAutoInsert", press(), "expressAutoInsert", false},
        HandlerCase{"DoNotWait", "clickToPasteSeconds", choose(0), "clickToPasteSeconds", 0},
        HandlerCase{"TwelveSeconds", "clickToPasteSeconds", choose(4), "clickToPasteSeconds", 12},
        HandlerCase{"ForceClipboardOn", "forceClipboardCapture", press(), "forceClipboardCapture", true},
        HandlerCase{"NameOnReturn", "userName", type(u"  Zoé Lambert "_s, Qt::Key_Return), "userName", u"  Zoé Lambert "_s},
        HandlerCase{"NameOnLeaving", "userName", type(u"Zoé"_s, Qt::Key_Tab), "userName", u"Zoé"_s},
        HandlerCase{"EmptyNameIsStored", "userName", type(QString(), Qt::Key_Return), "userName", u""_s},
        HandlerCase{"PathTrimmed", "claudePath", type(u" \t/opt/claude/bin/claude  "_s, Qt::Key_Return), "claudePath",
                    u"/opt/claude/bin/claude"_s},
        HandlerCase{"PathOnLeaving", "claudePath", type(u"/usr/bin/claude"_s, Qt::Key_Tab), "claudePath",
                    u"/usr/bin/claude"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWindowOnX11, ClearingThePathRemovesItsKey)
{
    for (const QString& cleared : {QString(), u"   "_s, u" \t "_s}) {
        store->setValue(u"claudePath"_s, u"/opt/claude"_s);
        // A neighbour that must survive: after the clearing, `model` has to be the one key left.
        store->setValue(u"model"_s, u"claude-opus-5"_s);
        open();
        EXPECT_EQ(control<QLineEdit>("claudePath")->text(), u"/opt/claude"_s);
        // type() only builds the action; the second pair of parentheses runs it on the field.
        type(cleared, Qt::Key_Return)(control<QLineEdit>("claudePath"));
        EXPECT_EQ(store->stored().keys(), QStringList{u"model"_s}) << cleared.toStdString();
    }
}

TEST_F(SettingsWindowOnX11, ThePathPlaceholderShowsTheClaudeFound)
{
    // Under the HOME that SetUp set, this is ~/.local/bin/claude.
    const QString found = root() + "/home/.local/bin/claude";
    test::writeBytes(found, "#!/bin/sh\n");
    QFile::setPermissions(found, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    open();
    EXPECT_EQ(control<QLineEdit>("claudePath")->placeholderText(), found);
    // The path found is a suggestion in the placeholder; the field stays empty, as nothing was
    // chosen.
    EXPECT_EQ(control<QLineEdit>("claudePath")->text(), QString());
}

TEST_F(SettingsWindowOnX11, StoredValuesOutsideTheChoicesShowAChoiceAndRewriteNothing)
{
    // Three values that no list offers, and for agentModel one that is offered and must be shown
    // as it is.
    const QVariantMap values{{u"model"_s, u"claude-3-opus-20240229"_s},
                             {u"agentModel"_s, u"claude-opus-5"_s},
                             {u"clickToPasteSeconds"_s, 7},
                             {u"expressActionID"_s, u"disparue"_s}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store->setValue(it.key(), it.value());
    open();
    EXPECT_EQ(comboText(control<QComboBox>("model")), u"Sonnet 5 — rapide"_s);
    EXPECT_EQ(comboText(control<QComboBox>("agentModel")), u"Opus 5 — le plus fin"_s);
    // 7 seconds is not rounded to a neighbour: the control falls back to its default of 5.
    EXPECT_EQ(comboText(control<QComboBox>("clickToPasteSeconds")), u"Attendre un clic · 5 s"_s);
    EXPECT_EQ(comboText(control<QComboBox>("expressActionID")), Action::defaults().first().title);
    // Going through every control with the keyboard changes nothing either.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(store->stored(), values);
}

TEST_F(SettingsWindowOnX11, TheRecorderReportsInTheOrderTheDelegateNeeds)
{
    open();
    ShortcutRecorderView* recorder = controller->recorder();
    const QString standard = Shortcut::defaultStorageValue(keyboard());

    QTest::mouseClick(recorder, Qt::LeftButton);
    // The click alone suspends the hot key, before any key is pressed; otherwise the present
    // shortcut would act instead of being recorded.
    EXPECT_EQ(log, std::vector<std::string>{"suspend true"});
    log.clear();
    xdotoolKey(u"ctrl+shift+k"_s);
    ASSERT_TRUE(e2e::spinUntil([&] { return log.size() >= 2; }, 5));
    // Ctrl is stored as Command here, so Ctrl+Shift+K is key 40 with Command and Shift.
    const std::string recorded = Shortcut{40, CarbonModifiers::Command | CarbonModifiers::Shift}.storageValue().toStdString();
    // For a new combination the change is reported before the suspension ends, so the new shortcut
    // is already stored when the hot key comes back.
    EXPECT_EQ(log, (std::vector<std::string>{"shortcutChange " + recorded, "suspend false"}));
    EXPECT_EQ(recorder->displayText(), recorder->shortcut().displayLabel(keyboard()));

    log.clear();
    QTest::mouseClick(recorder, Qt::LeftButton);
    xdotoolKey(u"Delete"_s);
    ASSERT_TRUE(e2e::spinUntil([&] { return log.size() >= 3; }, 5));
    // Delete puts the default back, and in the other order: the suspension ends first, then the
    // change is reported. The log shows that the default value is really written, not just the key
    // removed.
    EXPECT_EQ(log, (std::vector<std::string>{"suspend true", "suspend false", "shortcutChange " + standard.toStdString()}));
    EXPECT_EQ(recorder->shortcut(), Shortcut::defaultShortcut(keyboard()));

    // From the keyboard alone: Tab to it, Space to record.
    log.clear();
    // The startup box is last in the tab order, so one Tab from it wraps round to the recorder.
    control<QWidget>("autostart")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), recorder);
    QTest::keyClick(recorder, Qt::Key_Space);
    EXPECT_TRUE(recorder->recording());
    xdotoolKey(u"ctrl+alt+j"_s);
    ASSERT_TRUE(e2e::spinUntil([&] { return log.size() >= 3; }, 5));
    const std::string typed = Shortcut{38, CarbonModifiers::Command | CarbonModifiers::Option}.storageValue().toStdString();
    EXPECT_EQ(log, (std::vector<std::string>{"suspend true", "shortcutChange " + typed, "suspend false"}));
}

// Another application grabs Ctrl+Alt+J. While recording, the recorder holds
// the keyboard, so the combination still reaches it, and the hot key's
// refusal is said there; a free combination is then taken.
TEST_F(SettingsWindowOnX11, ACombinationAnotherApplicationHoldsReachesTheRecorderAndIsRefused)
{
    // The arguments are a key code and modifiers, the same pair as for Ctrl+Alt+J in the
    // recorder's test.
    e2e::AppProcess holder(QStringLiteral(TARVANE_HOTKEY_HOLDER), {u"38"_s, u"2304"_s});
    // Waits until the other process says it has the combination; without this the attempt below
    // could come first and succeed.
    ASSERT_EQ(holder.waitForLine(QString()), u"held"_s);
    HotkeyRegistry registry(hotkeyService());
    HotkeyManager hotkeys(registry, [this] { return Prefs::shortcut(keyboard()); }, [] {});
    // Each combination recorded is first tried on the real hot key service, and the result decides
    // whether the recorder accepts it.
    open(false, [&](const Shortcut& shortcut) { return hotkeys.tryShortcut(shortcut); });
    ShortcutRecorderView* recorder = controller->recorder();

    QTest::mouseClick(recorder, Qt::LeftButton);
    ASSERT_TRUE(recorder->recording());
    xdotoolKey(u"ctrl+alt+j"_s);
    EXPECT_TRUE(e2e::spinUntil([&] { return recorder->errorMessage() == u"Combinaison indisponible"_s; }, 5))
        << recorder->displayText().toStdString();
    // A refusal leaves the recording open for another try and stores nothing.
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(stored("shortcut"), "(none)");

    xdotoolKey(u"ctrl+alt+k"_s);
    ASSERT_TRUE(e2e::spinUntil([&] { return !recorder->recording(); }, 5));
    EXPECT_EQ(stored("shortcut"), "40:2304");
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the keyboard is let go with the recording";
    // The accepted combination has also been registered, not just stored.
    ASSERT_TRUE(hotkeys.hotkey());
}

TEST_F(SettingsWindowOnX11, WithEveryActionDisabledTheExpressListIsEmptyAndWritesNothing)
{
    QJsonArray actions;
    for (Action action : Action::defaults()) {
        action.enabled = false;
        actions.append(action.toJson());
    }
    test::writeBytes(ActionStore::filePath(), QJsonDocument(actions).toJson());
    open();
    QComboBox* popup = control<QComboBox>("expressActionID");
    EXPECT_EQ(popup->count(), 0);
    // With no entry there is no selection either, where a list of the defaults would show its
    // first action.
    EXPECT_EQ(popup->currentIndex(), -1);
    EXPECT_TRUE(controller->expressActions().isEmpty());
    // First the keys on the empty list, then a direct call with index 0, which is out of range
    // when the list has no action. Neither may write a key.
    choose(1)(popup);
    controller->changeExpressAction(0);
    EXPECT_TRUE(store->stored().isEmpty());
}

TEST_F(SettingsWindowOnX11, OnlyTheEnabledActionsAreOfferedAndTheStoredOneIsSelected)
{
    QJsonArray actions;
    QList<Action> enabled;
    for (Action action : Action::defaults()) {
        // Takes out the first default action, "repondre", and the third, so positions in the list
        // no longer match positions in the defaults.
        action.enabled = action.id != "repondre" && action.id != Action::defaults()[2].id;
        actions.append(action.toJson());
        if (action.enabled)
            enabled.append(action);
    }
    test::writeBytes(ActionStore::filePath(), QJsonDocument(actions).toJson());
    // With defaults 0 and 2 gone, enabled[3] is the default at index 5. It must show at index 3,
    // its place in the filtered list.
    store->setValue(u"expressActionID"_s, enabled[3].id);
    open();
    EXPECT_EQ(controller->expressActions(), enabled);
    EXPECT_EQ(control<QComboBox>("expressActionID")->currentIndex(), 3);
    choose(0)(control<QComboBox>("expressActionID"));
    // The index chosen is turned into an id through the filtered list: entry 0 writes the second
    // default's id, not the first's.
    EXPECT_EQ(store->stored().value(u"expressActionID"_s), enabled[0].id);
}

TEST_F(SettingsWindowOnX11, TheButtonsOpenAndResetTheFiles)
{
    open();
    QTest::mouseClick(control<QPushButton>("openVoice"), Qt::LeftButton);
    // Neither file existed, so each button creates its file with the default content before
    // handing it to the opener.
    EXPECT_EQ(test::readBytes(VoiceProfile::filePath()), VoiceProfile::templateText().toUtf8());
    QTest::mouseClick(control<QPushButton>("openActions"), Qt::LeftButton);
    EXPECT_EQ(test::readBytes(ActionStore::filePath()), ActionStore::encode(Action::defaults()));
    // The simulated workspace notes the paths in order, one for each click, and starts no editor.
    EXPECT_EQ(workspace.openedFiles(), (QStringList{VoiceProfile::filePath(), ActionStore::filePath()}));

    // An existing file is opened as it is, and reset on request only.
    const QByteArray edited = "[]";
    // An empty array is valid content that differs from the defaults, so any rewriting on opening
    // would show.
    test::writeBytes(ActionStore::filePath(), edited);
    QTest::mouseClick(control<QPushButton>("openActions"), Qt::LeftButton);
    EXPECT_EQ(test::readBytes(ActionStore::filePath()), edited);
    QTest::mouseClick(control<QPushButton>("resetActions"), Qt::LeftButton);
    EXPECT_EQ(test::readBytes(ActionStore::filePath()), ActionStore::encode(Action::defaults()));
    QStringList notices;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Only visible toasts count, and labels without text are passed over. Opening must give no
        // notice, so a single one is expected, from the reset.
        if (widget->objectName() == "toast" && widget->isVisible()) {
            for (const QLabel* label : widget->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    notices << label->text();
        }
    }
    EXPECT_EQ(notices, QStringList{u"Actions réinitialisées"_s});
    EXPECT_TRUE(store->stored().isEmpty());
}

TEST_F(SettingsWindowOnX11, OuvrirHandsTheFilesToTheDesktopsOpener)
{
    // An xdg-open of our own first on the PATH, noting its arguments.
    const QString bin = root() + "/bin";
    // The script adds one line per argument, so the number of newlines tells how many files were
    // handed over.
    const QString noted = root() + "/opened.txt";
    test::writeBytes(bin + "/xdg-open", ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + noted + "'\n").toUtf8());
    QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");
    // Put in front, so that this xdg-open is found before the system's, while the shell tools it
    // needs stay reachable.
    qputenv("PATH", QFile::encodeName(bin) + ':' + savedPath);
    open(true);
    QTest::mouseClick(control<QPushButton>("openVoice"), Qt::LeftButton);
    // The opener is another process; waiting for its first line before the second click fixes the
    // order in which the two lines are written.
    ASSERT_TRUE(e2e::spinUntil([&] { return test::readBytes(noted).count('\n') == 1; }, 5));
    QTest::mouseClick(control<QPushButton>("openActions"), Qt::LeftButton);
    // Kept in a variable so that PATH is restored before a fatal assertion can leave the test.
    const bool bothOpened = e2e::spinUntil([&] { return test::readBytes(noted).count('\n') == 2; }, 5);
    qputenv("PATH", savedPath);
    ASSERT_TRUE(bothOpened);
    EXPECT_EQ(QString::fromUtf8(test::readBytes(noted)), VoiceProfile::filePath() + '\n' + ActionStore::filePath() + '\n');
}

TEST_F(SettingsWindowOnX11, TheStartupBoxWritesAndRemovesTheSessionsEntryAndShowsIt)
{
    const QString entry = configHome() + u"/autostart/org.tarvane.Tarvane.desktop"_s;
    open();
    auto* box = static_cast<QCheckBox*>(control<QWidget>("autostart"));
    EXPECT_EQ(box->text(), u"Lancer Tarvane à l'ouverture de session"_s);
    EXPECT_FALSE(box->isChecked());

    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Space);
    ASSERT_TRUE(QFile::exists(entry));
    // The entry has to start the running program, which here is the test binary itself.
    EXPECT_TRUE(test::readBytes(entry).contains(
        "\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"));
    EXPECT_TRUE(store->stored().isEmpty()) << "the entry is the state, not a setting";

    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(QFile::exists(entry));

    // Added by hand while the window was hidden: the box follows the file.
    controller->window()->hide();
    // The entry names another program than this one; its presence alone ticks the box.
    test::writeBytes(entry, Autostart::entry(u"/usr/bin/tarvane"_s));
    controller->showWindow();
    EXPECT_TRUE(box->isChecked());
    // Ticking the box to show the state must not act like a click, which would remove the entry
    // again.
    EXPECT_TRUE(QFile::exists(entry));
}

// The actions file as a user edits it by hand: these ids switched off, one retitled.
void editActionsByHand(const QStringList& off, const QString& retitled)
{
    // Starts from the defaults at each call, so an earlier edit is not carried over: an id absent
    // from `off` is switched on. An empty `retitled` matches no action and leaves the titles
    // alone.
    QJsonArray actions;
    for (Action action : Action::defaults()) {
        action.enabled = !off.contains(action.id);
        if (action.id == retitled)
            action.title = u"Corriger, à ma façon"_s;
        actions.append(action.toJson());
    }
    test::writeBytes(ActionStore::filePath(), QJsonDocument(actions).toJson());
}

// The entries in the order shown, so that a comparison covers both content and order.
QStringList titles(const QComboBox* popup)
{
    QStringList all;
    for (int i = 0; i < popup->count(); ++i)
        all << popup->itemText(i);
    return all;
}

// The tray menu picks the register, another process rewrites the settings,
// the user edits actions.json: the window opened again shows it all as it is
// now, and writes nothing of its own.
TEST_F(SettingsWindowOnX11, EachOpeningShowsWhatIsStoredNow)
{
    // The window is first built with nothing stored, so whatever appears after the second showing
    // was read again then.
    open();
    controller->window()->close();
    // The values for the lists and check boxes all differ from the defaults, so a control that was
    // not refreshed is caught.
    const QVariantMap values{{u"registre"_s, u"soutenu"_s},
                             {u"insertMode"_s, u"replace"_s},
                             {u"forceClipboardCapture"_s, true},
                             {u"clickToPasteSeconds"_s, 12},
                             {u"expressEnabled"_s, false},
                             {u"expressActionID"_s, u"corriger"_s},
                             {u"expressRegistre"_s, u"neutre"_s},
                             {u"expressAutoInsert"_s, false},
                             {u"model"_s, u"claude-opus-5"_s},
                             {u"agentModel"_s, u"claude-haiku-4-5-20251001"_s},
                             {u"userName"_s, u"Zoé Lambert"_s},
                             {u"claudePath"_s, u"/opt/claude/bin/claude"_s},
                             {u"shortcut"_s, u"40:768"_s}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        store->setValue(it.key(), it.value());
    editActionsByHand({u"repondre"_s}, u"corriger"_s);

    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    EXPECT_EQ(comboText(control<QComboBox>("registre")), u"Soutenu"_s);
    EXPECT_EQ(comboText(control<QComboBox>("insertMode")), u"Remplacer le texte surligné"_s);
    EXPECT_TRUE(control<QCheckBox>("forceClipboardCapture")->isChecked());
    EXPECT_EQ(comboText(control<QComboBox>("clickToPasteSeconds")), u"Attendre un clic · 12 s"_s);
    EXPECT_FALSE(control<QCheckBox>("expressEnabled")->isChecked());
    QStringList expected;
    // The expected titles come from the store's own reading of the edited file, filtered as the
    // list should be.
    for (const Action& action : ActionStore::load().actions)
        if (action.enabled)
            expected << action.title;
    EXPECT_EQ(titles(control<QComboBox>("expressActionID")), expected);
    EXPECT_EQ(comboText(control<QComboBox>("expressActionID")), u"Corriger, à ma façon"_s);
    EXPECT_EQ(controller->expressActions().size(), expected.size());
    EXPECT_EQ(comboText(control<QComboBox>("expressRegistre")), u"Neutre"_s);
    EXPECT_FALSE(control<QCheckBox>("expressAutoInsert")->isChecked());
    EXPECT_EQ(comboText(control<QComboBox>("model")), u"Opus 5 — le plus fin"_s);
    EXPECT_EQ(comboText(control<QComboBox>("agentModel")), u"Haiku 4.5 — le plus rapide"_s);
    EXPECT_EQ(control<QLineEdit>("userName")->text(), u"Zoé Lambert"_s);
    EXPECT_EQ(control<QLineEdit>("claudePath")->text(), u"/opt/claude/bin/claude"_s);
    EXPECT_EQ(controller->recorder()->shortcut(), (Shortcut{40, 768}));
    EXPECT_EQ(controller->recorder()->displayText(), (Shortcut{40, 768}.displayLabel(keyboard())));

    // Back to nothing stored: the defaults again.
    for (const QString& key : values.keys())
        store->remove(key);
    // Without the file the default actions return, with "repondre" enabled and "corriger" under
    // its usual title.
    QFile::remove(ActionStore::filePath());
    controller->window()->close();
    controller->showWindow();
    EXPECT_EQ(comboText(control<QComboBox>("registre")), u"Neutre"_s);
    EXPECT_TRUE(control<QCheckBox>("expressEnabled")->isChecked());
    EXPECT_EQ(controller->expressActions(), Action::defaults());
    EXPECT_EQ(control<QLineEdit>("userName")->text(), Account::fullName());
    EXPECT_EQ(control<QLineEdit>("claudePath")->text(), QString());
    EXPECT_EQ(controller->recorder()->shortcut(), Shortcut::defaultShortcut(keyboard()));
    EXPECT_TRUE(store->stored().isEmpty()) << "showing wrote something";
    // Filling the recorder from the store must not count as a recording: no change is reported and
    // the hot key is not suspended.
    EXPECT_TRUE(log.empty());
}

// The list of express actions follows actions.json while the window stays
// open: at once after "Réinitialiser", and when the user comes back from
// editing the file by hand.
TEST_F(SettingsWindowOnX11, TheExpressListFollowsTheActionsFileWhileTheWindowIsOpen)
{
    editActionsByHand({u"repondre"_s, u"reformuler"_s}, QString());
    // The stored action is switched off, so the list cannot show it yet, but the id stays in the
    // store.
    store->setValue(u"expressActionID"_s, u"repondre"_s);
    open();
    ASSERT_EQ(controller->expressActions().size(), Action::defaults().size() - 2);

    QTest::mouseClick(control<QPushButton>("resetActions"), Qt::LeftButton);
    EXPECT_EQ(controller->expressActions(), Action::defaults());
    EXPECT_EQ(titles(control<QComboBox>("expressActionID")).size(), Action::defaults().size());
    // The reset brings "repondre" back and the stored id finds it again, without the user choosing
    // anything.
    EXPECT_EQ(comboText(control<QComboBox>("expressActionID")), Action::defaults().front().title)
        << "the stored action, back in the list";

    // Edited in the editor "Ouvrir" opened, while the tray picked a register.
    QWidget editor;
    editor.setWindowTitle(u"actions.json"_s);
    editor.setGeometry(40, 40, 300, 200);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editActionsByHand({u"repondre"_s}, u"corriger"_s);
    store->setValue(u"registre"_s, u"familier"_s);
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    // One action is off now, where two were at the start and none after the reset, so this length
    // can only come from the latest edit.
    EXPECT_EQ(controller->expressActions().size(), Action::defaults().size() - 1);
    EXPECT_TRUE(titles(control<QComboBox>("expressActionID")).contains(u"Corriger, à ma façon"_s));
    EXPECT_EQ(comboText(control<QComboBox>("registre")), u"Familier"_s);

    // What the popup now offers is what choosing writes.
    const int corriger = int(titles(control<QComboBox>("expressActionID")).indexOf(u"Corriger, à ma façon"_s));
    choose(corriger)(control<QComboBox>("expressActionID"));
    EXPECT_EQ(stored("expressActionID"), "corriger");
}

// A name typed and not yet committed stays as typed when the window is
// shown again; once committed, the field follows the store again.
TEST_F(SettingsWindowOnX11, ANameBeingTypedIsNotTakenBack)
{
    open();
    QLineEdit* name = control<QLineEdit>("userName");
    name->setFocus(Qt::TabFocusReason);
    // Typed by hand instead of with type(), which would end with a commit key.
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(name, Qt::Key_Backspace);
    for (const QChar c : u"Zoé"_s)
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // Showing normally refills the fields from the store; a text that was edited and not committed
    // must be left out of that.
    controller->showWindow();
    EXPECT_EQ(name->text(), u"Zoé"_s);
    EXPECT_EQ(stored("userName"), "(none)");

    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(stored("userName"), "Zoé");
    // Once Return has stored the name, the field counts as settled, and a value written elsewhere
    // replaces it at the next showing.
    store->setValue(u"userName"_s, u"Zoé Lambert"_s);
    controller->showWindow();
    EXPECT_EQ(name->text(), u"Zoé Lambert"_s);
}

TEST_F(SettingsWindowOnX11, TabGoesThroughTheControlsFromTopToBottom)
{
    open();
    controller->recorder()->setFocus(Qt::TabFocusReason);
    // The recorder is the first stop; seventeen Tabs then give the eighteen names compared below.
    QStringList order{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 17; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, (QStringList{"shortcut", "registre", "insertMode", "forceClipboardCapture", "clickToPasteSeconds",
                                  "expressEnabled", "expressActionID", "expressRegistre", "expressAutoInsert", "model",
                                  "agentModel", "userName", "claudePath", "analyzeWritings", "openVoice",
                                  "openActions", "resetActions", "autostart"}));
    // The eighteenth Tab closes the circle, so the focus does not stop at the last control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), controller->recorder());
}

TEST_F(SettingsWindowOnX11, EachControlIsNamedByItsRowsLabel)
{
    open();
    // Fifteen labels for eighteen controls: expressAutoInsert, openVoice and resetActions sit in a
    // row whose label belongs to another control.
    const std::pair<QString, const char*> rows[] = {
        {u"Raccourci"_s, "shortcut"},
        {u"Registre par défaut"_s, "registre"},
        {u"Insertion"_s, "insertMode"},
        {u"Lecture"_s, "forceClipboardCapture"},
        {u"Si aucun champ trouvé"_s, "clickToPasteSeconds"},
        {u"Double frappe"_s, "expressEnabled"},
        {u"↳ Action"_s, "expressActionID"},
        {u"↳ Registre"_s, "expressRegistre"},
        {u"Modèle"_s, "model"},
        {u"Modèle des actions web"_s, "agentModel"},
        {u"Je m'appelle"_s, "userName"},
        {u"Chemin de claude"_s, "claudePath"},
        {u"Profil de voix"_s, "analyzeWritings"},
        {u"Actions"_s, "openActions"},
        {u"Au démarrage"_s, "autostart"},
    };
    // A label with a buddy is the label of a row. Comparing their number with the table catches a
    // new row that was not added to it.
    QStringList labels;
    for (const QLabel* label : controller->window()->findChildren<QLabel*>()) {
        if (label->buddy())
            labels << label->text();
    }
    EXPECT_EQ(labels.size(), std::size(rows));
    for (const auto& [text, name] : rows) {
        const QLabel* label = nullptr;
        for (const QLabel* candidate : controller->window()->findChildren<QLabel*>()) {
            if (candidate->text() == text)
                label = candidate;
        }
        ASSERT_TRUE(label) << text.toStdString();
        EXPECT_EQ(label->buddy(), control<QWidget>(name)) << text.toStdString();
        EXPECT_TRUE(label->alignment() & Qt::AlignRight) << text.toStdString();
    }
    // What a screen reader announces with each control: the label it is labelled by.
    for (const auto& [text, name] : rows) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control<QWidget>(name));
        ASSERT_TRUE(accessible) << name;
        QStringList labelledBy;
        // Each relation pairs the labelling object with the kind of relation. Exactly one label is
        // expected, since a second would be read out too.
        for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
            labelledBy << other->text(QAccessible::Name);
        EXPECT_EQ(labelledBy, QStringList{text}) << name;
    }
    EXPECT_EQ(control<QWidget>("clickToPasteSeconds")->toolTip(),
              u"Quand l'app ne dit pas où est son champ de saisie, un compte à rebours laisse le temps d'aller "
              "cliquer dedans."_s);
    EXPECT_EQ(control<QWidget>("expressEnabled")->toolTip(), u"Frapper le raccourci deux fois de suite saute le menu."_s);
    EXPECT_EQ(control<QWidget>("forceClipboardCapture")->toolTip(),
              u"À cocher si la sélection lue n'est pas celle que vous voyez."_s);
    EXPECT_EQ(static_cast<QCheckBox*>(control<QWidget>("forceClipboardCapture"))->text(), u"Toujours passer par Ctrl+C"_s);
}

// The windows of this process as a screen reader reads them on the accessibility bus.
QJsonArray accessibleWindows(const QString& title)
{
    // A separate Python process looks for this one by its pid on the accessibility bus, so the
    // test sees what has really been published there and not Qt's own objects.
    const e2e::ToolResult result =
        e2e::runCommand(u"/usr/bin/python3"_s,
                        {QStringLiteral(TARVANE_SOURCE_DIR "/tests/e2e/support/accessible_tree.py"),
                         QString::number(QCoreApplication::applicationPid()), title},
                        {.seconds = 30});
    EXPECT_TRUE(result.succeeded()) << result.err.toStdString();
    // Output that is not JSON gives an empty array, so callers check the size before using it.
    return QJsonDocument::fromJson(result.out).array();
}

// Adds a node before its children, so the list keeps the order of the tree. A node without
// "children" gives an empty array and ends the recursion.
void collect(const QJsonObject& node, QList<QJsonObject>& out)
{
    out << node;
    for (const auto& child : node["children"].toArray())
        collect(child.toObject(), out);
}

TEST_F(SettingsWindowOnX11, ScreenReadersMeetEachControlByItsRoleLabelAndValue)
{
    open();
    e2e::spinFor(0.3);
    const QJsonArray windows = accessibleWindows(u"Réglages de Tarvane"_s);
    ASSERT_EQ(windows.size(), 1);
    const QJsonObject window = windows[0].toObject();
    EXPECT_EQ(window["role"].toString(), u"frame"_s);
    QList<QJsonObject> nodes;
    collect(window, nodes);

    // Every control the keyboard reaches, top to bottom: its role, its name, its value.
    const QString shortcut = controller->recorder()->displayText();
    // One entry for each stop of the tab order, in the same sequence. `value` is compared for text
    // fields and combo boxes, read as ticked or not for check boxes, and left unused for buttons.
    const struct {
        const char* role;
        QString name;
        QString value; // a check box's: whether it is ticked
    } expected[] = {
        {"text", u"Raccourci"_s, shortcut},
        {"combo box", u"Registre par défaut"_s, u"Neutre"_s},
        {"combo box", u"Insertion"_s, u"Écrire à la suite"_s},
        {"check box", u"Toujours passer par Ctrl+C"_s, u"false"_s},
        {"combo box", u"Si aucun champ trouvé"_s, u"Attendre un clic · 5 s"_s},
        {"check box", u"Deux appuis = réponse directe"_s, u"true"_s},
        {"combo box", u"Action"_s, u"Répondre"_s},
        {"combo box", u"Registre"_s, u"Familier"_s},
        {"check box", u"Insérer sans confirmer"_s, u"true"_s},
        {"combo box", u"Modèle"_s, u"Sonnet 5 — rapide"_s},
        {"combo box", u"Modèle des actions web"_s, u"Sonnet 5 — rapide"_s},
        {"text", u"Je m'appelle"_s, Prefs::userName()},
        {"text", u"Chemin de claude"_s, QString()},
        {"push button", u"Analyser mes écrits…"_s, QString()},
        {"push button", u"Ouvrir le profil de voix"_s, QString()},
        {"push button", u"Ouvrir les actions"_s, QString()},
        {"push button", u"Réinitialiser les actions"_s, QString()},
        {"check box", u"Lancer Tarvane à l'ouverture de session"_s, u"false"_s},
    };
    QList<QJsonObject> controls;
    for (const QJsonObject& node : nodes) {
        // Labels and containers are left out: what the keyboard can reach is what must be named.
        if (node["focusable"].toBool())
            controls << node;
    }
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(controls.size(), std::size(expected));
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QJsonObject& node = controls[i];
        const auto& want = expected[i];
        SCOPED_TRACE(want.name.toStdString());
        EXPECT_EQ(node["role"].toString(), QLatin1String(want.role));
        EXPECT_EQ(node["name"].toString(), want.name);
        // A check box is read from "checked", turned into the same two words as in the table.
        if (node["role"].toString() == u"check box"_s)
            EXPECT_EQ(node["checked"].toBool() ? u"true"_s : u"false"_s, want.value);
        else if (node["role"].toString() != u"push button"_s)
            EXPECT_EQ(node["value"].toString(), want.value);
        // A labelled control is named by its label, less the arrow of a sub-row.
        for (const auto& label : node["labelledBy"].toArray()) {
            // "↳ Action" on the screen must be announced as "Action". Check boxes and buttons are
            // not compared with their row's label, as they are named by what they do: the box in
            // the "Lecture" row is "Toujours passer par Ctrl+C".
            if (node["role"].toString() == u"combo box"_s || node["role"].toString() == u"text"_s)
                EXPECT_EQ(label.toString().remove(u"↳ "_s), want.name);
        }
    }
    QStringList buttons;
    for (const QJsonObject& node : nodes) {
        // A "filler" is a bare container; a reader would have to step through it and learn
        // nothing.
        EXPECT_NE(node["role"].toString(), u"filler"_s) << node["name"].toString().toStdString();
        if (node["role"].toString() == u"push button"_s) {
            // Two buttons of the same name could not be told apart by ear, so the names say what
            // each one opens.
            EXPECT_FALSE(buttons.contains(node["name"].toString())) << node["name"].toString().toStdString();
            buttons << node["name"].toString();
        }
    }

    // Recording, the recorder holds what it shows.
    controller->recorder()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(controller->recorder(), Qt::Key_Space);
    ASSERT_TRUE(controller->recorder()->recording());
    QString value;
    // The tree is read again at each try, up to five seconds, since the change of value reaches
    // the bus some time after the key.
    e2e::spinUntil(
        [&] {
            QList<QJsonObject> now;
            collect(accessibleWindows(u"Réglages de Tarvane"_s)[0].toObject(), now);
            for (const QJsonObject& node : now) {
                if (node["name"].toString() == u"Raccourci"_s && node["role"].toString() == u"text"_s)
                    value = node["value"].toString();
            }
            return value == u"Tapez un raccourci…"_s;
        },
        5);
    EXPECT_EQ(value, u"Tapez un raccourci…"_s);
    // Ends the recording, which holds the keyboard, before the window is taken down.
    QTest::keyClick(controller->recorder(), Qt::Key_Escape);
}

TEST_F(SettingsWindowOnX11, TheRecordersFocusShows)
{
    open();
    ShortcutRecorderView* recorder = controller->recorder();
    // The focus starts on another control, so that the first picture is really of the unfocused
    // recorder.
    control<QComboBox>("registre")->setFocus(Qt::TabFocusReason);
    e2e::spinFor(0.2);
    const QImage away = recorder->grab().toImage();
    recorder->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(e2e::spinUntil([&] { return recorder->hasFocus(); }, 2));
    e2e::spinFor(0.2);
    // Gaining the focus must not start a recording, or the second picture would show that state
    // instead.
    ASSERT_FALSE(recorder->recording());
    const QImage focused = recorder->grab().toImage();
    QDir().mkpath(SCREENSHOT_DIR);
    away.save(QStringLiteral(SCREENSHOT_DIR "/recorder-unfocused.png"));
    focused.save(QStringLiteral(SCREENSHOT_DIR "/recorder-focused.png"));
    // Fatal, because the pixels are compared at the same coordinates in both pictures.
    ASSERT_EQ(away.size(), focused.size());
    qsizetype differing = 0;
    for (int y = 0; y < away.height(); ++y) {
        for (int x = 0; x < away.width(); ++x)
            differing += away.pixel(x, y) != focused.pixel(x, y) ? 1 : 0;
    }
    // A ring round the control, not a pixel or two of antialiasing.
    EXPECT_GT(differing, away.width() + away.height()) << "the focused recorder looks like the unfocused one";
    QTest::keyClick(recorder, Qt::Key_Space);
    ASSERT_TRUE(recorder->recording());
    const QImage recording = recorder->grab().toImage();
    // The three states must look different: unfocused, focused and recording.
    EXPECT_NE(recording, focused) << "recording looks like merely focused";
    QTest::keyClick(recorder, Qt::Key_Escape);
}

TEST_F(SettingsWindowOnX11, WhatTheScreenShowsIsTheWindowAsDrawn)
{
    store->setValue(u"claudePath"_s, u"/usr/local/bin/claude"_s);
    // The template's 365 bytes and 100 more make 465, over the threshold of 367, so the window
    // shows an established profile.
    VoiceProfile::write(VoiceProfile::templateText() + QString(100, u'x'));
    open();
    // Leaves time for the window to reach the screen before the picture is taken.
    e2e::spinFor(0.5);
    QDir().mkpath(SCREENSHOT_DIR);
    const QImage shot = e2e::screenshot(QStringLiteral(SCREENSHOT_DIR "/settings-window.png"));
    // Drops the alpha channel, so that the pixels are compared by colour alone.
    const QImage drawn = controller->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    drawn.save(QStringLiteral(SCREENSHOT_DIR "/settings-window-grab.png"));
    ASSERT_FALSE(shot.isNull());
    const QRect onScreen(controller->window()->mapToGlobal(QPoint(0, 0)), drawn.size());
    // Fatal, because a copy reaching past the edge of the screenshot would be padded with pixels
    // that no window drew.
    ASSERT_TRUE(shot.rect().contains(onScreen));
    const QImage seen = shot.copy(onScreen);
    qsizetype differing = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x)
            differing += seen.pixel(x, y) != drawn.pixel(x, y) ? 1 : 0;
    }
    // Up to one percent may differ: a window of 520 by 480 has 249,600 pixels, so fewer than
    // 2,496. Another window lying over it would normally change far more.
    EXPECT_LT(differing, seen.width() * seen.height() / 100) << "the window is covered or not drawn";
}

} // namespace
} // namespace tarvane

