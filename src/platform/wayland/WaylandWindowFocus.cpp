#include "platform/wayland/WaylandWindowFocus.h"

#include "platform/wayland/SwayWindows.h"
#include "platform/x11/X11WindowFocus.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tarvane {

namespace {

// sway maps a window a few milliseconds after the X server shows it.
constexpr int kRetryMs = 25;
constexpr int kTries = 40;

} // namespace

WaylandWindowFocus::WaylandWindowFocus(X11WindowFocus& x11, SwayWindows* sway)
    : x11_(x11)
    , sway_(sway)
{
}

bool WaylandWindowFocus::isCompositing()
{
    return x11_.isCompositing();
}

void WaylandWindowFocus::prepareToTakeFocus(std::uint64_t window)
{
    x11_.prepareToTakeFocus(window);
}

void WaylandWindowFocus::requestFocus(std::uint64_t window)
{
    x11_.requestFocus(window);
}

void WaylandWindowFocus::keepOutOfTaskbar(std::uint64_t window)
{
    x11_.keepOutOfTaskbar(window);
    if (sway_)
        keepPlaced(QWidget::find(static_cast<WId>(window)));
}

bool WaylandWindowFocus::holdsActivation(std::uint64_t window)
{
    return x11_.holdsActivation(window);
}

void WaylandWindowFocus::keepPlaced(QWidget* widget)
{
    if (!widget || widget == kept_)
        return;
    if (kept_)
        kept_->removeEventFilter(this);
    kept_ = widget;
    wanted_ = widget->pos();
    widget->installEventFilter(this);
}

bool WaylandWindowFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != kept_)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        wanted_ = kept_->pos();
        puttingBack_ = false;
        triesLeft_ = kTries;
        schedule(0);
        break;
    case QEvent::Move:
        // The program's own moves say where it wants the window; sway's
        // are looked at.
        if (!event->spontaneous()) {
            wanted_ = kept_->pos();
        } else if (kept_->pos() != wanted_) {
            // sway's own move, undone (or already undone: the event comes
            // late), and the move back are none of the window's business:
            // it would take them for the user's.
            if (place())
                return true;
            schedule(0);
        } else if (puttingBack_) {
            puttingBack_ = false;
            return true;
        }
        break;
    case QEvent::Resize:
        if (kept_->isVisible())
            schedule(0);
        break;
    default:
        break;
    }
    return false;
}

void WaylandWindowFocus::schedule(int delayMs)
{
    if (scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(delayMs, this, [this] {
        scheduled_ = false;
        place();
    });
}

// Only a window sway centred is put back: one the user moved stays. True
// when sway has it where the program put it now.
bool WaylandWindowFocus::place()
{
    if (!kept_ || !kept_->isVisible() || !wanted_)
        return false;
    const auto tree = sway_->tree();
    const SwayTree::View* view = tree ? tree->byX11Window(kept_->winId()) : nullptr;
    if (!view) {
        if (tree && triesLeft_-- > 0)
            schedule(kRetryMs);
        return false;
    }
    triesLeft_ = 0;
    const QPointF content = view->window.frame.topLeft() + view->contentOffset;
    if (content == QPointF(*wanted_))
        return true;
    puttingBack_ = false;
    if ((!view->floating || SwayTree::centred(*view)) && sway_->moveX11Window(kept_->winId(), QPointF(*wanted_)))
        puttingBack_ = true;
    return puttingBack_;
}

} // namespace tarvane
