#include "popup/PopupController.h"

#include "insert/ClickToPaste.h"
#include "insert/Insert.h"
#include "insert/Toast.h"
#include "model/Log.h"
#include "platform/SourceGeometry.h"
#include "popup/PopupModel.h"
#include "popup/PopupPanel.h"
#include "popup/PopupView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarvane {

namespace {

// How long a normal popup waits for the window manager to focus it before
// it logs and starts its run anyway.
constexpr double kFocusWait = 0.25;
constexpr std::uint32_t kEscapeKey = 53;
// The two reads of the source's window, both or neither.
constexpr double kWindowReadBudget = 0.1;

// Qt places windows from the top-left of the primary screen, y down.
double primaryBottom()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().y() + primary->geometry().height() : 0;
}

QPoint toQt(const QPointF& topLeft)
{
    return QPointF(topLeft.x(), primaryBottom() - topLeft.y()).toPoint();
}

QPointF fromQt(const QPoint& topLeft)
{
    return {double(topLeft.x()), primaryBottom() - topLeft.y()};
}

QRectF toBottomLeft(const QRect& frame)
{
    return QRectF(frame.x(), primaryBottom() - (frame.y() + frame.height()), frame.width(), frame.height());
}

QString number(double value)
{
    if (value == std::floor(value))
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', 15);
}

QString describe(const QRectF& frame)
{
    return QStringLiteral("(") + number(frame.x()) + QStringLiteral(", ") + number(frame.y())
           + QStringLiteral(", ") + number(frame.width()) + QStringLiteral(", ") + number(frame.height())
           + QStringLiteral(")");
}

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

PopupController::PopupController(Desktop& desktop, WindowFocus& focus, PopupServices services)
    : desktop_(desktop), focus_(focus), services_(std::move(services))
{
}

PopupController::~PopupController()
{
    // The program's event loop has ended by now, so a deletion left for later
    // would never come: the runner must go now to stop its children and
    // remove their files.
    const QPointer<PopupPanel> panel = panel_;
    const QPointer<PopupModel> model = model_;
    close();
    delete panel;
    delete model;
}

PopupServices PopupController::liveServices(Desktop& desktop)
{
    PopupServices services;
    services.makeRunner = [] { return std::make_unique<ClaudeAssistantRunner>(); };
    services.paste = [&desktop](const QString& text, const Capture& capture, bool replacing,
                                Insert::Completion completion) {
        Insert::paste(desktop, text, capture, replacing, std::move(completion));
    };
    services.armCountdown = [&desktop](int seconds, std::function<void(bool)> onFinish) {
        ClickToPaste::shared(desktop).arm(seconds, std::move(onFinish));
    };
    services.notify = [&desktop](const QString& text, const QString& symbol, double duration) {
        Toast::show(desktop, text, symbol, duration);
    };
    return services;
}

QPointF PopupController::anchorPoint(const Capture& capture, const QSizeF& size, const ScreenLayout& layout)
{
    return PopupPlacement::beside(capture.rect, size, layout).topLeft(size);
}

std::optional<QRectF> PopupController::selectionInPoints(const Capture& capture)
{
    if (!capture.rect)
        return std::nullopt;
    const std::vector<ScreenInfo> screens = desktop_.screens.screens();
    if (screens.empty())
        return capture.rect;
    // The capture flipped what accessibility measured against the primary
    // screen as it came: flipped back, the source's own pixels.
    const QRectF& flipped = *capture.rect;
    const double top = screens.front().frame.y() + screens.front().frame.height();
    const QRectF measured(flipped.x(), top - flipped.y() - flipped.height(), flipped.width(), flipped.height());

    SourceWindow window;
    if (capture.sourceApp && capture.sourceApp->window)
        window.real = desktop_.screens.windowArea(capture.sourceApp->window);
    const AXElement& inside = !capture.place.focused.isNull() ? capture.place.focused
                              : capture.place.spans.empty()   ? AXElement{}
                                                              : capture.place.spans.front().element;
    if (window.real && !inside.isNull()) {
        Accessibility& ax = desktop_.accessibility;
        const AXBudget budget(ax, kWindowReadBudget);
        if (const auto frame = axGet<AXElement>(ax, inside, QStringLiteral("AXWindow")))
            window.reported = axGet<QRectF>(ax, *frame, QStringLiteral("AXFrame"));
    }
    return SourceGeometry::toPoints(measured, window, screens);
}

ScreenLayout PopupController::screenLayout()
{
    return {desktop_.screens.screens(), desktop_.screens.mainScreen(), desktop_.screens.pointerLocation()};
}

// From the next change of size on, the panel follows its content from this
// placement, and the answer scrolls before the popup outgrows its room.
void PopupController::place(const PopupPlacement& placement)
{
    if (view_)
        view_->setHeightLimit(static_cast<int>(std::min(placement.room(), double(QWIDGETSIZE_MAX))));
    panel_->setPlacer([placement](const QSize& size) { return toQt(placement.topLeft(QSizeF(size))); });
}

void PopupController::show(const Capture& capture, const QList<Action>& actions, bool express,
                           const std::optional<Action>& launch, const std::optional<Registre>& registre)
{
    close();

    auto* model = new PopupModel(desktop_, services_, capture, actions);
    model->setOnClose([self = QPointer<PopupController>(this)] {
        if (self)
            self->close();
    });
    model->setExpress(express);
    if (registre)
        model->setRegistre(*registre);
    else if (!model->actions().isEmpty() && model->actions().front().registre)
        model->setRegistre(*model->actions().front().registre);
    model_ = model;

    auto* view = new PopupView(*model);
    auto* panel = new PopupPanel(view, express, focus_.isCompositing());
    view_ = view;
    panel_ = panel;
    place(PopupPlacement::beside(selectionInPoints(capture), QSizeF(panel->sizeHint()), screenLayout()));
    panel->fitContent();
    focus_.keepOutOfTaskbar(panel->winId());
    // Dragged away by the user, it stays where it was put.
    connect(panel, &PopupPanel::movedByUser, this, [this] {
        if (panel_)
            place(PopupPlacement::at(fromQt(panel_->pos()), screenLayout()));
    });

    if (express)
        showExpress(launch);
    else
        showNormal(launch);
}

void PopupController::showExpress(const std::optional<Action>& launch)
{
    connect(model_, &PopupModel::phaseChanged, this, &PopupController::holdEscapeWhileRunning);
    // The source application keeps the keyboard, so an automatic insertion
    // lands there, until the user clicks into the popup.
    connect(panel_, &PopupPanel::clickedForFocus, this, [this] {
        if (!panel_)
            return;
        focus_.prepareToTakeFocus(panel_->winId());
        panel_->activateWindow();
        focus_.requestFocus(panel_->winId());
    });
    panel_->show();
    panel_->raise();
    Log::write(QStringLiteral("popup : affiché=") + boolean(panel_->isVisible()) + QStringLiteral(" cadre=")
               + frameText() + QStringLiteral(" EXPRESS"));
    if (launch)
        model_->launch(*launch);
}

void PopupController::showNormal(const std::optional<Action>& launch)
{
    focus_.prepareToTakeFocus(panel_->winId());
    panel_->show();
    panel_->raise();

    // Later, and only if the panel is still inactive by then: while it maps
    // the window, openbox may take the keyboard from it and give it back at once.
    resignObserver_ = connect(panel_, &PopupPanel::deactivated, this, &PopupController::closeUnlessActive,
                              Qt::QueuedConnection);

    desktop_.queue.post([self = QPointer<PopupController>(this), panel = panel_, launch] {
        if (!self || !panel || self->panel_ != panel)
            return;
        panel->activateWindow();
        self->focus_.requestFocus(panel->winId());
        self->whenFocused(launch);
    });
}

// Another window took the keyboard: the popup goes. While the window manager
// moves it for the user (an Alt-drag) it holds the keyboard itself, and the
// popup stays; it is looked at again until the move is over.
void PopupController::closeUnlessActive()
{
    constexpr double kLookAgain = 0.2;
    if (!panel_ || panel_->isActiveWindow())
        return;
    if (!focus_.holdsActivation(panel_->winId()))
        return close();
    desktop_.queue.after(kLookAgain, [self = QPointer<PopupController>(this), panel = QPointer<PopupPanel>(panel_)] {
        if (self && panel && self->panel_ == panel)
            self->closeUnlessActive();
    });
}

// The window manager gives the keyboard when it gets to it: log and start
// the run once the panel holds it, or after a short wait without it.
void PopupController::whenFocused(std::optional<Action> launch)
{
    auto done = std::make_shared<bool>(false);
    auto step = [self = QPointer<PopupController>(this), panel = panel_, model = model_, launch, done] {
        if (*done)
            return;
        *done = true;
        if (!self || !panel || !model || self->panel_ != panel)
            return;
        Log::write(QStringLiteral("popup : affiché=") + boolean(panel->isVisible()) + QStringLiteral(" clé=")
                   + boolean(panel->isActiveWindow()) + QStringLiteral(" cadre=") + self->frameText()
                   + QStringLiteral(" actions=") + QString::number(model->actions().size()));
        if (launch)
            model->launch(*launch);
        Q_EMIT self->ready();
    };
    if (panel_->isActiveWindow()) {
        step();
        return;
    }
    connect(panel_, &PopupPanel::activated, this, step, Qt::SingleShotConnection);
    desktop_.queue.after(kFocusWait, step);
}

// The express popup promises that Escape stops its answer, yet the keyboard
// stays with the source application: Escape is taken from it for as long as
// the answer runs, and only then.
void PopupController::holdEscapeWhileRunning()
{
    const bool running = model_ && model_->express() && model_->phase().kind == PopupPhase::Kind::running;
    if (!running) {
        escapeHold_.reset();
        return;
    }
    if (escapeHold_ || !services_.holdKey)
        return;
    escapeHold_ = services_.holdKey(Shortcut{kEscapeKey, 0}, [this] { escapePressed(); });
    if (!escapeHold_)
        Log::write(QStringLiteral("express : Échap est pris par un autre programme, il n'arrêtera pas la réponse"));
}

void PopupController::escapePressed()
{
    if (!panel_ || !model_)
        return;
    if (panel_->acceptsFocus() && panel_->isActiveWindow()) {
        // Clicked into, the popup has the keyboard: the key is its own, as if typed there.
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != panel_)
            target = panel_;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        return;
    }
    // Its menu would only stand in the way of the application in front.
    Log::write(QStringLiteral("express : arrêté par Échap"));
    close();
}

void PopupController::close()
{
    escapeHold_.reset();
    disconnect(resignObserver_);
    resignObserver_ = {};
    if (model_)
        model_->runner().stop();
    // Later, as close may be called from inside the model or its view; the
    // view goes first, as it holds on to the model.
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
    }
    if (model_)
        model_->deleteLater();
    panel_ = nullptr;
    model_ = nullptr;
    view_ = nullptr;
}

QString PopupController::frameText() const
{
    // Frameless: the frame is the window itself. Qt works out a window's frame
    // from the window manager's, which it may read before it is made.
    return describe(toBottomLeft(panel_->geometry()));
}

} // namespace tarvane
