#include "popup/PopupPanel.h"

#include <QEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>
#include <QWindow>

namespace tarvane {

namespace {

QPainterPath roundedShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, PopupPanel::kCornerRadius, PopupPanel::kCornerRadius);
    return path;
}

Qt::WindowFlags flagsFor(bool express)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (express)
        flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
}

} // namespace

PopupPanel::PopupPanel(QWidget* content, bool express, bool translucent)
    : QWidget(nullptr, flagsFor(express)), express_(express), translucent_(translucent)
{
    setObjectName(QStringLiteral("popup"));
    setAttribute(Qt::WA_ShowWithoutActivating, express);
    // Before the native window exists: it picks a visual with alpha.
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window follows the content's preferred size as it changes, in
    // fitContent: a layout that resized it itself would keep its top-left
    // corner, and a popup above the selection would grow over it before
    // being moved back.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(content);
    if (express) {
        // Presses reach the window before any of its widgets.
        winId();
        windowHandle()->installEventFilter(this);
    }
}

bool PopupPanel::acceptsFocus() const
{
    return !windowHandle() || !windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

void PopupPanel::setPlacer(Placer placer)
{
    placer_ = std::move(placer);
}

void PopupPanel::fitContent()
{
    const QSize size = sizeHint();
    if (size.isEmpty())
        return;
    const QPoint corner = placer_ ? placer_(size) : pos();
    if (size == this->size() && corner == pos() && minimumSize() == size && maximumSize() == size)
        return;
    // Free of the old fixed size first, which would bound the new geometry;
    // then one request for place and size together.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setGeometry(QRect(corner, size));
    // Not to be resized by the window manager.
    setFixedSize(size);
}

bool PopupPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && !acceptsFocus()) {
        // On the window itself: a widget's flags would re-create the window.
        windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        Q_EMIT clickedForFocus();
    }
    return QWidget::eventFilter(watched, event);
}

bool PopupPanel::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitContent();
    else if (event->type() == QEvent::WindowActivate)
        Q_EMIT activated();
    else if (event->type() == QEvent::WindowDeactivate)
        Q_EMIT deactivated();
    return handled;
}

void PopupPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    shown_.start();
}

void PopupPanel::moveEvent(QMoveEvent* event)
{
    // Openbox has framed a new window within this time; a person cannot have
    // dragged it yet.
    constexpr qint64 kFramingMs = 400;
    QWidget::moveEvent(event);
    if (!event->spontaneous()) {
        placed_ = pos();
        return;
    }
    if (shown_.isValid() && shown_.elapsed() > kFramingMs) {
        placed_ = pos();
        Q_EMIT movedByUser();
        return;
    }
    // Qt's X11 backend asks the server where a window is when it reads a
    // configure event. Openbox reparents a new window into a frame that it
    // makes at (0, 0) and only then moves to the window's place; read in
    // between, the popup seems to be at (0, 0) while it is where it was put,
    // and its next resize would really send it there. Put it back where the
    // program put it, which also tells the window system again.
    if (placed_ && pos() != *placed_)
        move(*placed_);
}

void PopupPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette().color(QPalette::Window);
    if (translucent_)
        fill.setAlphaF(0.94);
    painter.fillPath(roundedShape(area), fill);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.12);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(roundedShape(area));
}

void PopupPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without a compositor the corners outside the shape must not be drawn at all.
    if (!translucent_)
        setMask(QRegion(roundedShape(rect()).toFillPolygon().toPolygon()));
    Q_EMIT resized();
}

} // namespace tarvane
