/*
 * Checks how Insert::findComposer picks the field to write in, by walking a simulated
 * accessibility tree. Some tests add rivals to the fixture's window, where the body stands at y
 * 100, or make attributes unreadable. The two tests of the walk's limits build a desktop of their
 * own, because they need a tree whose depth or size is known exactly.
 */
#include "InsertFixture.h"

namespace tarvane::testing {
namespace {

class ComposerTest : public InsertFixture {
protected:
    std::optional<Insert::Composer> find() { return Insert::findComposer(sim.accessibility(), mail.runningApp()); }

    // Gives a field all that a candidate needs, so that a test can spoil one property or vary y
    // alone.
    SimElement& field(SimElement& parent, double y, const QString& role = QStringLiteral("AXTextArea"))
    {
        return parent.addChild(role).setText(QString()).setSettable(true).setFrame({0, y, 100, 20});
    }
};

TEST_F(ComposerTest, TheLowestEditableTextFieldWins)
{
    EXPECT_EQ(find(), (Insert::Composer{body.handle(), QStringLiteral("AXTextArea")}));
    SimElement& reply = field(window, 550, QStringLiteral("AXTextField"));
    EXPECT_EQ(find(), (Insert::Composer{reply.handle(), QStringLiteral("AXTextField")}));
}

TEST_F(ComposerTest, OnlySettableTextRolesWithAPositionCount)
{
    field(window, 700, QStringLiteral("AXComboBox"));
    field(window, 710).setSettable(false);
    window.addChild(QStringLiteral("AXTextArea")).setText(QStringLiteral("sans cadre")).setSettable(true);
    EXPECT_EQ(find()->element, body.handle());
}

TEST_F(ComposerTest, TiesKeepTheFirstMetBreadthFirst)
{
    // Both fields stand at y 900, so a field met later has to be strictly lower to replace the
    // first.
    SimElement& deepGroup = window.addChild(QStringLiteral("AXGroup"));
    field(deepGroup, 900);
    SimElement& shallow = field(window, 900);
    EXPECT_EQ(find()->element, shallow.handle()) << "a walk in depth would have met the other one first";
}

TEST_F(ComposerTest, ChildrenAreReadDownToDepthThirteen)
{
    struct Case {
        int depth;
        bool found;
    };
    for (const Case c : {Case{14, true}, Case{15, false}}) {
        SCOPED_TRACE(c.depth);
        SimDesktop desk;
        SimApplication& app = desk.addApplication(9, QStringLiteral("Profonde"));
        SimElement* parent = &app.addWindow();  // depth 0: the walk starts at the focused window
        // Adds c.depth - 1 groups, which puts the leaf at c.depth. For 14 the last group is at
        // depth 13 and its children are still read; for 15 it is at 14 and they are not.
        for (int depth = 1; depth < c.depth; ++depth)
            parent = &parent->addChild(QStringLiteral("AXGroup"));
        SimElement& leaf = field(*parent, 10);
        const auto composer = Insert::findComposer(desk.accessibility(), app.runningApp());
        EXPECT_EQ(composer.has_value(), c.found);
        if (composer) {
            EXPECT_EQ(composer->element, leaf.handle());
        }
    }
}

TEST_F(ComposerTest, OnlyTheFirst2500ElementsAreVisited)
{
    SimDesktop desk;
    SimApplication& app = desk.addApplication(9, QStringLiteral("Large"));
    SimElement& win = app.addWindow();
    // The window is visit 1, so child i is visit i + 2.
    for (int i = 0; i < 2600; ++i) {
        SimElement& child = win.addChild(QStringLiteral("AXTextField"));
        // Child 2498 is visit 2500 and wins over child 100, being lower. Child 2499 is lower
        // still, but it would be visit 2501.
        if (i == 100 || i == 2498 || i == 2499)
            child.setText(QString()).setSettable(true).setFrame({0, double(i), 10, 10});
    }
    const auto composer = Insert::findComposer(desk.accessibility(), app.runningApp());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->element, win.children()[2498]->handle());
}

TEST_F(ComposerTest, UnreadableChildrenAndMissingWindowAreSkipped)
{
    // The field in this group is the lowest in the window, so the body wins only if the unreadable
    // children are passed over and the walk goes on.
    SimElement& broken = window.addChild(QStringLiteral("AXGroup"));
    field(broken, 990);
    broken.fail(QStringLiteral("AXChildren"));
    mail.element().fail(QStringLiteral("AXFocusedWindow"));
    EXPECT_EQ(find()->element, body.handle()) << "the walk starts at the application element instead";
}

TEST_F(ComposerTest, NothingInAnApplicationOffTheBus)
{
    mail.behaviour().accessible = false;
    EXPECT_FALSE(find());
}

} // namespace
} // namespace tarvane::testing
