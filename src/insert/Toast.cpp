#include "insert/Toast.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

#include <functional>
#include <map>
#include <memory>

namespace tarvane::Toast {

namespace {

constexpr int kRadius = 10;
constexpr int kSymbolSide = 16;
const QColor kBackground(38, 38, 40, 235);
const QColor kPrimaryLabel(255, 255, 255, 235);
const QColor kSecondaryLabel(255, 255, 255, 150);

// The notice on screen, or none. Main thread only.
QPointer<QWidget> panel;

// A dark rounded plate; the window around it is cut to the same shape so the
// corners stay clear without a compositor.
class Plate : public QWidget {
public:
    Plate()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("toast"));
    }

protected:
    void resizeEvent(QResizeEvent*) override { setMask(QRegion(outline().toFillPolygon().toPolygon())); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline(), kBackground);
    }

private:
    QPainterPath outline() const
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        return path;
    }
};

QLabel* textLabel(const QString& text)
{
    auto* label = new QLabel;
    // Callers pass plain words; markup in them must never be interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kPrimaryLabel);
    label->setPalette(palette);
    return label;
}

QLabel* symbolLabel(const QString& symbol)
{
    auto* label = new QLabel;
    // An unknown symbol keeps its place, empty, so the spacing does not change.
    label->setFixedSize(kSymbolSide, kSymbolSide);
    label->setPixmap(symbolImage(symbol, kSymbolSide, kSecondaryLabel));
    return label;
}

std::unique_ptr<QWidget> build(const QString& text, const QString& symbol)
{
    auto plate = std::make_unique<Plate>();
    auto* row = new QHBoxLayout(plate.get());
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    row->setSizeConstraint(QLayout::SetFixedSize);
    row->addWidget(symbolLabel(symbol));
    row->addWidget(textLabel(text));
    return plate;
}

// Qt's geometry has its origin at the top-left of the primary screen, y down.
QRect toTopLeft(const QRectF& frame)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect geometry = primary ? primary->geometry() : QRect();
    const double primaryBottom = geometry.y() + geometry.height();
    return QRectF(frame.x(), primaryBottom - frame.y() - frame.height(), frame.width(), frame.height()).toRect();
}

void remove(QWidget* widget)
{
    widget->hide();
    widget->deleteLater();
}

// Each symbol drawn on a 16 × 16 grid.
using Drawing = std::function<void(QPainter&)>;

void warningTriangle(QPainter& p)
{
    QPainterPath triangle;
    triangle.moveTo(8, 1.8);
    triangle.lineTo(15, 14.2);
    triangle.lineTo(1, 14.2);
    triangle.closeSubpath();
    p.drawPath(triangle);
    p.drawLine(QPointF(8, 6), QPointF(8, 9.6));
    p.drawPoint(QPointF(8, 12));
}

void lock(QPainter& p)
{
    p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7.5));
    p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7.5));
    QPainterPath body;
    body.addRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1.5, 1.5);
    p.fillPath(body, p.pen().color());
}

void textCursor(QPainter& p)
{
    p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
    p.drawLine(QPointF(5, 1.5), QPointF(7, 2.5));
    p.drawLine(QPointF(11, 1.5), QPointF(9, 2.5));
    p.drawLine(QPointF(5, 14.5), QPointF(7, 13.5));
    p.drawLine(QPointF(11, 14.5), QPointF(9, 13.5));
}

void clipboard(QPainter& p)
{
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.5, 1.5);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(5.5, 1, 5, 3), 1, 1);
    p.fillPath(clip, p.pen().color());
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
    p.drawLine(QPointF(5, 11), QPointF(9.5, 11));
}

void counterclockwise(QPainter& p)
{
    // An open ring from the top, turning left, ending in an arrowhead.
    p.drawArc(QRectF(2, 2.5, 12, 12), 100 * 16, -300 * 16);
    QPainterPath head;
    head.moveTo(9.6, 0.4);
    head.lineTo(5.4, 2.6);
    head.lineTo(9.2, 5.6);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

const std::map<QString, Drawing>& drawings()
{
    static const std::map<QString, Drawing> table = {
        {QStringLiteral("exclamationmark.triangle"), warningTriangle},
        {QStringLiteral("lock"), lock},
        {QStringLiteral("text.cursor"), textCursor},
        {QStringLiteral("doc.on.clipboard"), clipboard},
        {QStringLiteral("arrow.counterclockwise"), counterclockwise},
    };
    return table;
}

} // namespace

void show(Desktop& desktop, const QString& text, const QString& symbol, double duration)
{
    if (panel)
        remove(panel);
    std::unique_ptr<QWidget> plate = build(text, symbol);
    const QSize size = plate->sizeHint();
    plate->setGeometry(toTopLeft(frame(size, desktop.screens.mainScreen())));
    plate->show();
    plate->raise();
    // The panel owns itself from here: `remove` deletes it.
    panel = plate.release();

    desktop.queue.after(duration, [mine = QPointer<QWidget>(panel)] {
        // A newer notice has already removed this one.
        if (!mine || panel.data() != mine.data())
            return;
        remove(mine);
        panel = nullptr;
    });
}

QRectF frame(const QSizeF& size, const std::optional<ScreenInfo>& mainScreen)
{
    if (!mainScreen)
        return QRectF(QPointF(0, 0), size);
    const QRectF& visible = mainScreen->visibleFrame;
    return QRectF(QPointF(visible.center().x() - size.width() / 2, visible.y() + 0.22 * visible.height()), size);
}

QPixmap symbolImage(const QString& name, int side, const QColor& colour)
{
    const auto found = drawings().find(name);
    if (found == drawings().end())
        return {};
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap image(QSize(side, side) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 16.0, side / 16.0);
    QPen pen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    found->second(painter);
    return image;
}

} // namespace tarvane::Toast
