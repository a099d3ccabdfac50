/*
 * A widget that shows the shortcut and, once clicked or started from the keyboard, records the
 * next combination typed. While recording in the active window it grabs the keyboard, and event()
 * takes the keys before QWidget does: modifier keys only change the live text, the others go to
 * handleKey(), which cancels, resets, asks for a modifier or proposes the combination. A typed
 * combination replaces the old one only when onChange accepts it. Each recording ends through
 * stopRecording(), also on a loss of focus or when the view is hidden.
 */
#include "shortcut/ShortcutRecorderView.h"

#include "platform/MainQueue.h"
#include "platform/KeyboardLayout.h"
#include "shortcut/AccessibleValue.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace tarvane {

namespace {

const QString kPrompt = QStringLiteral("Tapez un raccourci…");
const QString kNeedsModifier = QStringLiteral("Ajoutez Ctrl, Alt ou Meta");
const QString kUnavailable = QStringLiteral("Combinaison indisponible");
const QColor kSystemRed(255, 59, 48);

// Qt's modifiers in the key-event flags: Ctrl is Command, Alt is Option,
// Meta (Super) is Control.
std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers)
{
    std::uint64_t flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlags::Command;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlags::Option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlags::Control;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlags::Shift;
    return flags;
}

// The flag a modifier key stands for; 0 for Caps Lock, which changes no
// modifier a shortcut uses, and nothing for any other key.
std::optional<std::uint64_t> modifierKeyFlag(int key)
{
    switch (key) {
    case Qt::Key_Control: return ModifierFlags::Command;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return ModifierFlags::Option;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return ModifierFlags::Control;
    case Qt::Key_Shift: return ModifierFlags::Shift;
    case Qt::Key_CapsLock: return 0;
    default: return std::nullopt;
    }
}

// Screen readers meet a text field, named by its label, that holds what the
// recorder shows: the shortcut, the prompt, the modifiers held, an error.
QAccessibleInterface* accessibleRecorder(const QString&, QObject* object)
{
    auto* view = qobject_cast<ShortcutRecorderView*>(object);
    // Qt asks an installed factory about objects of other classes too; nullptr leaves them to the
    // other factories.
    if (!view)
        return nullptr;
    // The text is read at each query, not stored. The QPointer covers an interface that is asked
    // after its view is gone, which then gives an empty string.
    return new AccessibleValue(view, QAccessible::EditableText, [view = QPointer<ShortcutRecorderView>(view)] {
        return view ? view->displayText() : QString();
    });
}

} // namespace

ShortcutRecorderView::ShortcutRecorderView(Shortcut shortcut, const KeyboardLayout& layout, MainQueue& queue,
                                           QWidget* parent)
    : QWidget(parent), shortcut_(shortcut), layout_(layout), queue_(queue)
{
    // The factory serves the whole program, so a static installs it once, with the first recorder.
    // The comma expression only gives that static a value.
    static const bool accessible = (QAccessible::installFactory(accessibleRecorder), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ShortcutRecorderView::displayText() const
{
    // An error hides the rest, even during a recording. Next come the modifiers held, "Ctrl+Alt+…"
    // for instance, or the prompt when there are none.
    if (errorMessage_)
        return *errorMessage_;
    if (recording_) {
        const std::uint32_t held = Shortcut::carbonModifiers(liveModifiers_);
        return held ? Shortcut::modifierString(held) + QStringLiteral("…") : kPrompt;
    }
    return shortcut_.displayLabel(layout_);
}

// Does not call onChange, so an owner that sets the value here gets no proposal back. The tooltip
// names the shortcut and is rebuilt with it.
void ShortcutRecorderView::setShortcut(Shortcut shortcut)
{
    shortcut_ = shortcut;
    updateToolTip();
}

void ShortcutRecorderView::setUnavailable(bool unavailable)
{
    unavailable_ = unavailable;
    updateToolTip();
    update();
}

void ShortcutRecorderView::updateToolTip()
{
    setToolTip(unavailable_ ? QStringLiteral("Raccourci %1 déjà pris").arg(shortcut_.displayLabel(layout_))
                            : QString());
}

QColor ShortcutRecorderView::textColor() const
{
    // An unavailable shortcut is red only at rest: during a recording the text is the prompt or
    // the held modifiers, which its state does not concern.
    if (errorMessage_ || (unavailable_ && !recording_))
        return kSystemRed;
    return recording_ ? palette().color(QPalette::PlaceholderText) : palette().color(QPalette::WindowText);
}

bool ShortcutRecorderView::event(QEvent* event)
{
    // Keys typed in another application are never ours.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        holdKeyboard(recording_ && event->type() == QEvent::WindowActivate);
    // Outside a recording, keys take the usual path, which is how keyPressEvent() gets Space and
    // Return.
    if (!recording_)
        return QWidget::event(event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Key equivalents come to us as plain keys while recording.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (!handleModifierKey(key))
            handleKey(key);
        // Consumed whatever came of it: passed on to QWidget::event(), Tab would move the focus
        // instead of being recorded.
        return true;
    }
    case QEvent::KeyRelease:
        if (handleModifierKey(static_cast<const QKeyEvent&>(*event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ShortcutRecorderView::handleModifierKey(const QKeyEvent& event)
{
    const auto flag = modifierKeyFlag(event.key());
    if (!flag)
        return false;
    // With Ctrl held, an Alt press reported as Ctrl alone still gives both flags, and an Alt
    // release reported as Ctrl and Alt gives Ctrl. Caps Lock has flag 0, so it adds and removes
    // nothing, yet counts as handled and stays out of handleKey().
    std::uint64_t flags = modifierFlags(event.modifiers());
    // Qt reports some modifier keys with the state from before the event.
    if (event.type() == QEvent::KeyPress)
        flags |= *flag;
    else
        flags &= ~*flag;
    liveModifiers_ = flags;
    update();
    return true;
}

void ShortcutRecorderView::handleKey(const QKeyEvent& event)
{
    // The key is found by its scan code, not by the character typed, so holding Shift or AltGr
    // does not change the code recorded. A key the layout does not know is ignored and the
    // recording goes on.
    const auto keyCode = layout_.keyCodeForScanCode(event.nativeScanCode());
    if (!keyCode)
        return;
    // Tested before the modifiers, so these two keys reset the shortcut even with Ctrl held and
    // cannot be recorded themselves. The recording is over before onReset runs.
    if (*keyCode == deleteKey || *keyCode == forwardDeleteKey) {
        stopRecording();
        liveModifiers_ = 0;
        clearFocus();
        // A missing onReset counts as success, while a missing onChange below counts as a refusal.
        if (onReset && !onReset())
            flashError(kUnavailable);
        return;
    }
    if (*keyCode == escapeKey) {
        stopRecording();
        liveModifiers_ = 0;
        clearFocus();
        return;
    }
    const std::uint32_t modifiers = Shortcut::carbonModifiers(modifierFlags(event.modifiers()));
    if (modifiers == 0) {
        // Neither this error nor a refusal by onChange ends the recording, so another combination
        // can be typed at once.
        flashError(kNeedsModifier);
        return;
    }
    const Shortcut proposal{*keyCode, modifiers};
    // Asked while shortcut_ still holds the old value, so a refusal leaves nothing to undo.
    if (!onChange || !onChange(proposal)) {
        flashError(kUnavailable);
        return;
    }
    shortcut_ = proposal;
    update();
    stopRecording();
    liveModifiers_ = 0;
    clearFocus();
}

void ShortcutRecorderView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    startRecording();
}

void ShortcutRecorderView::keyPressEvent(QKeyEvent* event)
{
    // Space or Return starts a recording as a click does, for the keyboard alone.
    const bool starts = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is therefore left out of the test. With any
    // other modifier, as in Ctrl+Space, the key is passed on.
    if (recording_ || !starts || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    startRecording();
}

// A click during a recording comes here too: it clears the error and the held modifiers and sends
// onRecordingChanged(true) again, so the callback has to accept repeats.
void ShortcutRecorderView::startRecording()
{
    errorMessage_.reset();
    recording_ = true;
    update();
    if (onRecordingChanged)
        onRecordingChanged(true);
    liveModifiers_ = 0;
    // In an inactive window nothing is grabbed yet; event() does it when the window is activated.
    holdKeyboard(isActiveWindow());
}

void ShortcutRecorderView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void ShortcutRecorderView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
    // The window going to the background or a menu opening leaves this
    // view the window's focus: that is no loss.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    leaveRecording();
}

void ShortcutRecorderView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    leaveRecording();
}

void ShortcutRecorderView::stopRecording()
{
    // Cleared before the callback and before callers drop the focus: the focus loss that follows
    // then finds no recording in leaveRecording(), and onRecordingChanged(false) is not sent
    // twice.
    recording_ = false;
    holdKeyboard(false);
    update();
    if (onRecordingChanged)
        onRecordingChanged(false);
}

void ShortcutRecorderView::leaveRecording()
{
    if (!recording_)
        return;
    stopRecording();
    liveModifiers_ = 0;
}

void ShortcutRecorderView::holdKeyboard(bool hold)
{
    // Only this view's own grab is released; one held by another widget is left alone.
    if (hold)
        grabKeyboard();
    else if (keyboardGrabber() == this)
        releaseKeyboard();
}

void ShortcutRecorderView::flashError(const QString& text)
{
    errorMessage_ = text;
    update();
    // Not cancelled by a later flash: an earlier clearing may cut a later message short.
    queue_.after(errorDisplaySeconds, [view = QPointer<ShortcutRecorderView>(this)] {
        // The view may be destroyed before the delay ends; the pointer is then null and there is
        // nothing to clear.
        if (!view)
            return;
        view->errorMessage_.reset();
        view->update();
    });
}

// Every change of what is shown goes through here, as a redraw.
void ShortcutRecorderView::announce(const QString& text)
{
    // Repaints also come from focus changes or resizing, so a text already told is not told again.
    if (text == announced_)
        return;
    // Reported as a replacement of the whole text from position 0. The event needs the old text,
    // so announced_ changes only afterwards.
    QAccessibleTextUpdateEvent event(this, 0, announced_, text);
    QAccessible::updateAccessibility(&event);
    announced_ = text;
}

void ShortcutRecorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel line sharp: centred on 0.5, it covers exactly the
    // pixel from 0 to 1.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(outline, cornerRadius, cornerRadius);

    const QColor accent = palette().color(QPalette::Highlight);
    QColor fill = palette().color(QPalette::Base);
    QPen stroke(palette().color(QPalette::Mid), 1);
    if (recording_) {
        fill = accent;
        fill.setAlphaF(0.12f);
        stroke = QPen(accent, 2);
    } else if (hasFocus()) {
        // The keyboard is here: the accent ring a focused field shows.
        stroke = QPen(accent, 2);
    }
    painter.fillPath(path, fill);
    painter.strokePath(path, stroke);

    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(recording_ ? QFont::Normal : QFont::Medium);
    painter.setFont(font);
    painter.setPen(textColor());
    const QString text = displayText();
    announce(text);
    const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    // A text 80 wide in a view 200 wide starts at 60. A text wider than the view starts at a
    // negative position and is cut equally on both sides.
    const QPointF origin((width() - textSize.width()) / 2, (height() - textSize.height()) / 2);
    painter.drawText(QRectF(origin, textSize), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace tarvane
