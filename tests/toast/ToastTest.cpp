/*
 * Checks the short notices shown on screen: position, lifetime, replacement, layout, and staying
 * out of the way of focus and mouse. Toast::show() is given the simulated desktop, whose screens
 * decide the position and whose queue drives the timeout, while the notice itself is a real Qt
 * widget. The tests find that widget among the application's top-level windows and inspect it.
 * Expiry is tested by advancing the simulated queue, so the durations cost no real time.
 */
#include "WidgetApplication.h"
#include "insert/Toast.h"
#include "platform/sim/SimDesktop.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvane {
namespace {

// Registered during static initialisation so that the QApplication exists before a test creates a
// widget.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::WidgetApplication);

// Recognises notices by their object name. Hidden ones are left out, so a replaced notice that
// still awaits deletion does not count.
std::vector<QWidget*> visibleToasts()
{
    std::vector<QWidget*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("toast") && widget->isVisible())
            result.push_back(widget);
    }
    return result;
}

QString toastText(const QWidget* toast)
{
    for (const QLabel* label : toast->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            return label->text();
    }
    return {};
}

// The notice holds a text label and an icon label, told apart by whether their text is empty. A
// notice with an empty message would therefore have no text label here.
const QLabel* textLabel(const QWidget* toast)
{
    for (const QLabel* label : toast->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            return label;
    }
    return nullptr;
}

// A label showing a pixmap has an empty text, and so has the icon label of an unknown symbol.
const QLabel* symbolLabel(const QWidget* toast)
{
    for (const QLabel* label : toast->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            return label;
    }
    return nullptr;
}

// A toast on the simulated desktop; notices left by a test are dropped.
class ToastOnScreen : public ::testing::Test {
protected:
    void TearDown() override
    {
        // topLevelWidgets() returns a list of its own, so deleting widgets inside the loop does
        // not disturb the iteration.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("toast"))
                delete widget;
        }
    }

    // Outlives TearDown(), so the queue still exists while leftover notices are deleted.
    SimDesktop sim_;
};

TEST(ToastFrame, CentredLowOnTheMainScreensVisibleFrame)
{
    // Coordinates count upwards from the bottom. The notice is centred in the visible frame, and
    // its lower edge is 22 % of that frame's height above the frame's bottom. For the first case x
    // = (1920 - 200) / 2 = 860 and y = 0.22 * 1055 = 232.1; with the bottom panel y = 40 + 0.22 *
    // 1015 = 263.3.
    const QSizeF size(200, 40);
    const struct {
        const char* name;
        std::optional<ScreenInfo> main;
        QRectF frame;
    } cases[] = {
        {"one screen, bar at the top", ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1055)},
         QRectF(860, 232.1, 200, 40)},
        {"main screen is the second one, right of and lower than the first",
         ScreenInfo{QRectF(1920, -300, 1280, 1024), QRectF(1920, -300, 1280, 1000)}, QRectF(2460, -80, 200, 40)},
        {"main screen left of the first", ScreenInfo{QRectF(-1280, 0, 1280, 1024), QRectF(-1280, 0, 1280, 1000)},
         QRectF(-740, 220, 200, 40)},
        {"panel along the bottom lifts the notice",
         ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 40, 1920, 1015)}, QRectF(860, 263.3, 200, 40)},
        {"dock on the left moves the centre", ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(64, 0, 1856, 1080)},
         QRectF(892, 237.6, 200, 40)},
        {"no main screen: the origin", std::nullopt, QRectF(0, 0, 200, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = Toast::frame(size, c.main);
        // The position comes from a multiplication by a fraction, so it is compared with a
        // tolerance; the size must pass through unchanged.
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-9);
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-9);
        EXPECT_EQ(frame.size(), c.frame.size());
    }
}

TEST_F(ToastOnScreen, IsPlacedWhereTheFrameSaysInQtCoordinates)
{
    // Taken from the running platform rather than fixed, because the primary screen's height is
    // what converts between bottom-up and Qt's top-down coordinates.
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const double height = primary.height();
    const ScreenInfo first{QRectF(0, 0, primary.width(), height), QRectF(0, 0, primary.width(), height - 25)};
    // Its top edge is level with the first screen's: (height - 1024) + 1024 = height. In Qt's
    // coordinates the screen therefore starts at y 0, and the notice ends at 1024 - 220 = 804.
    const ScreenInfo right{QRectF(primary.width(), height - 1024, 1280, 1024),
                           QRectF(primary.width(), height - 1024, 1280, 1000)};
    const struct {
        const char* name;
        std::vector<ScreenInfo> screens;
        std::optional<std::size_t> main;
        // In Qt's coordinates: the horizontal centre and the bottom edge.
        double centreX;
        // A centreX of -1 marks the case without a main screen, where the left edge is checked
        // instead of the centre.
        double bottom;
    } cases[] = {
        {"primary", {first}, 0, primary.width() / 2.0, height - 0.22 * (height - 25)},
        {"second screen, taller, top-aligned with the first", {first, right}, 1, primary.width() + 640.0,
         1024 - 0.22 * 1000},
        {"no main screen: bottom-left corner of the primary", {first}, std::nullopt, -1, height},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screens come first, since the main screen is an index into them.
        sim_.screens().setScreens(c.screens);
        sim_.screens().setMainScreen(c.main);
        // The notice of the previous round is still there and gets replaced, so one visible notice
        // is expected each time.
        Toast::show(sim_.desktop(), QStringLiteral("Rien n'est surligné"), QStringLiteral("text.cursor"), 1.8);
        const auto toasts = visibleToasts();
        ASSERT_EQ(toasts.size(), 1u);
        const QRect geometry = toasts.front()->geometry();
        // The width depends on the font, so the test compares the centre, allowing a pixel for
        // rounding.
        if (c.centreX < 0)
            EXPECT_EQ(geometry.x(), 0);
        else
            EXPECT_NEAR(geometry.x() + geometry.width() / 2.0, c.centreX, 1.0);
        EXPECT_NEAR(geometry.y() + geometry.height(), c.bottom, 1.0);
    }
}

TEST_F(ToastOnScreen, DisappearsAfterItsDuration)
{
    for (const double duration : {1.8, 3.5}) {
        SCOPED_TRACE(duration);
        Toast::show(sim_.desktop(), QStringLiteral("Actions réinitialisées"), QStringLiteral("arrow.counterclockwise"),
                    duration);
        ASSERT_EQ(visibleToasts().size(), 1u);
        sim_.queue().advance(duration - 0.01);
        EXPECT_EQ(visibleToasts().size(), 1u);
        // Goes from 0.01 before the end to 0.01 after it.
        sim_.queue().advance(0.02);
        EXPECT_TRUE(visibleToasts().empty());
        // No timer may be left behind once the notice is gone.
        EXPECT_TRUE(sim_.queue().empty());
    }
}

TEST_F(ToastOnScreen, TheNewestReplacesTheOlderAndOutlivesItsTimer)
{
    SimQueue& clock = sim_.queue();
    Toast::show(sim_.desktop(), QStringLiteral("Rien n'est surligné"), QStringLiteral("text.cursor"), 1.8);
    // The first notice is due to end at 1.8, and the second, shown at 0.5, at 2.3.
    clock.advance(0.5);
    Toast::show(sim_.desktop(), QStringLiteral("Aucune action disponible"), QStringLiteral("exclamationmark.triangle"),
                1.8);

    auto toasts = visibleToasts();
    ASSERT_EQ(toasts.size(), 1u) << "the first is hidden when the second is shown";
    EXPECT_EQ(toastText(toasts.front()), QStringLiteral("Aucune action disponible"));

    // The clock now stands at 1.85.
    clock.advance(1.35); // past the first call's timer, at 1.8 s
    toasts = visibleToasts();
    ASSERT_EQ(toasts.size(), 1u) << "the first call's timer hid the second toast";
    EXPECT_EQ(toastText(toasts.front()), QStringLiteral("Aucune action disponible"));

    // Reaches 2.29, just short of the second notice's end; the next step reaches 2.31.
    clock.advance(0.44);
    EXPECT_EQ(visibleToasts().size(), 1u);
    clock.advance(0.02); // just past 1.8 s after the second call
    EXPECT_TRUE(visibleToasts().empty());

    // Idle again: a later toast lives its full time.
    Toast::show(sim_.desktop(), QStringLiteral("Actions réinitialisées"), QStringLiteral("arrow.counterclockwise"), 1.8);
    clock.advance(1.79);
    EXPECT_EQ(visibleToasts().size(), 1u);
}

TEST_F(ToastOnScreen, AnOldTimerLeavesTheNewestInCharge)
{
    // Timeline: "un" runs from 0 to 1.8, "deux" from 0.5 to 2.3, and "trois" from 1.9 to 3.7. Each
    // outdated timer fires while a newer notice is showing, and must neither hide it nor lose
    // track of it.
    SimQueue& clock = sim_.queue();
    Toast::show(sim_.desktop(), QStringLiteral("un"), QStringLiteral("lock"), 1.8);
    clock.advance(0.5);
    Toast::show(sim_.desktop(), QStringLiteral("deux"), QStringLiteral("lock"), 1.8);
    clock.advance(1.4); // past the first timer, before the second
    Toast::show(sim_.desktop(), QStringLiteral("trois"), QStringLiteral("lock"), 1.8);

    auto toasts = visibleToasts();
    ASSERT_EQ(toasts.size(), 1u) << "the second toast was forgotten by the first timer and stays on screen";
    EXPECT_EQ(toastText(toasts.front()), QStringLiteral("trois"));
    // The clock is at 2.4, past the end planned for "deux".
    clock.advance(0.5); // the second call's timer
    toasts = visibleToasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toastText(toasts.front()), QStringLiteral("trois"));
    // The clock is at 3.75, past the end of "trois".
    clock.advance(1.35);
    EXPECT_TRUE(visibleToasts().empty());
}

TEST_F(ToastOnScreen, RemovedToastsAreDeleted)
{
    Toast::show(sim_.desktop(), QStringLiteral("un"), QStringLiteral("lock"), 1.8);
    // A QPointer turns null when its widget is destroyed, which makes the deletion visible without
    // touching freed memory.
    const QPointer<QWidget> first = visibleToasts().front();
    Toast::show(sim_.desktop(), QStringLiteral("deux"), QStringLiteral("lock"), 1.8);
    const QPointer<QWidget> second = visibleToasts().front();
    // Deletions requested with deleteLater() wait for an event loop, and none runs here, so they
    // are carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a replaced toast stays in memory";
    EXPECT_FALSE(second.isNull());

    sim_.queue().advance(1.8);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull()) << "an expired toast stays in memory";
}

TEST_F(ToastOnScreen, OneLineWithTheIconFirstAndFixedMargins)
{
    const struct {
        const char* name;
        QString text;
        QString symbol;
        bool hasIcon;
    } cases[] = {
        {"short text", QStringLiteral("Rien n'est surligné"), QStringLiteral("text.cursor"), true},
        {"unknown symbol keeps the spacing", QStringLiteral("Rien n'est surligné"), QStringLiteral("nothing.here"),
         false},
        {"long text", QStringLiteral("Réponse copiée — cliquez dans le champ, puis ⌘V ").repeated(6),
         QStringLiteral("doc.on.clipboard"), true},
        {"markup shown as typed", QStringLiteral("<b>gras</b> &amp; <i>penché</i>"), QStringLiteral("lock"), true},
    };
    // Set by the first case; the later ones, including the very long text, must have the same
    // height.
    int shortHeight = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Toast::show(sim_.desktop(), c.text, c.symbol, 1.8);
        const auto toasts = visibleToasts();
        ASSERT_EQ(toasts.size(), 1u);
        const QWidget* toast = toasts.front();
        const QLabel* text = textLabel(toast);
        const QLabel* icon = symbolLabel(toast);
        ASSERT_TRUE(text && icon);
        // Tags and entities must come back exactly as passed in, not interpreted.
        EXPECT_EQ(text->text(), c.text);
        // An unknown symbol leaves the pixmap empty, but the label keeps its 16 x 16 place, so the
        // text does not shift.
        EXPECT_EQ(icon->pixmap().isNull(), !c.hasIcon);

        EXPECT_EQ(icon->geometry().left(), 16);
        EXPECT_EQ(icon->geometry().size(), QSize(16, 16));
        // QRect::right() is left + width - 1, hence the + 1 to get the true edge; 8 is the gap
        // between icon and text.
        EXPECT_EQ(text->geometry().left(), icon->geometry().right() + 1 + 8);
        EXPECT_EQ(toast->width(), text->geometry().right() + 1 + 16);
        // The taller of text and icon sets the height, with 24 added for the upper and lower
        // margins together.
        EXPECT_EQ(toast->height(), std::max(text->height(), 16) + 24);
        EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(c.text) - 1) << "the whole text on one line";
        if (shortHeight == 0)
            shortHeight = toast->height();
        EXPECT_EQ(toast->height(), shortHeight) << "nothing wraps";
    }
}

TEST_F(ToastOnScreen, NeverTakesTheFocusOrTheMouse)
{
    // An ordinary window with a focused field, standing for whatever the user is working in.
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    field->setFocus();
    // Without an active window to begin with, the focus checks below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    Toast::show(sim_.desktop(), QStringLiteral("Raccourci Ctrl+Alt+A déjà pris"), QStringLiteral("exclamationmark.triangle"),
                1.8);
    // Lets pending activation and focus events arrive before the state is read.
    QCoreApplication::processEvents();
    const auto toasts = visibleToasts();
    ASSERT_EQ(toasts.size(), 1u);
    const QWidget* toast = toasts.front();
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), field);
    // The flags speak to the window system and the attributes to Qt itself, so both levels are
    // checked.
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowTransparentForInput)) << "clicks go to what is beneath";
    EXPECT_TRUE(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toast->windowType(), Qt::ToolTip);
}

} // namespace
} // namespace tarvane
