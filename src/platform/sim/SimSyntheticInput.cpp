/*
 * Records key and mouse events and plays out what they do to the simulated applications. A key
 * press goes to the front application, as a terminal key or as a copy, paste or caret move. A
 * click sets the front application and the focus that later key presses act on. Copies and pastes
 * happen at once or through the queue, depending on the application's behaviour.
 */
#include "platform/sim/SimSyntheticInput.h"

#include "platform/MainQueue.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPrimarySelection.h"
#include "platform/sim/SimWorkspace.h"

namespace tarvane {

void SimSyntheticInput::keyPress(std::uint32_t keyCode, std::uint64_t flags)
{
    // Recorded before the checks below, so posted() also lists presses that have no effect.
    posted_.push_back(SimEvent::key(keyCode, flags, queue_.now()));
    SimApplication* front = workspace_.front();
    if (!front || modifiersHeld_)
        return;
    if (front->behaviour().terminal)
        return terminalKey(*front, keyCode, flags);
    // The flags must match exactly: Command with Shift and C copies nothing here.
    if (flags == EventFlags::Command && keyCode == KeyCodes::C)
        copy(*front);
    else if (flags == EventFlags::Command && keyCode == KeyCodes::V)
        paste(*front, pasteboard_.string());
    else if (flags == EventFlags::None && keyCode == KeyCodes::RightArrow && front->focused())
        moveCaretToSelectionEnd(*front->focused());
}

void SimSyntheticInput::copy(SimApplication& app)
{
    const SimBehaviour& behaviour = app.behaviour();
    if (behaviour.copiesNothing)
        return;
    std::vector<PasteboardItem> items;
    // Preset items are copied even without a focus or a selection.
    if (behaviour.copiedItems) {
        items = *behaviour.copiedItems;
    } else {
        // Like most editors, nothing selected copies nothing.
        if (!app.focused() || app.focused()->selectedText().isEmpty())
            return;
        items = {{{kPlainTextType, app.focused()->selectedText().toUtf8()}}};
    }
    // The items are captured by value, so a delayed copy delivers what was selected at the key
    // press, whatever is selected by then.
    auto write = [this, items] { pasteboard_.copyFromApplication(items); };
    if (behaviour.copyDelay > 0)
        queue_.after(behaviour.copyDelay, write);
    else
        write();
}

void SimSyntheticInput::terminalKey(SimApplication& app, std::uint32_t keyCode, std::uint64_t flags)
{
    // Needs a behaviour with a terminal set, which keyPress() has checked.
    const TerminalPaste pasteKey = *app.behaviour().terminal;
    SimElement* screen = app.focused();
    auto type = [screen](const QString& echo) {
        if (screen && screen->text())
            screen->replaceSelection(echo);
    };
    if (flags == EventFlags::Command && keyCode == KeyCodes::C)
        app.interrupt();
    else if (flags == EventFlags::Command && keyCode == KeyCodes::V)
        type(QStringLiteral("^V"));
    else if (flags == EventFlags::None && keyCode == KeyCodes::RightArrow)
        type(QStringLiteral("^[[C"));
    else if (flags == (EventFlags::Command | EventFlags::Shift) && keyCode == KeyCodes::V
             && pasteKey == TerminalPaste::ctrlShiftV)
        paste(app, pasteboard_.string());
    else if (flags == EventFlags::Shift && keyCode == KeyCodes::Insert && pasteKey == TerminalPaste::shiftInsert)
        paste(app, primary_.owner() ? std::optional<QString>(primary_.text()) : std::nullopt);
}

void SimSyntheticInput::paste(SimApplication& app, std::optional<QString> text)
{
    const SimBehaviour& behaviour = app.behaviour();
    if (behaviour.refusesPaste)
        return;
    // The process id is captured instead of the application, and the focus is looked up when the
    // paste lands. A delayed paste therefore goes to the field focused at that moment, with the
    // text read at the key press.
    const std::int64_t pid = app.pid();
    const bool terminal = behaviour.terminal.has_value();
    auto insert = [this, pid, terminal, text = std::move(text)] {
        SimApplication* still = workspace_.application(pid);
        SimElement* field = still ? still->focused() : nullptr;
        // A terminal takes the paste even when its element is not settable. Without a text to
        // paste, the field's selection stays as it is.
        if (field && (field->isSettable() || terminal) && field->text() && text)
            field->replaceSelection(*text);
    };
    if (behaviour.pasteDelay > 0)
        queue_.after(behaviour.pasteDelay, insert);
    else
        insert();
}

void SimSyntheticInput::moveCaretToSelectionEnd(SimElement& element)
{
    const AXRange selection = element.selection();
    // A selection at 4 with length 3 leaves the caret at 7.
    element.select(selection.location + selection.length, 0);
}

void SimSyntheticInput::mouse(MouseEventType type, QPointF point)
{
    posted_.push_back(SimEvent::mouseAt(type, point, queue_.now()));
    pointer_ = point;
    if (type == MouseEventType::LeftDown)
        click(point);
}

void SimSyntheticInput::click(QPointF point)
{
    pointer_ = point;
    SimApplication* owner = nullptr;
    SimElement* hit = nullptr;
    // The front application is tried first, so it wins where elements of several applications lie
    // under the point.
    if (SimApplication* front = workspace_.front(); front && (hit = front->elementAt(point)))
        owner = front;
    for (const RunningApp& running : workspace_.runningApplications()) {
        if (owner)
            break;
        SimApplication* app = workspace_.application(running.pid);
        if ((hit = app->elementAt(point)))
            owner = app;
    }
    if (!owner)
        return;
    // The owner comes to the front even if nothing under the point takes the focus.
    workspace_.bringToFront(owner);
    // Climbs to the nearest ancestor that accepts focus. An element without a parent is not
    // focused, so the focus then stays where it was.
    while (hit && !hit->acceptsFocus())
        hit = hit->parent();
    if (hit && hit->parent())
        owner->focus(hit);
}

} // namespace tarvane
