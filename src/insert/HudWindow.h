#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QRectF>
#include <QWidget>

namespace tarvane {

// A dark, rounded heads-up window that never takes the focus or the mouse:
// clicks go through it to whatever is beneath. It is cut to its rounded shape,
// so the corners stay clear without a compositing manager.
class HudWindow : public QWidget {
public:
    explicit HudWindow(int radius);

    static QColor primaryLabel() { return QColor(255, 255, 255, 235); }
    static QColor secondaryLabel() { return QColor(255, 255, 255, 150); }
    // The system font at 13 points, medium weight.
    static QFont labelFont();

    // Moves the window to a frame in bottom-left-origin coordinates.
    void placeAt(const QRectF& bottomLeftFrame);
    // Shows it in front, leaving the focus where it is.
    void present();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_;
};

// Qt's geometry for a frame in the bottom-left-origin coordinates of the
// screens (origin at the bottom-left of the primary screen, y upward).
QRect topLeftGeometry(const QRectF& bottomLeftFrame);

} // namespace tarvane
