// Where the real program puts its popup over mousepad, each scaled on its
// own (Tarvane through QT_SCALE_FACTOR, mousepad through GDK_SCALE): the
// popup's window as the X server has it is whole on the screen, beside the
// selection and never over it, with the menu and with a long answer, which
// keeps the edge next to the selection where it was.
//
// TARVANE_SHOTS names a folder to keep screenshots in, to look at; the
// desktop's size is TARVANE_DESKTOP_SIZE (scripts/desktop.sh).
#include "AppE2E.h"

#include <QDir>

#include <gtest/gtest.h>

#include <ostream>

namespace tarvane::e2e {
namespace {

// A window as the X server has it; "root" for the screen.
std::optional<QRect> serverGeometry(const QString& window)
{
    const QStringList which = window == QStringLiteral("root") ? QStringList{QStringLiteral("-root")}
                                                               : QStringList{QStringLiteral("-id"), window};
    const auto out = runTool(QStringLiteral("xwininfo"), which);
    if (!out || !out->contains("IsViewable"))
        return std::nullopt;
    const QString text = QString::fromUtf8(*out);
    const auto field = [&](const QString& name) {
        const auto at = text.indexOf(name);
        return at < 0 ? -1 : text.mid(at + name.size()).section(u'\n', 0, 0).trimmed().toInt();
    };
    return QRect(field(QStringLiteral("Absolute upper-left X:")), field(QStringLiteral("Absolute upper-left Y:")),
                 field(QStringLiteral("Width:")), field(QStringLiteral("Height:")));
}

// Whether the rectangles share pixels (touching edges do not).
bool overlap(const QRect& a, const QRectF& b)
{
    return QRectF(a).intersects(b);
}

struct Scales {
    int tarvane;
    int mousepad;
};

struct PlacementCase {
    const char* name;
    Scales scales;
    // Where the word double-clicked is, as a share of the screen.
    QPointF at;
    bool longAnswer;
};

std::ostream& operator<<(std::ostream& out, const PlacementCase& c) { return out << c.name; }

const PlacementCase kCases[] = {
    {"Mixed_BottomRight", {2, 1}, {0.8, 0.9}, true},
    {"Mixed_TopLeft", {2, 1}, {0.1, 0.12}, true},
    {"Mixed_TopRight", {2, 1}, {0.85, 0.12}, false},
    {"Mixed_BottomLeft", {2, 1}, {0.1, 0.88}, false},
    {"MixedTheOtherWay_BottomRight", {1, 2}, {0.8, 0.9}, false},
    {"BothAt2_BottomRight", {2, 2}, {0.8, 0.9}, true},
    {"BothAt1_BottomRight", {1, 1}, {0.8, 0.9}, true},
    {"BothAt1_TopLeft", {1, 1}, {0.1, 0.12}, false},
};

class PlacementE2E : public AppE2E, public ::testing::WithParamInterface<PlacementCase> {
protected:
    void SetUp() override
    {
        AppE2E::SetUp();
        if (IsSkipped())
            return;
        if (!haveClaudeCli())
            GTEST_SKIP() << "the claude CLI is not installed; run scripts/install-claude.sh";
        ASSERT_TRUE(server_.listen());
        const auto root = serverGeometry(QStringLiteral("root"));
        ASSERT_TRUE(root);
        screen_ = *root;
    }

    // Mousepad at `scale`, over the whole screen, every line full of words.
    bool startScaledMousepad(int scale)
    {
        QString text;
        for (int line = 1; line <= 120; ++line)
            text += QStringLiteral("Ligne %1 : ").arg(line) + QStringLiteral("des mots à choisir ").repeated(40) + u'\n';
        const QString path = files_.filePath(QStringLiteral("long.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return false;
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A home of its own: no window size or session of an earlier run.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QLatin1String(name), files_.filePath(QLatin1String(name)));
        environment.insert(QStringLiteral("GDK_SCALE"), QString::number(scale));
        mousepad_ = std::make_unique<AppProcess>(QStringLiteral("mousepad"), QStringList{"--disable-server", path},
                                                 environment);
        const auto window = mousepad_->started() ? activateWindowOf(mousepad_->pid()) : std::nullopt;
        if (!window)
            return false;
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), *window, QStringLiteral("0"), QStringLiteral("0")});
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), *window, QString::number(screen_.width()),
                                            QString::number(screen_.height())});
        spinFor(0.8);
        return true;
    }

    // The word at `share` of the screen (or the next one to the right)
    // selected by a double click; its place on screen, in pixels, as mousepad
    // tells accessibility.
    std::optional<QRectF> selectWordAt(const QPointF& share)
    {
        const auto front = desktop().workspace.frontmostApplication();
        const auto composer = front ? Insert::findComposer(desktop().accessibility, *front) : std::nullopt;
        if (!composer)
            return std::nullopt;
        Accessibility& ax = desktop().accessibility;
        const QPoint at(int(share.x() * screen_.width()), int(share.y() * screen_.height()));
        std::optional<AXRange> range;
        // Between two words a double click takes the space.
        for (int step = 0; step < 6 && !range; ++step) {
            runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x() + 7 * step),
                                                QString::number(at.y()), QStringLiteral("click"),
                                                QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
            spinFor(0.4);
            const auto text = axGet<QString>(ax, composer->element, QStringLiteral("AXSelectedText"));
            if (text && !text->trimmed().isEmpty())
                range = axGet<AXRange>(ax, composer->element, QStringLiteral("AXSelectedTextRange"));
        }
        // Out of the popup's way, so no row is hovered.
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(screen_.width() / 2),
                                            QString::number(2)});
        if (!range)
            return std::nullopt;
        const auto bounds = ax.parameterizedAttribute(composer->element, QStringLiteral("AXBoundsForRange"), *range);
        const QRectF* rect = bounds ? std::get_if<QRectF>(&*bounds) : nullptr;
        if (!rect)
            return std::nullopt;
        // Mousepad at 2 speaks points: its pixels are twice as many.
        const double scale = GetParam().scales.mousepad;
        return QRectF(rect->topLeft() * scale, rect->size() * scale);
    }

    // The popup's window: the program's one mapped window as wide as the popup.
    std::optional<QRect> popupGeometry(const TarvaneApp& app)
    {
        const auto found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--pid"), QString::number(app.pid())});
        if (!found)
            return std::nullopt;
        for (const QByteArray& id : found->trimmed().split('\n')) {
            const auto area = serverGeometry(QString::fromLatin1(id));
            if (area && area->width() == 440 * GetParam().scales.tarvane)
                return area;
        }
        return std::nullopt;
    }

    void expectBeside(const QRect& popup, const QRectF& selection, const char* what)
    {
        SCOPED_TRACE(what);
        const int scale = GetParam().scales.tarvane;
        EXPECT_TRUE(screen_.contains(popup)) << "whole on the screen: " << popup.x() << "," << popup.y() << " "
                                             << popup.width() << "x" << popup.height();
        EXPECT_FALSE(overlap(popup, selection)) << "over the selection";
        // 8 points from the selection, above or below it.
        const double below = popup.top() - selection.bottom();
        const double above = selection.top() - (popup.bottom() + 1);
        EXPECT_TRUE(std::abs(below - 8 * scale) <= 2 * scale || std::abs(above - 8 * scale) <= 2 * scale)
            << "below by " << below << ", above by " << above;
    }

    void shoot(const QString& name, const QRect& popup, const QRectF& selection)
    {
        const QString folder = qEnvironmentVariable("TARVANE_SHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QRect area = popup.united(selection.toAlignedRect()).adjusted(-60, -60, 60, 60).intersected(screen_);
        screenshot().copy(area).save(folder + u'/' + name + QStringLiteral(".png"));
    }

    test::MessagesServer server_;
    QRect screen_;
};

TEST_P(PlacementE2E, ThePopupIsWholeOnScreenBesideTheSelectionAndStaysSoAsItsAnswerGrows)
{
    const PlacementCase& c = GetParam();
    // Under 500 points the menu fits neither above nor below a selection.
    if (screen_.height() / c.scales.tarvane < 500)
        GTEST_SKIP() << "a screen of " << screen_.height() / c.scales.tarvane << " points is too low at this scale";
    QStringList answer;
    for (int line = 1; line <= 60; ++line)
        answer << QStringLiteral("Ligne %1 d'une longue réponse qui déborde du popup.\n").arg(line);
    server_.script({{answer, 0, std::nullopt}});
    QProcessEnvironment extra = loopbackClaude(server_);
    extra.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(c.scales.tarvane));
    TarvaneApp app(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_CLI)}}, extra);
    ASSERT_TRUE(app.start()) << app.errors().toStdString();
    ASSERT_TRUE(startScaledMousepad(c.scales.mousepad)) << "mousepad showed no window";
    const auto selection = selectWordAt(c.at);
    ASSERT_TRUE(selection) << "no word selected there";

    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+a")});
    ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("popup : affiché=true"))) << app.logLines().join(u'\n').toStdString();
    spinFor(0.6);
    const auto menu = popupGeometry(app);
    ASSERT_TRUE(menu) << "no popup on screen";
    expectBeside(*menu, *selection, "the menu");
    const QString shot = QStringLiteral("placement-%1-scale%2-source%3").arg(QString::fromLatin1(c.name)).arg(c.scales.tarvane).arg(c.scales.mousepad);
    shoot(shot + QStringLiteral("-menu"), *menu, *selection);
    if (!c.longAnswer)
        return;

    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("3")});
    ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("claude : fin (code 0"), 30)) << app.logLines().join(u'\n').toStdString();
    spinFor(0.8);
    const auto grown = popupGeometry(app);
    ASSERT_TRUE(grown) << "the popup went";
    EXPECT_GT(grown->height(), menu->height()) << "the answer took more room than the menu";
    expectBeside(*grown, *selection, "with a long answer");
    if (menu->top() > selection->bottom())
        EXPECT_EQ(grown->top(), menu->top()) << "below: its top stays";
    else
        EXPECT_EQ(grown->bottom(), menu->bottom()) << "above: its bottom stays";
    shoot(shot + QStringLiteral("-answer"), *grown, *selection);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
}

INSTANTIATE_TEST_SUITE_P(Scales, PlacementE2E, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvane::e2e
