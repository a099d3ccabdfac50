/*
 * Sends single key presses to the popup view and checks what each one changes, phase by phase. Two
 * tables pair a starting phase and a key with the expected effect, the second one with a named
 * button holding the keyboard. For each row a new fixture is brought into its phase, a snapshot is
 * taken, the key is pressed, the simulated queue moves on, and a second snapshot is compared with
 * the first. The remaining tests cover the ends of the highlight, a menu without actions, digits
 * of several scripts, and how a key event is turned into the character the popup reads.
 */
#include "PopupViewFixture.h"

#include "popup/PopupViewParts.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>

namespace tarvane::testing {
namespace {


using Event = AssistantRunner::Event;
using Kind = PopupPhase::Kind;

// The expected phases are compared with these actions. The tables rely on kReformuler being the
// second row of the menu, index 1, and on kLibre being the action that asks for an instruction
// first.
const Action kRepondre = PopupModelFixture::action(QStringLiteral("repondre"));
const Action kReformuler = PopupModelFixture::action(QStringLiteral("reformuler"));
const Action kLibre = PopupModelFixture::action(QStringLiteral("libre"));

class KeyMap : public PopupViewFixture {};

// The situations arrange() can build. The last one is a failure with no action started before it,
// so Return has nothing to run again.
enum class Start { menu, prompting, running, done, failed, failedWithoutRun };

// Gives the label for the trace of a failing row. The switch has no default, so a compiler can
// warn when a new Start has no label; the return after it only serves values outside the enum.
const char* name(Start start)
{
    switch (start) {
    case Start::menu: return "menu";
    case Start::prompting: return "prompting";
    case Start::running: return "running";
    case Start::done: return "done";
    case Start::failed: return "failed";
    case Start::failedWithoutRun: return "failed, no run before";
    }
    return "";
}

struct Key {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    // The text the key event carries, which is separate from the key code: control characters for
    // Escape, Return and Ctrl+C, nothing for the arrows.
    QString text;
};

const Key kCtrl1{"Ctrl+1", Qt::Key_1, Qt::ControlModifier, "1"};
const Key kCtrl3{"Ctrl+3", Qt::Key_3, Qt::ControlModifier, "3"};
const Key kEscape{"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b"};
const Key kReturn{"Return", Qt::Key_Return, Qt::NoModifier, "\r"};
const Key kCopy{"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03"};
const Key kUp{"Up", Qt::Key_Up, Qt::NoModifier, {}};
const Key kDown{"Down", Qt::Key_Down, Qt::NoModifier, {}};
const Key kTwo{"2", Qt::Key_2, Qt::NoModifier, "2"};
const Key kTab{"Tab", Qt::Key_Tab, Qt::NoModifier, "\t"};
const Key kSpace{"Space", Qt::Key_Space, Qt::NoModifier, " "};
const Key kX{"x", Qt::Key_X, Qt::NoModifier, "x"};

// What one key does, as the user sees it.
enum class Effect {
    registre,          // the register changes, nothing else
    registreAndRerun,  // the register changes and the same action runs again
    close,
    backToMenu,        // "Annuler"
    stop,              // "Arrêter": the run stops, back to the menu
    startHighlighted,  // the highlighted row's action starts
    launch,            // the instruction is sent
    insert,
    retry,             // "Réessayer": the last action runs again
    copyAnswer,        // "Copier": the answer on the pasteboard, the popup closes
    fieldCopy,         // the field copies its selection
    moveHighlight,
    fieldCaret,
    startSecond,       // the digit chooses the second action
    typed,             // the key goes into the field
    focusNext,         // the keyboard moves on to a button, nothing else changes
    pickNeutre,        // the focused "Neutre" button is pressed: the register changes, nothing else
    nothing,           // no change at all
};

// One row of the table. The effect and the handled flag are checked separately, because a key
// without effect must also be left untaken.
struct Cell {
    Start start;
    Key key;
    Effect effect;
    bool handled;  // the press was taken by the popup or its field
};

// The five phases reached the usual way each have the same ten keys; a failure without a run has
// only the three where it matters. The same key may differ by phase: Ctrl+1 runs the action again
// once an answer is there, but only changes the register after a failure.
const Cell kCells[] = {
    {Start::menu, kCtrl1, Effect::registre, true},
    {Start::menu, kCtrl3, Effect::registre, true},
    {Start::menu, kEscape, Effect::close, true},
    {Start::menu, kReturn, Effect::startHighlighted, true},
    {Start::menu, kCopy, Effect::nothing, false},
    {Start::menu, kUp, Effect::moveHighlight, true},
    {Start::menu, kDown, Effect::moveHighlight, true},
    {Start::menu, kTwo, Effect::startSecond, true},
    {Start::menu, kX, Effect::nothing, false},
    {Start::menu, kTab, Effect::focusNext, true},

    {Start::prompting, kCtrl1, Effect::registre, true},
    {Start::prompting, kCtrl3, Effect::registre, true},
    {Start::prompting, kEscape, Effect::backToMenu, true},
    {Start::prompting, kReturn, Effect::launch, true},
    {Start::prompting, kCopy, Effect::fieldCopy, true},
    {Start::prompting, kUp, Effect::fieldCaret, true},
    {Start::prompting, kDown, Effect::fieldCaret, true},
    {Start::prompting, kTwo, Effect::typed, true},
    {Start::prompting, kTab, Effect::focusNext, true},
    {Start::prompting, kX, Effect::typed, true},

    {Start::running, kCtrl1, Effect::registre, true},
    {Start::running, kCtrl3, Effect::registre, true},
    {Start::running, kEscape, Effect::stop, true},
    {Start::running, kReturn, Effect::nothing, false},
    {Start::running, kCopy, Effect::nothing, false},
    {Start::running, kUp, Effect::nothing, false},
    {Start::running, kDown, Effect::nothing, false},
    {Start::running, kTwo, Effect::nothing, false},
    {Start::running, kX, Effect::nothing, false},
    {Start::running, kTab, Effect::focusNext, true},

    {Start::done, kCtrl1, Effect::registreAndRerun, true},
    {Start::done, kCtrl3, Effect::registreAndRerun, true},
    {Start::done, kEscape, Effect::close, true},
    {Start::done, kReturn, Effect::insert, true},
    {Start::done, kCopy, Effect::copyAnswer, true},
    {Start::done, kUp, Effect::nothing, false},
    {Start::done, kDown, Effect::nothing, false},
    {Start::done, kTwo, Effect::nothing, false},
    {Start::done, kX, Effect::nothing, false},
    {Start::done, kTab, Effect::focusNext, true},

    {Start::failed, kCtrl1, Effect::registre, true},
    {Start::failed, kCtrl3, Effect::registre, true},
    {Start::failed, kEscape, Effect::close, true},
    {Start::failed, kReturn, Effect::retry, true},
    {Start::failed, kCopy, Effect::nothing, false},
    {Start::failed, kUp, Effect::nothing, false},
    {Start::failed, kDown, Effect::nothing, false},
    {Start::failed, kTwo, Effect::nothing, false},
    {Start::failed, kX, Effect::nothing, false},
    {Start::failed, kTab, Effect::focusNext, true},

    {Start::failedWithoutRun, kEscape, Effect::close, true},
    {Start::failedWithoutRun, kReturn, Effect::nothing, false},
    {Start::failedWithoutRun, kCtrl1, Effect::registre, true},
};

// What a key press can change, copied out so that the state before it outlives the press.
// snapshot() fills the members by position, so a new member must be added in the same place in
// both.
struct Snapshot {
    PopupPhase phase;
    Registre registre;
    int highlighted;
    int closes;
    std::size_t runs;
    int stops;
    QString freeText;
    // The caret's position in the prompt field, or -1 when the view has no such field.
    int fieldCursor;
    // The simulated pasteboard, where a copied answer goes. The prompt field's own copy goes to
    // Qt's clipboard, kept in the next member.
    QString pasteboard;
    QString clipboard;
};

// The fixture as a plain object, so that one test can make a new one for each row and no state
// passes from row to row. GoogleTest does not call SetUp() or TearDown() on an object made this
// way; construction, arrange() and destruction must do all the work.
class KeyMapCells : public PopupViewFixture {
public:
    // testing::Test leaves this pure virtual, so without a body the class could not be
    // instantiated by hand.
    void TestBody() override {}

    void arrange(Start start)
    {
        show();
        // The middle register, so that Ctrl+1 (familier), Ctrl+3 (neutre) and a press on "Neutre"
        // each make a visible change.
        model->setRegistre(Registre::soutenu);
        switch (start) {
        case Start::menu:
            // The second row leaves room on both sides: Up must give 0 and Down 2.
            model->setHighlighted(1);
            break;
        case Start::prompting: {
            model->start(kLibre);
            // Two lines, the caret at the end, the first word selected for the copy.
            auto* field = view->findChild<PromptField*>();
            ASSERT_TRUE(field);
            // Five characters with the line break, so the caret at the end is at 5. Up goes from
            // the end of "cd" to the end of "ab", position 2; Down has no further line to go to.
            field->setPlainText(QStringLiteral("ab\ncd"));
            QTextCursor cursor = field->textCursor();
            cursor.movePosition(QTextCursor::End);
            // textCursor() returns a copy; moving it does nothing to the field until it is set
            // back.
            field->setTextCursor(cursor);
            // The clipboard belongs to the whole process. Text left there by an earlier test could
            // otherwise pass for the copy this row expects.
            QGuiApplication::clipboard()->clear();
            break;
        }
        case Start::running:
            model->start(kRepondre);
            // Part of an answer has come in, but the run is not finished, so the phase is still
            // running.
            deliver(Event::delta(QStringLiteral("Oui, ")));
            break;
        case Start::done:
            model->start(kRepondre);
            deliver(Event::finished(QStringLiteral("Oui, avec plaisir.")));
            break;
        case Start::failed:
            model->start(kRepondre);
            deliver(Event::failed(QStringLiteral("claude a échoué")));
            break;
        case Start::failedWithoutRun:
            // The phase is set directly on the model, without start(), so that no action is
            // remembered for a retry.
            model->setPhase(PopupPhase::failed(QStringLiteral("claude a échoué")));
            break;
        }
        // A known text that differs from the answer, so that both an unwanted write and a missing
        // copy show up.
        sim.pasteboard().setString(QStringLiteral("avant"));
    }

    // The name the focused widget gives screen readers.
    static QString focusName()
    {
        QWidget* focused = QApplication::focusWidget();
        QAccessibleInterface* accessible = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }

    // Tab until the named button has the keyboard.
    bool tabTo(const QString& name)
    {
        // A new content is shown by the event loop; Tab passes over hidden widgets.
        QCoreApplication::processEvents();
        // The bound ends the search when no button has that name. The longest round is the menu's,
        // three registers and eight actions, so 24 presses go round it more than twice. Nothing is
        // pressed when the button already has the keyboard.
        for (int i = 0; i < 24 && focusName() != name; ++i)
            press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        return focusName() == name;
    }

    // Reads the state without changing it, so it can be called on both sides of a press. An empty
    // pasteboard is recorded as an empty string.
    Snapshot snapshot()
    {
        auto* field = view->findChild<PromptField*>();
        return {model->phase(),
                model->registre(),
                model->highlighted(),
                closes,
                runnerLog->runs.size(),
                runnerLog->stops,
                model->freeText(),
                field ? field->textCursor().position() : -1,
                sim.pasteboard().string().value_or(QString()),
                QGuiApplication::clipboard()->text()};
    }
};

// Compares the two snapshots according to the effect. The register is checked first for every row,
// and the pasteboard last for every effect but one; the switch adds what is particular to the
// effect. A new Effect needs its own case here, or only those common checks would apply to it.
void expectEffect(const Cell& cell, const Snapshot& before, const Snapshot& after, const KeyMapCells& t)
{
    // Only meaningful for Ctrl+1 and Ctrl+3, the register keys in the tables: any key other than 1
    // counts as neutre. A row for Ctrl+2 would need a third branch.
    const Registre pressed = cell.key.key == Qt::Key_1 ? Registre::familier : Registre::neutre;
    // Ctrl+C also has the Ctrl modifier but must leave the register alone.
    const bool registreKey = cell.key.modifiers == Qt::ControlModifier && cell.key.key != Qt::Key_C;
    // For keys that are not register keys, the register may change only when the focused "Neutre"
    // button is pressed; otherwise it must be the one from before.
    const Registre clicked = cell.effect == Effect::pickNeutre ? Registre::neutre : before.registre;
    EXPECT_EQ(after.registre, registreKey ? pressed : clicked);
    // The count is a std::size_t; as an int, the difference compares directly with the int
    // literals below.
    const int newRuns = static_cast<int>(after.runs - before.runs);
    switch (cell.effect) {
    case Effect::registre:
        EXPECT_EQ(after.phase, before.phase);
        EXPECT_EQ(newRuns, 0);
        EXPECT_EQ(after.closes, before.closes);
        break;
    case Effect::registreAndRerun:
        // arrange() reached the answer through kRepondre, so the same action must be running
        // again, with exactly one more run in the log.
        EXPECT_EQ(after.phase, PopupPhase::running(kRepondre));
        EXPECT_EQ(newRuns, 1);
        break;
    case Effect::close:
        EXPECT_EQ(after.closes, before.closes + 1);
        EXPECT_EQ(newRuns, 0);
        break;
    case Effect::backToMenu:
        EXPECT_EQ(after.phase, PopupPhase::menu());
        EXPECT_EQ(after.closes, before.closes);
        // This tells "Annuler" from "Arrêter": both lead to the menu, but while prompting there is
        // no run to stop.
        EXPECT_EQ(after.stops, before.stops);
        break;
    case Effect::stop:
        EXPECT_EQ(after.phase, PopupPhase::menu());
        EXPECT_EQ(after.stops, before.stops + 1);
        EXPECT_EQ(after.closes, before.closes);
        break;
    case Effect::startHighlighted:
        // arrange() highlighted index 1, and tabbing to "Reformuler" highlights that same row.
        EXPECT_EQ(after.phase, PopupPhase::running(kReformuler));
        EXPECT_EQ(newRuns, 1);
        break;
    case Effect::launch:
        EXPECT_EQ(after.phase, PopupPhase::running(kLibre));
        EXPECT_EQ(newRuns, 1);
        EXPECT_EQ(after.freeText, QStringLiteral("ab\ncd")) << "the field gained a line break";
        break;
    case Effect::insert:
        EXPECT_EQ(after.closes, before.closes + 1);
        // A total, not a difference: the fixture is new for each row, so this one paste comes from
        // the key just pressed.
        EXPECT_EQ(t.pastes.size(), 1u);
        break;
    case Effect::retry:
        // Reached from "Réessayer" after a failure and from "Relancer" after an answer; both
        // phases were arranged with kRepondre.
        EXPECT_EQ(after.phase, PopupPhase::running(kRepondre));
        EXPECT_EQ(newRuns, 1);
        break;
    case Effect::copyAnswer:
        EXPECT_EQ(after.pasteboard, QStringLiteral("Oui, avec plaisir."));
        EXPECT_EQ(after.closes, before.closes + 1);
        break;
    case Effect::fieldCopy:
        EXPECT_EQ(after.phase, before.phase);
        EXPECT_EQ(after.freeText, before.freeText);
        break;
    case Effect::moveHighlight:
        // Counted from the arranged row 1. Tabbing to "Neutre" passes only the register buttons
        // and leaves it at 1, and tabbing to "Reformuler" ends on 1 as well.
        EXPECT_EQ(after.highlighted, cell.key.key == Qt::Key_Up ? 0 : 2);
        EXPECT_EQ(after.phase, before.phase);
        break;
    case Effect::fieldCaret:
        EXPECT_EQ(after.freeText, before.freeText);
        EXPECT_EQ(after.highlighted, before.highlighted);
        if (cell.key.key == Qt::Key_Up)
            EXPECT_EQ(after.fieldCursor, 2) << "end of the first line";
        else
            EXPECT_EQ(after.fieldCursor, before.fieldCursor) << "already on the last line";
        break;
    case Effect::startSecond:
        EXPECT_EQ(after.phase, PopupPhase::running(kReformuler));
        EXPECT_EQ(newRuns, 1);
        break;
    case Effect::typed:
        // The caret is at the end with nothing selected, so the character is appended: "ab\ncd"
        // and the key 2 give "ab\ncd2".
        EXPECT_EQ(after.freeText, before.freeText + cell.key.text);
        EXPECT_EQ(after.phase, before.phase);
        break;
    case Effect::focusNext:
        EXPECT_EQ(after.phase, before.phase);
        EXPECT_EQ(after.freeText, before.freeText) << "Tab leaves the field as it was";
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(QApplication::focusWidget())) << "on a button";
        EXPECT_EQ(newRuns, 0);
        EXPECT_EQ(after.closes, before.closes);
        break;
    case Effect::pickNeutre:
        // This holds with an answer shown too: pressing the button changes the register without a
        // new run, whereas Ctrl+3 in the same phase runs the action again.
        EXPECT_EQ(after.phase, before.phase);
        EXPECT_EQ(newRuns, 0);
        EXPECT_EQ(after.closes, before.closes);
        break;
    case Effect::nothing:
        EXPECT_EQ(after.phase, before.phase);
        EXPECT_EQ(after.highlighted, before.highlighted);
        EXPECT_EQ(after.closes, before.closes);
        EXPECT_EQ(newRuns, 0);
        EXPECT_EQ(after.stops, before.stops);
        EXPECT_EQ(after.pasteboard, before.pasteboard);
        // Like the total for an insertion, this counts all pastes since the fixture was made.
        EXPECT_EQ(t.pastes.size(), 0u);
        break;
    }
    // This includes an insertion: by the second snapshot the pasteboard must hold "avant",
    // whatever the paste needed in between.
    if (cell.effect != Effect::copyAnswer)
        EXPECT_EQ(after.pasteboard, before.pasteboard) << "the pasteboard was touched";
}

// Runs the first table, where the keyboard is wherever the phase itself puts it: no Tab is pressed
// beforehand.
TEST(KeyMapTable, EveryPhaseAndKey)
{
    for (const Cell& cell : kCells) {
        SCOPED_TRACE(std::string(name(cell.start)) + " × " + cell.key.name);
        KeyMapCells t;
        t.arrange(cell.start);
        // Only this row selects the text. In the rows that type, a selection would be replaced by
        // the character instead of the character being appended. It comes before the first
        // snapshot because selecting also moves the caret.
        if (cell.effect == Effect::fieldCopy) {
            auto* field = t.view->findChild<PromptField*>();
            field->selectAll();
        }
        const Snapshot before = t.snapshot();
        const bool handled = t.press(cell.key.key, cell.key.modifiers, cell.key.text);
        // Lets work that the press left on the simulated queue run before the state is read again.
        t.sim.queue().advance(0.1);
        const Snapshot after = t.snapshot();
        EXPECT_EQ(handled, cell.handled);
        expectEffect(cell, before, after, t);
        // Checked here because expectEffect() looks only at the simulated pasteboard, and the
        // field copies to Qt's clipboard.
        if (cell.effect == Effect::fieldCopy)
            EXPECT_EQ(after.clipboard, QStringLiteral("ab\ncd"));
    }
}

// The same keys once Tab has brought the keyboard to a button: Space and
// Return press that button, the popup's other keys work as before.
struct FocusedCell {
    Start start;
    // Compared with the focused widget's name after decoding from UTF-8, which the accented names
    // need.
    const char* focus;  // the button's accessible name
    Key key;
    Effect effect;
    bool handled;
};

// The focused button decides what Return does: with an answer shown, Return on "Copier" copies and
// on "Relancer" runs again, where without a focused button it inserts. Escape, the digits and the
// Ctrl keys keep the meaning they have in the first table.
const FocusedCell kFocusedCells[] = {
    {Start::menu, "Neutre", kSpace, Effect::pickNeutre, true},
    {Start::menu, "Neutre", kReturn, Effect::pickNeutre, true},
    {Start::menu, "Neutre", kTwo, Effect::startSecond, true},
    {Start::menu, "Neutre", kDown, Effect::moveHighlight, true},
    {Start::menu, "Neutre", kUp, Effect::moveHighlight, true},
    {Start::menu, "Neutre", kCtrl1, Effect::registre, true},
    {Start::menu, "Neutre", kEscape, Effect::close, true},
    {Start::menu, "Reformuler", kReturn, Effect::startHighlighted, true},
    {Start::menu, "Reformuler", kSpace, Effect::startHighlighted, true},
    {Start::menu, "Reformuler", kDown, Effect::moveHighlight, true},
    {Start::menu, "Reformuler", kTwo, Effect::startSecond, true},
    {Start::menu, "Reformuler", kEscape, Effect::close, true},

    {Start::prompting, "Annuler", kReturn, Effect::backToMenu, true},
    {Start::prompting, "Annuler", kEscape, Effect::backToMenu, true},
    {Start::prompting, "Lancer", kSpace, Effect::launch, true},
    {Start::prompting, "Lancer", kCtrl3, Effect::registre, true},

    {Start::running, "Arrêter", kSpace, Effect::stop, true},
    {Start::running, "Soutenu", kEscape, Effect::stop, true},

    {Start::done, "Copier", kReturn, Effect::copyAnswer, true},
    {Start::done, "Copier", kSpace, Effect::copyAnswer, true},
    {Start::done, "Copier", kCopy, Effect::copyAnswer, true},
    {Start::done, "Copier", kEscape, Effect::close, true},
    {Start::done, "Copier", kCtrl3, Effect::registreAndRerun, true},
    {Start::done, "Copier", kTwo, Effect::nothing, false},
    {Start::done, "Insérer", kReturn, Effect::insert, true},
    {Start::done, "Relancer", kReturn, Effect::retry, true},
    {Start::done, "Neutre", kReturn, Effect::pickNeutre, true},
    {Start::done, "Neutre", kCopy, Effect::copyAnswer, true},

    {Start::failed, "Fermer", kReturn, Effect::close, true},
    {Start::failed, "Réessayer", kSpace, Effect::retry, true},
    {Start::failed, "Familier", kEscape, Effect::close, true},
};

// Runs the second table with the same steps as the first, plus the walk to the button.
TEST(KeyMapTable, EveryKeyWithAButtonFocused)
{
    for (const FocusedCell& cell : kFocusedCells) {
        SCOPED_TRACE(std::string(name(cell.start)) + ", focus on " + cell.focus + " × " + cell.key.name);
        KeyMapCells t;
        t.arrange(cell.start);
        // Must come before the first snapshot: Tab onto a row of the menu moves the highlight,
        // which is not an effect of the key under test. A button that is never reached ends the
        // whole test, so the rows after it do not run.
        ASSERT_TRUE(t.tabTo(QString::fromUtf8(cell.focus)))
            << "Tab never reached it; on " << t.focusName().toStdString();
        const Snapshot before = t.snapshot();
        const bool handled = t.press(cell.key.key, cell.key.modifiers, cell.key.text);
        t.sim.queue().advance(0.1);
        const Snapshot after = t.snapshot();
        EXPECT_EQ(handled, cell.handled);
        // Repacked as a Cell so that both tables share the same checks; the button's name is not
        // needed there.
        expectEffect(Cell{cell.start, cell.key, cell.effect, cell.handled}, before, after, t);
    }
}

// The highlight stops at both ends and does not wrap: with eight actions, Down on 7 stays on 7 and
// Up on 0 stays on 0. The press still counts as taken at the ends.
TEST_F(KeyMap, MenuEdgesOfTheHighlight)
{
    show();
    const int last = static_cast<int>(model->actions().size()) - 1;
    const struct {
        int from;
        int key;
        int to;
    } cases[] = {{0, Qt::Key_Up, 0}, {last, Qt::Key_Down, last}, {3, Qt::Key_Down, 4}, {3, Qt::Key_Up, 2}};
    for (const auto& c : cases) {
        model->setHighlighted(c.from);
        EXPECT_TRUE(press(c.key));
        EXPECT_EQ(model->highlighted(), c.to);
    }
}

// With all actions disabled there is no row to highlight or start, yet the arrows, Return and
// Escape are still taken; only the digit is refused.
TEST_F(KeyMap, AnEmptyMenuStillClosesWithEscape)
{
    QList<Action> off = Action::defaults();
    for (Action& a : off)
        a.enabled = false;
    show(off);
    EXPECT_TRUE(press(Qt::Key_Down));
    // The last index of an empty list is 0 - 1 = -1. The order of the two arrows matters here,
    // since Up then brings the highlight from -1 back to 0.
    EXPECT_EQ(model->highlighted(), -1);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(model->highlighted(), 0);
    // The press is taken although the highlight, now 0, points at no action; the checks below make
    // sure that nothing started.
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_FALSE(press(Qt::Key_1, Qt::NoModifier, "1"));
    EXPECT_EQ(model->phase(), PopupPhase::menu());
    EXPECT_TRUE(runnerLog->runs.empty());
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_EQ(closes, 1);
}

// The digit is read from the event's text, not its key code: the mathematical eight comes with key
// 0 and still chooses the eighth action. With Ctrl, 1 to 3 belong to the registers, so Ctrl+4 is
// the first one left for the menu.
TEST_F(KeyMap, DigitsOfEveryScriptAndCtrlDigitsInTheMenu)
{
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        // The id of the action that must be running afterwards; without a value the popup must
        // still be in the menu.
        std::optional<QString> started;
        // The register expected afterwards; without a value it must still be the familier set
        // before the press.
        std::optional<Registre> registre;
    } cases[] = {
        {"1", Qt::Key_1, Qt::NoModifier, "1", "repondre", std::nullopt},
        {"Arabic-Indic three", 0x0663, Qt::NoModifier, QString(QChar(0x0663)), "corriger", std::nullopt},
        {"Devanagari five", 0x096B, Qt::NoModifier, QString(QChar(0x096B)), "resumer", std::nullopt},
        {"mathematical bold eight, outside the first plane", 0, Qt::NoModifier,
         QString::fromUcs4(std::u32string(U"\U0001D7D6").data(), 1), "chercher", std::nullopt},
        {"0 names no action", Qt::Key_0, Qt::NoModifier, "0", std::nullopt, std::nullopt},
        {"9 beyond eight actions", Qt::Key_9, Qt::NoModifier, "9", std::nullopt, std::nullopt},
        {"only the first character counts", Qt::Key_2, Qt::NoModifier, "2x", "reformuler", std::nullopt},
        {"Ctrl+2 is the register, not the second action", Qt::Key_2, Qt::ControlModifier, "2", std::nullopt,
         Registre::soutenu},
        {"Ctrl+Shift+3 still the register", Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier, "3",
         std::nullopt, Registre::neutre},
        {"Ctrl+4 in the menu chooses the fourth action", Qt::Key_4, Qt::ControlModifier, "4", "traduire",
         std::nullopt},
        {"Alt+2 chooses the second action", Qt::Key_2, Qt::AltModifier, "2", "reformuler", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show();
        model->setRegistre(Registre::familier);
        press(c.key, c.modifiers, c.text);
        if (c.started) {
            // An ASSERT, because the next line dereferences the phase's action, which the menu
            // phase has no use for.
            ASSERT_EQ(model->phase().kind, Kind::running);
            EXPECT_EQ(model->phase().action->id, *c.started);
        } else {
            EXPECT_EQ(model->phase(), PopupPhase::menu());
        }
        EXPECT_EQ(model->registre(), c.registre.value_or(Registre::familier));
        // The window goes before the model: the view is built on a reference to the model and must
        // not outlive it. The next round then starts from a new popup in the menu.
        window.reset();
        model.reset();
    }
}

// Needs no popup: keyPress() is static and is given hand-made events. With Ctrl the character
// comes from the key code, so Ctrl+3 gives "3" whether the text is "3", ESC or empty. Without Ctrl
// the text is kept, and so a real Escape keeps its ESC.
TEST(KeyPressCharacters, CtrlTypesTheKeysOwnCharacterNotAControlCode)
{
    // X11 turns Ctrl+2 into NUL and Ctrl+3 into ESC; the popup reads the digit.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        // The text as the platform may deliver it.
        QString text;
        // The text the popup must work with.
        QString characters;
    } cases[] = {
        {Qt::Key_1, Qt::ControlModifier, "1", "1"},
        {Qt::Key_2, Qt::ControlModifier, QString(QChar(0)), "2"},
        {Qt::Key_3, Qt::ControlModifier, "\x1b", "3"},
        {Qt::Key_3, Qt::ControlModifier, {}, "3"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "c"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {Qt::Key_3, Qt::NoModifier, "3", "3"},
        {Qt::Key_QuoteDbl, Qt::NoModifier, "\"", "\""},  // the unshifted 3 of a French layout
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(PopupView::keyPress(event).text, c.characters) << c.key;
    }
}

// A digit of another script gives its numeric value, so U+0669 gives 9 and the full-width U+FF16
// gives 6. Nothing is skipped to find a digit: a leading space or minus sign gives no value.
TEST(LeadingDigit, WholeNumberValueOfTheFirstCharacter)
{
    const struct {
        QString text;
        // "0" gives the value 0, which is not the same as no value; that 0 chooses no action in
        // the menu is decided elsewhere.
        std::optional<int> digit;
    } cases[] = {
        {"7", 7}, {"0", 0}, {QString(QChar(0x0669)), 9}, {QString(QChar(0x06F4)), 4}, {QString(QChar(0xFF16)), 6},
        {"", std::nullopt}, {"a", std::nullopt}, {"-1", std::nullopt}, {" 1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PopupKeys::leadingDigit(c.text), c.digit) << c.text.toStdString();
}

} // namespace
} // namespace tarvane::testing
