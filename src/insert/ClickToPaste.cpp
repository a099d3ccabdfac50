#include "insert/ClickToPaste.h"

#include "insert/BorrowedClipboard.h"
#include "insert/CountdownHUD.h"
#include "insert/Insert.h"
#include "model/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <cmath>
#include <utility>

namespace tarvane {

namespace {

// Ticks land on the clock's own rounding; one that is due at the deadline counts as at it.
constexpr double kClockSlack = 1e-6;

// A key or click our own application receives is not another application's.
bool ownWindowHasFocus()
{
    return QGuiApplication::focusWindow() != nullptr;
}

bool overOwnFocusedWindow(QPointF point)
{
    const QWindow* window = QGuiApplication::focusWindow();
    return window && window->geometry().contains(point.toPoint());
}

} // namespace

ClickToPaste::ClickToPaste(Desktop& desktop, QObject* parent)
    : QObject(parent),
      desktop_(desktop)
{
}

ClickToPaste::~ClickToPaste()
{
    teardown();
}

ClickToPaste& ClickToPaste::shared(Desktop& desktop)
{
    // Lives as long as the application object.
    static QPointer<ClickToPaste> instance;
    if (!instance)
        instance = new ClickToPaste(desktop, QCoreApplication::instance());
    return *instance;
}

void ClickToPaste::arm(int seconds, OnFinish onFinish)
{
    if (armed_)
        teardown();
    armed_ = true;
    onFinish_ = std::move(onFinish);
    Pasteboard& pasteboard = desktop_.pasteboard;
    answer_ = pasteboard.ownsContent() ? pasteboard.string() : std::nullopt;
    mark_ = Selection::markPasteboard(pasteboard);
    armedAt_ = desktop_.queue.now();
    deadline_ = armedAt_ + seconds;
    Log::write(QStringLiteral("clic-pour-coller : armé %1 s").arg(seconds));

    hud_ = std::make_unique<CountdownHUD>();
    hud_->present(desktop_.screens);
    refresh();

    // The observations end with this object, so their handlers never outlive it.
    globalMouse_ = desktop_.events.observeLeftMouseUp([this](QPointF point) { handleClick(point); });
    globalKey_ = desktop_.events.observeKeyDown([this](std::uint32_t key) { handleGlobalKey(key); });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        localKey_ = true;
    }
    scheduleTick(1);
}

void ClickToPaste::scheduleTick(int index)
{
    // Each tick is placed from the arming time, so the period does not drift.
    const double due = armedAt_ + index * period;
    desktop_.queue.after(due - desktop_.queue.now(),
                         [self = QPointer<ClickToPaste>(this), generation = generation_, index] {
                             if (!self || self->generation_ != generation)
                                 return;
                             self->tick();
                             if (self && self->generation_ == generation)
                                 self->scheduleTick(index + 1);
                         });
}

void ClickToPaste::tick()
{
    if (!deadline_)
        return;
    if (desktop_.queue.now() + kClockSlack >= *deadline_) {
        Log::write(QStringLiteral("clic-pour-coller : expiré"));
        if (armed_) {
            teardown();
            finish(false);
        }
        return;
    }
    refresh();
}

void ClickToPaste::refresh()
{
    if (!deadline_)
        return;
    const double left = *deadline_ - desktop_.queue.now();
    const int shown = left > 0 ? static_cast<int>(std::ceil(left - kClockSlack)) : 0;
    if (hud_)
        hud_->setText(QStringLiteral("Cliquez dans le champ · %1 s   (Échap annule)").arg(shown));
}

void ClickToPaste::teardown()
{
    armed_ = false;
    ++generation_;
    deadline_.reset();
    globalMouse_.reset();
    globalKey_.reset();
    if (localKey_) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
        localKey_ = false;
    }
    if (hud_) {
        hud_->hide();
        hud_.reset();
    }
}

void ClickToPaste::handleClick(QPointF point)
{
    if (!armed_ || overOwnFocusedWindow(point))
        return;
    teardown();
    // The click reaches the application first, which places its caret.
    desktop_.queue.after(pasteDelay, [self = QPointer<ClickToPaste>(this)] {
        if (self)
            self->pasteAnswer();
    });
}

void ClickToPaste::pasteAnswer()
{
    Pasteboard& pasteboard = desktop_.pasteboard;
    // Another application copied during the countdown: the answer goes back
    // on the clipboard for this paste, and the newer copy after it.
    std::shared_ptr<Insert::BorrowedClipboard> borrowed;
    if (answer_ && !Selection::stillHolds(pasteboard, mark_)) {
        Log::write(QStringLiteral("clic-pour-coller : presse-papiers changé entre-temps, la réponse y est remise"));
        borrowed = std::make_shared<Insert::BorrowedClipboard>(pasteboard, desktop_.primary, desktop_.queue, *answer_);
        borrowed->holdAnswer();
    }
    Insert::pressPasteKey(desktop_, desktop_.terminals.activeTerminal(),
                          answer_ ? *answer_ : pasteboard.string().value_or(QString()), borrowed.get());
    Log::write(QStringLiteral("clic-pour-coller : collé après clic"));
    // The application asks for the clipboard only once it handles the key.
    // A countdown armed in the meantime has its own callback.
    desktop_.queue.after(Insert::kRestoreDelay, [borrowed, done = std::exchange(onFinish_, {})] {
        if (borrowed)
            borrowed->giveBack();
        if (done)
            done(true);
    });
}

void ClickToPaste::handleGlobalKey(std::uint32_t keyCode)
{
    // While one of our windows has the focus, its keys come through the event filter.
    if (keyCode == escapeKey && !ownWindowHasFocus())
        escape();
}

void ClickToPaste::escape()
{
    if (!armed_)
        return;
    teardown();
    finish(false);
}

void ClickToPaste::finish(bool pasted)
{
    if (OnFinish onFinish = std::exchange(onFinish_, {}))
        onFinish(pasted);
}

bool ClickToPaste::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (armed_ && (type == QEvent::KeyPress || type == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // The override is taken so no shortcut fires; the press itself ends the countdown.
        event->accept();
        if (type == QEvent::KeyPress)
            escape();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarvane
