/*
 * Checks the symbol images used by the program, both the built-in drawings and those taken from an
 * icon theme. One fixture removes the icon theme so that the built-in drawings are what gets
 * rendered; a second one extends it by writing a small theme to a temporary directory. The theme's
 * icons are solid squares, so counting the painted pixels tells which source an image came from.
 * Theme settings belong to the whole process, so they are saved before and restored after a test.
 */
#include "WidgetApplication.h"
#include "insert/Symbols.h"
#include "model/Action.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace tarvane {
namespace {

// Initialised before main() runs the tests, which registers the environment in time; GoogleTest
// owns and deletes it. Pixmaps need the application it creates.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::WidgetApplication);

// Partly transparent, so that a test can see the tint's alpha applied as well as its colour.
const QColor kWhite(255, 255, 255, 150);

// Every symbol the program names: the actions' and the popup's and notices'.
QStringList programSymbols()
{
    // A name occurring twice, even through two default actions, would fail the test that compares
    // all drawings with each other.
    QStringList names;
    for (const Action& action : Action::defaults())
        names << action.symbol;
    names << "text.bubble" << "network" << "arrow.clockwise" << "exclamationmark.triangle" << "doc.on.clipboard"
          << "lock" << "text.cursor" << "arrow.counterclockwise";
    return names;
}

// Faint pixels at the edges of a stroke count too, since any alpha above zero is enough.
int inkedPixels(const QImage& image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
    }
    return inked;
}

// Our own drawings, with no icon theme in reach.
class OwnDrawings : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths_ = QIcon::themeSearchPaths();
        theme_ = QIcon::themeName();
        // Clearing both the paths and the name keeps a theme installed on the machine from
        // supplying icons.
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName(QString());
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setThemeName(theme_);
    }

private:
    QStringList paths_;
    QString theme_;
};

TEST_F(OwnDrawings, EverySymbolOfTheProgramHasItsOwnSingleColourDrawing)
{
    std::vector<QImage> images;
    for (const QString& name : programSymbols()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(Symbols::hasDrawing(name));
        EXPECT_FALSE(Symbols::themeNames(name).isEmpty());
        EXPECT_FALSE(Symbols::icon(name).isNull());
        const QPixmap pixmap = Symbols::image(name, 16, kWhite);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16));
        const QImage image = pixmap.toImage();
        // Walks the image's real pixels, which outnumber 16 x 16 if the pixmap has a higher device
        // pixel ratio.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 0) {
                    ASSERT_EQ(pixel.red(), 255) << "tinted with the given colour only";
                }
            }
        }
        const int inked = inkedPixels(image);
        // Rejects a nearly blank drawing, and the next check a completely filled one. The theme
        // test relies on the latter to tell the two sources apart.
        EXPECT_GT(inked, 20);
        EXPECT_LT(inked, image.width() * image.height());
        for (const QImage& other : images)
            EXPECT_NE(image, other) << "two names drawn alike";
        images.push_back(image);
    }
}

TEST_F(OwnDrawings, AnUnknownNameHasNoIcon)
{
    // Names must match exactly: these differ by case, are cut short, carry a trailing space, or
    // are a theme's name for a symbol instead of the program's.
    for (const QString name : {"", "Lock", "no.such.symbol", "exclamationmark", "dialog-warning", "text.bubble "}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(Symbols::icon(name).isNull());
        EXPECT_TRUE(Symbols::image(name, 16, kWhite).isNull());
        EXPECT_TRUE(Symbols::themeNames(name).isEmpty());
    }
}

TEST_F(OwnDrawings, LargerSidesKeepTheirSize)
{
    for (const int side : {12, 18, 32}) {
        const QPixmap pixmap = Symbols::image("keyboard", side, kWhite);
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(side, side));
    }
}

// A small icon theme on disk holding one full square per icon name.
class WithTheme : public OwnDrawings {
protected:
    // Returns void because the ASSERT macros require it.
    void install(const QStringList& iconNames)
    {
        ASSERT_TRUE(dir_.isValid());
        // The directory's name is what setThemeName() must be given below; the Name entry in the
        // index is only a label.
        const QString root = dir_.path() + "/fixture";
        ASSERT_TRUE(QDir().mkpath(root + "/16x16/status"));
        QFile index(root + "/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Fixture\nDirectories=16x16/status\n\n"
                    "[16x16/status]\nSize=16\nType=Fixed\n");
        // Closing writes out the buffered text before Qt reads the index.
        index.close();
        for (const QString& iconName : iconNames) {
            // An opaque fill makes all 256 pixels count as painted, which no built-in drawing
            // does.
            QImage square(16, 16, QImage::Format_ARGB32);
            square.fill(QColor(200, 40, 40));
            ASSERT_TRUE(square.save(root + "/16x16/status/" + iconName + ".png"));
        }
        // The search path is the theme's parent directory. The base class puts the old settings
        // back.
        QIcon::setThemeSearchPaths({dir_.path()});
        QIcon::setThemeName("fixture");
    }

private:
    QTemporaryDir dir_;
};

TEST_F(WithTheme, TheThemesIconWinsAndIsTintedTheOthersFallBackToOurs)
{
    // Drawn once before the theme comes: what is kept of it must not stand in for the theme's.
    EXPECT_LT(inkedPixels(Symbols::image("exclamationmark.triangle", 16, kWhite).toImage()), 16 * 16);
    install({"dialog-warning-symbolic", "edit-find-symbolic", "mail-reply-sender"});
    const struct {
        const char* name;
        bool fromTheme;
    } cases[] = {
        {"exclamationmark.triangle", true},   // its first freedesktop name
        {"magnifyingglass", true},            // a later name when the first is missing
        {"arrowshape.turn.up.left", true},    // a full-colour name after the symbolic one
        {"lock", false},                      // the theme has none of its names
        {"text.bubble", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = Symbols::image(c.name, 16, kWhite).toImage();
        ASSERT_FALSE(image.isNull());
        // 256 painted pixels mean the theme's square was used, fewer mean a built-in drawing.
        EXPECT_EQ(inkedPixels(image) == 16 * 16, c.fromTheme);
        if (c.fromTheme) {
            EXPECT_EQ(image.pixelColor(0, 0), kWhite) << "the theme's colours are replaced by the tint";
        }
    }
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull()) << "a theme does not make unknown names known";
}

} // namespace
} // namespace tarvane
