#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace tarvane::PopupStyle {

// The popup's text styles, from the desktop's own font.
QFont body();     // 13 px
QFont callout();  // 12 px
QFont caption();  // 11 px
QFont caption2(); // 10 px
QFont monospacedDigits(const QFont& font);

// Colours from the desktop's palette.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor warning();
QColor withAlpha(QColor colour, double opacity);

// Sets the text colour of a widget's palette.
void setTextColour(QWidget* widget, const QColor& colour);

} // namespace tarvane::PopupStyle
