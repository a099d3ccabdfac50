#include "insert/Toast.h"

#include "insert/Symbols.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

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
    label->setPixmap(Symbols::image(symbol, kSymbolSide, kSecondaryLabel));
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

} // namespace tarvane::Toast
