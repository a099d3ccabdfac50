#include "InsertFixture.h"

namespace tarvane::testing {
namespace {

class ComposerTest : public InsertFixture {
protected:
    std::optional<Insert::Composer> find() { return Insert::findComposer(sim.accessibility(), mail.runningApp()); }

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
        if (i == 100 || i == 2498 || i == 2499)
            child.setText(QString()).setSettable(true).setFrame({0, double(i), 10, 10});
    }
    const auto composer = Insert::findComposer(desk.accessibility(), app.runningApp());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->element, win.children()[2498]->handle());
}

TEST_F(ComposerTest, UnreadableChildrenAndMissingWindowAreSkipped)
{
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

TEST(ActivationPoint, PointOrCentreOfALargeEnoughFrame)
{
    struct Case {
        const char* name;
        std::optional<QPointF> point;
        std::optional<QRectF> frame;
        std::optional<QPointF> expected;
    };
    const Case cases[] = {
        {"activation point as is", QPointF(3.5, 4.5), QRectF(0, 0, 100, 100), QPointF(3.5, 4.5)},
        {"centre of the frame", std::nullopt, QRectF(10, 20, 100, 40), QPointF(60, 40)},
        {"2 × 2", std::nullopt, QRectF(10, 20, 2, 2), QPointF(11, 21)},
        {"1 × 40", std::nullopt, QRectF(10, 20, 1, 40), std::nullopt},
        {"40 × 1", std::nullopt, QRectF(10, 20, 40, 1), std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDesktop desk;
        SimElement& element = desk.addApplication(1, QStringLiteral("A")).addWindow().addChild(QStringLiteral("AXButton"));
        if (c.point)
            element.setActivationPoint(*c.point);
        if (c.frame)
            element.setFrame(*c.frame);
        EXPECT_EQ(Insert::activationPoint(desk.accessibility(), element.handle()), c.expected);
    }
}

TEST(ClickAndRestoreCursor, ClicksThenPutsThePointerBack)
{
    SimDesktop desk;
    desk.input().movePointer({640, 512});
    Insert::clickAndRestoreCursor(desk.input(), {100, 200});
    EXPECT_EQ(desk.input().posted(), (std::vector<SimEvent>{
                                          SimEvent::mouseAt(MouseEventType::LeftDown, {100, 200}),
                                          SimEvent::mouseAt(MouseEventType::LeftUp, {100, 200}),
                                          SimEvent::mouseAt(MouseEventType::Moved, {640, 512}),
                                      }));
}

} // namespace
} // namespace tarvane::testing
