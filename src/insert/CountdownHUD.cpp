/*
 * Lays out the countdown's line of text and works out where its window goes, leaving the plate and
 * the showing to HudWindow.
 */
#include "insert/CountdownHUD.h"

#include <algorithm>

namespace tarvane {

CountdownHUD::CountdownHUD()
    : HudWindow(10),
      label_(new QLabel(this))
{
    setObjectName(QStringLiteral("countdown"));
    setFixedSize(width, height);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(labelFont());
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, primaryLabel());
    label_->setPalette(palette);
    label_->setWordWrap(false);
}

void CountdownHUD::setText(const QString& text)
{
    label_->setText(text);
    const int natural = label_->sizeHint().height();
    // A label 18 high gets a top of (40 - 18) / 2 = 11; one taller than the window overflows
    // evenly above and below.
    label_->setGeometry(0, (height - natural) / 2, width, natural);
}

void CountdownHUD::present(Screens& screens)
{
    const auto where = frame(screens.screens(), screens.mainScreen(), screens.pointerLocation());
    if (!where)
        return;
    placeAt(*where);
    HudWindow::present();
}

std::optional<QRectF> CountdownHUD::frame(const std::vector<ScreenInfo>& screens,
                                          const std::optional<ScreenInfo>& main, QPointF pointer)
{
    // QRectF::contains counts the edges, so a pointer on a shared border takes the earlier screen
    // in the list.
    const auto under = std::find_if(screens.begin(), screens.end(),
                                    [&](const ScreenInfo& screen) { return screen.frame.contains(pointer); });
    const std::optional<ScreenInfo> screen = under != screens.end() ? std::optional(*under) : main;
    if (!screen)
        return std::nullopt;
    // On a 1920-wide screen at the origin, x is 960 - 170 = 790.
    return QRectF(screen->frame.center().x() - width / 2.0, screen->frame.y() + 120, width, height);
}

} // namespace tarvane
