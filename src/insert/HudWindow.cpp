/*
 * A frameless, tooltip-type window painted as one translucent rounded rectangle. The same outline
 * serves as the window mask, renewed on each resize, and as the painted shape, so both follow the
 * current size. Callers give a frame with a bottom-left origin, which is flipped into Qt's
 * coordinates.
 */
#include "insert/HudWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace tarvane {

namespace {

const QColor kBackground(38, 38, 40, 235);

QPainterPath outline(const QRect& rect, int radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return path;
}

} // namespace

HudWindow::HudWindow(int radius)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      radius_(radius)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

QFont HudWindow::labelFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

void HudWindow::placeAt(const QRectF& bottomLeftFrame)
{
    setGeometry(topLeftGeometry(bottomLeftFrame));
}

void HudWindow::present()
{
    show();
    raise();
}

void HudWindow::resizeEvent(QResizeEvent*)
{
    setMask(QRegion(outline(rect(), radius_).toFillPolygon().toPolygon()));
}

void HudWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline(rect(), radius_), kBackground);
}

QRect topLeftGeometry(const QRectF& frame)
{
    // The flip measures from the bottom of the primary screen, even for a frame on another screen.
    // With a primary at y 0 and 1080 high, a frame at y 100 and 40 high gets its top at 1080 - 100
    // - 40 = 940.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect geometry = primary ? primary->geometry() : QRect();
    const double primaryBottom = geometry.y() + geometry.height();
    return QRectF(frame.x(), primaryBottom - frame.y() - frame.height(), frame.width(), frame.height()).toRect();
}

} // namespace tarvane
