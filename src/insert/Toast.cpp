#include "insert/Toast.h"

#include "insert/HudWindow.h"
#include "insert/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <memory>

namespace tarvane::Toast {

namespace {

constexpr int kRadius = 10;
constexpr int kSymbolSide = 16;

// The notice on screen, or none. Main thread only.
QPointer<QWidget> panel;

QLabel* textLabel(const QString& text)
{
    auto* label = new QLabel;
    // Callers pass plain words; markup in them must never be interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(HudWindow::labelFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, HudWindow::primaryLabel());
    label->setPalette(palette);
    return label;
}

QLabel* symbolLabel(const QString& symbol)
{
    auto* label = new QLabel;
    // An unknown symbol keeps its place, empty, so the spacing does not change.
    label->setFixedSize(kSymbolSide, kSymbolSide);
    label->setPixmap(Symbols::image(symbol, kSymbolSide, HudWindow::secondaryLabel()));
    return label;
}

std::unique_ptr<HudWindow> build(const QString& text, const QString& symbol)
{
    auto plate = std::make_unique<HudWindow>(kRadius);
    plate->setObjectName(QStringLiteral("toast"));
    auto* row = new QHBoxLayout(plate.get());
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    row->setSizeConstraint(QLayout::SetFixedSize);
    row->addWidget(symbolLabel(symbol));
    row->addWidget(textLabel(text));
    return plate;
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
    std::unique_ptr<HudWindow> plate = build(text, symbol);
    const QSize size = plate->sizeHint();
    plate->placeAt(frame(size, desktop.screens.mainScreen()));
    plate->present();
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
