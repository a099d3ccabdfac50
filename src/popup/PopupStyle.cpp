/*
 * Derives the popup's fonts from the application font and its colours from a palette, so both
 * follow the desktop; the warning colour is fixed.
 */
#include "popup/PopupStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace tarvane::PopupStyle {

namespace {

QFont sized(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QFont body() { return sized(13); }
QFont callout() { return sized(12); }
QFont caption() { return sized(11); }
QFont caption2() { return sized(10); }

QFont monospacedDigits(const QFont& font)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Takes the size alone from `font`, which must have one in pixels: pixelSize() is -1 for a
    // font set in points.
    fixed.setPixelSize(font.pixelSize());
    return fixed;
}

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor secondary(const QPalette& palette)
{
    return withAlpha(primary(palette), 0.55);
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor warning()
{
    return QColor(0xd9, 0x6c, 0x00);
}

QColor withAlpha(QColor colour, double opacity)
{
    // Scales the alpha already there: 0.5 at opacity 0.5 gives 0.25.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // The disabled group keeps its own WindowText, so a disabled widget still looks disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace tarvane::PopupStyle
