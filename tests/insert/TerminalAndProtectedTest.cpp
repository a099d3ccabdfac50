/*
 * Runs insertions on a simulated desktop in two places where the ordinary paste will not do:
 * terminals, which have their own paste key, and password fields, which must receive nothing. The
 * terminal tests put a fake terminal in front, start an insertion and advance a simulated queue.
 * They then compare the reported target with the terminal's text, the posted keys, the log and the
 * PRIMARY selection. The password tests mark the fixture's own fields as secure instead.
 */
#include "InsertFixture.h"

#include "bridge/Selection.h"

namespace tarvane::testing {
namespace {

using Insert::Target;

class TerminalPasteTest : public InsertFixture {
protected:
    // A terminal in front, its shell waiting at a prompt.
    SimApplication& terminal(TerminalPaste paste, bool accessible)
    {
        SimApplication& term = sim.addApplication(300, QStringLiteral("Terminal"));
        term.behaviour().terminal = paste;
        term.behaviour().accessible = accessible;
        SimElement& screen = term.addWindow().setFrame({0, 0, 800, 600}).addChild(QStringLiteral("terminal"));
        // The text is 14 characters long (4 + 1 + 6 + 1 + 2), so the empty selection at 14 is a
        // caret right after the prompt, and inserted text is appended.
        screen.setText(QStringLiteral("$ ls\nREADME\n$ ")).select(14, 0).setFrame({0, 0, 800, 600});
        term.focus(&screen);
        sim.bringToFront(&term);
        return term;
    }

    std::shared_ptr<Result> pasteInto(SimApplication& app, const QString& text, bool replacing = false)
    {
        // Runs the queue far enough for the outcome to be known on return. A test that must act in
        // between calls paste itself and advances in smaller steps.
        auto result = paste(text, replacing, appOnly(app.runningApp()));
        sim.queue().advance(10);
        return result;
    }
};

struct TerminalCase {
    const char* name;
    TerminalPaste paste;
    bool accessible;
    bool replacing;
    std::uint32_t keyCode;
    std::uint64_t flags;
    Target target;
};

// GoogleTest finds this through the argument's namespace and prints the case name in failures
// instead of raw bytes.
void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerminalPasteKeys : public TerminalPasteTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalPasteKeys, UseTheTerminalsOwnKeyAndNoArrow)
{
    const TerminalCase& c = GetParam();
    SimApplication& term = terminal(c.paste, c.accessible);
    const QString answer = QStringLiteral("git status --short");

    auto result = pasteInto(term, answer, c.replacing);

    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, c.target);
    EXPECT_EQ(term.focused()->text(), QStringLiteral("$ ls\nREADME\n$ ") + answer) << "exactly one paste";
    EXPECT_EQ(term.interrupts(), 0);
    ASSERT_EQ(sim.input().posted().size(), 1u);
    // The expected event borrows the posted event's own time, so key and flags are compared but
    // not the moment. The size check above is fatal because front() needs an element.
    EXPECT_EQ(sim.input().posted().front(), SimEvent::key(c.keyCode, c.flags, sim.input().posted().front().time));
    // Shift+Insert reads PRIMARY, so the answer must be there under the program's ownership. It is
    // still there at the end because this row is unverified; a confirmed landing gives PRIMARY
    // back. With the other key nobody may own PRIMARY.
    if (c.paste == TerminalPaste::shiftInsert) {
        EXPECT_EQ(sim.primary().text(), answer);
        EXPECT_EQ(sim.primary().owner(), SimPrimarySelection::kProgramPid);
    } else {
        EXPECT_FALSE(sim.primary().owner());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalPasteKeys,
    ::testing::Values(
        TerminalCase{"vte", TerminalPaste::ctrlShiftV, true, false, KeyCodes::V, EventFlags::Command | EventFlags::Shift,
                     Target::focused()},
        TerminalCase{"vteReplacing", TerminalPaste::ctrlShiftV, true, true, KeyCodes::V,
                     EventFlags::Command | EventFlags::Shift, Target::focused()},
        // Off the bus nothing can be verified: the answer stays on the clipboard.
        TerminalCase{"xterm", TerminalPaste::shiftInsert, false, false, KeyCodes::Insert, EventFlags::Shift,
                     Target::unverified(TerminalPaste::shiftInsert)},
        TerminalCase{"kittyOffTheBus", TerminalPaste::ctrlShiftV, false, false, KeyCodes::V,
                     EventFlags::Command | EventFlags::Shift, Target::unverified(TerminalPaste::ctrlShiftV)}),
    [](const auto& info) { return std::string(info.param.name); });

// The terminal's text grows while the answer waits for its paste, but not by
// the answer: something else typed there (a copy by another application is
// never pasted: the answer is put back on the clipboard first).
TEST_F(TerminalPasteTest, GrowthWithoutTheAnswerIsNoLanding)
{
    SimApplication& term = terminal(TerminalPaste::ctrlShiftV, true);
    term.behaviour().refusesPaste = true;
    auto result = paste(QStringLiteral("make test"), false, appOnly(term.runningApp()));
    // Stops while the insertion still waits for its landing, so that the foreign text arrives
    // inside that wait.
    sim.queue().advance(0.1);
    // Six characters at the caret take the text from 14 to 20, the figures in the log line. Growth
    // alone could pass for a paste, but the answer is not in it, so the target is none.
    term.focused()->replaceSelection(QStringLiteral("^[[C^V"));
    sim.queue().advance(10);

    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::none(TerminalPaste::ctrlShiftV));
    EXPECT_TRUE(logLines().contains(QStringLiteral("insertion : vérification — RIEN dans le champ (14 → 20 caractères)")))
        << logLines().join(u'\n').toStdString();
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command | EventFlags::Shift), 1) << "no field search in a terminal";
}

// The break falls before a space: the screen holds "tout\n le" where the answer has "tout le". The
// check must look past the line break to count this as a landing.
TEST_F(TerminalPasteTest, AWrappedEchoStillCounts)
{
    SimApplication& term = terminal(TerminalPaste::ctrlShiftV, true);
    term.behaviour().refusesPaste = true;
    auto result = paste(QStringLiteral("echo bonjour tout le monde"), false, appOnly(term.runningApp()));
    sim.queue().advance(0.3);
    // What the shell echoed, wrapped by the terminal at its width.
    term.focused()->replaceSelection(QStringLiteral("echo bonjour tout\n le monde"));
    sim.queue().advance(10);

    EXPECT_EQ(*result->target, Target::focused());
}

// Shift+Insert pastes PRIMARY: the answer is put there for the paste, and
// what PRIMARY held comes back with the clipboard, after a landing or when
// the caller gives the clipboard back.
TEST_F(TerminalPasteTest, PrimaryComesBackAfterAShiftInsertPaste)
{
    // primaryBack is true after a confirmed landing or a restore by the caller. The middle row has
    // neither, so PRIMARY keeps the answer for the user to paste.
    struct Case {
        const char* name;
        bool accessible;
        bool callerRestores;
        bool primaryBack;
    };
    for (const Case& c : {Case{"landed", true, false, true}, Case{"unverified, left to the user", false, false, false},
                          Case{"unverified, then given back", false, true, true}}) {
        SCOPED_TRACE(c.name);
        SimApplication& term = terminal(TerminalPaste::shiftInsert, c.accessible);
        sim.primary().own(500, QStringLiteral("sélection d'un autre programme"));
        auto result = pasteInto(term, QStringLiteral("ls -la"));
        ASSERT_EQ(result->calls, 1);
        if (c.callerRestores)
            result->restore();
        EXPECT_EQ(sim.primary().text(), c.primaryBack ? QStringLiteral("sélection d'un autre programme")
                                                      : QStringLiteral("ls -la"));
        // The next round adds its terminal under the same pid, 300, so this one leaves first.
        sim.workspace().quit(term);
    }
}

class ProtectedFieldPaste : public InsertFixture {};

TEST_F(ProtectedFieldPaste, NeverPastesIntoAPasswordField)
{
    // Both fields are secure, so neither the focused one nor a fallback to the other may take the
    // text.
    body.override(QStringLiteral("AXSubrole"), QStringLiteral("AXSecureTextField"));
    subject.override(QStringLiteral("AXSubrole"), QStringLiteral("AXSecureTextField"));

    auto result = pasteAndSettle(QStringLiteral("secret"), false);

    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::none());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul"));
    EXPECT_EQ(subject.text(), QStringLiteral("Objet"));
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 0);
    EXPECT_TRUE(sim.input().posted().empty()) << "not even a click";
    EXPECT_EQ(logLines().at(1), QStringLiteral("insertion : champ protégé au focus, rien n'y est collé"));
}

// The lowest field is a password: the diagnostics name the subject above it;
// an insertion for the password field goes nowhere, not into the subject.
TEST_F(ProtectedFieldPaste, TheComposerSearchPassesOverPasswordFields)
{
    // The subject stays an ordinary field here, so an insertion that fell back from the body would
    // have somewhere to go.
    body.override(QStringLiteral("AXSubrole"), QStringLiteral("AXSecureTextField"));
    EXPECT_EQ(Insert::findComposer(sim.accessibility(), mail.runningApp()),
              (Insert::Composer{subject.handle(), QStringLiteral("AXTextField")}));

    auto result = pasteAndSettle(QStringLiteral(" urgent"), false);

    EXPECT_EQ(*result->target, Target::none());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul"));
    EXPECT_EQ(subject.text(), QStringLiteral("Objet"));
}

} // namespace
} // namespace tarvane::testing
