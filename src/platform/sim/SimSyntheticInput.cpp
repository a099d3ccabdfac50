/*
 * Plays posted keys and clicks out on the simulated applications, so that a test can see their
 * effect on text, focus and pasteboard. An event is logged first, whether or not it then does
 * something. Keys go to the front application, and what they do depends on whether it is a
 * terminal; a click picks the application under the point and focuses an element in it. An
 * application's behaviour can put a copy or a paste off on the queue, and its effect then shows
 * only once the queue has been advanced.
 */
#include "platform/sim/SimSyntheticInput.h"

#include "platform/MainQueue.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPrimarySelection.h"
#include "platform/sim/SimWorkspace.h"

namespace tarvane {

void SimSyntheticInput::keyPress(std::uint32_t keyCode, std::uint64_t flags)
{
    posted_.push_back(SimEvent::key(keyCode, flags, queue_.now()));
    SimApplication* front = workspace_.front();
    // The key press is in the log by now, so a test still sees it when held modifiers or the lack
    // of a front application keep it from acting.
    if (!front || modifiersHeld_)
        return;
    if (front->behaviour().terminal)
        return terminalKey(*front, keyCode, flags);
    // Flags are compared whole: Command+Shift+C is not a copy here.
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
    // Items set by the behaviour win over the selection, and need neither a focused element nor
    // selected text.
    if (behaviour.copiedItems) {
        items = *behaviour.copiedItems;
    } else {
        // Like most editors, nothing selected copies nothing.
        if (!app.focused() || app.focused()->selectedText().isEmpty())
            return;
        items = {{{kPlainTextType, app.focused()->selectedText().toUtf8()}}};
    }
    // The closure holds its own copy of the items, so a delayed copy delivers what was selected at
    // the key press, even if the selection has changed since.
    auto write = [this, items] { pasteboard_.copyFromApplication(items); };
    if (behaviour.copyDelay > 0)
        queue_.after(behaviour.copyDelay, write);
    else
        write();
}

// Call it only for an application whose behaviour has a terminal value, as keyPress checks.
// PRIMARY is read through owner() and text() rather than string(), so the terminal's own paste
// does not add to reads(). The owner has to be tested because the text stays in place after
// disown().
void SimSyntheticInput::terminalKey(SimApplication& app, std::uint32_t keyCode, std::uint64_t flags)
{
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

// The text is settled at the key press, but the target is looked up by pid when the paste lands.
// If the application has quit by then, nothing happens; if its focus has moved, the text goes to
// the newly focused element.
void SimSyntheticInput::paste(SimApplication& app, std::optional<QString> text)
{
    const SimBehaviour& behaviour = app.behaviour();
    if (behaviour.refusesPaste)
        return;
    const std::int64_t pid = app.pid();
    const bool terminal = behaviour.terminal.has_value();
    auto insert = [this, pid, terminal, text = std::move(text)] {
        SimApplication* still = workspace_.application(pid);
        SimElement* field = still ? still->focused() : nullptr;
        // A terminal's screen takes a paste even when it is not marked editable.
        if (!field || !(field->isEditable() || terminal) || !field->text() || !text)
            return;
        if (field->parent() && field->parent()->isDocument())
            pasteIntoDocument(*field->parent(), *text);
        else
            field->replaceSelection(*text);
    };
    if (behaviour.pasteDelay > 0)
        queue_.after(behaviour.pasteDelay, insert);
    else
        insert();
}

// The paragraphs from the first to the last one holding part of the
// selection become: the first one's text before it, the pasted lines, the
// last one's text after it. The first paragraph object stays; the others are
// new objects.
void SimSyntheticInput::pasteIntoDocument(SimElement& document, const QString& text)
{
    const auto& paragraphs = document.children();
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        // The focused paragraph counts even with an empty selection, so a bare caret gives a range
        // of one paragraph.
        if (paragraphs[i]->selection().length > 0 || paragraphs[i].get() == document.application().focused()) {
            if (!first)
                first = i;
            last = i;
        }
    }
    if (!first)
        return;
    SimElement& head = *paragraphs[*first];
    const SimElement& tail = *paragraphs[last];
    // Both remainders are taken before any paragraph changes: head and tail are the same element
    // when the range is one paragraph, and setText would alter what is still to be read.
    const QString before = head.text()->left(head.selection().location);
    const AXRange end = tail.selection();
    const QString after = tail.text()->mid(end.location + end.length);
    // Splitting always gives at least one line, even for empty text, so front() below is valid;
    // pasting empty text just removes the selection.
    const QStringList lines = text.split(u'\n');
    if (last > *first)
        document.removeChildren(*first + 1, last);
    head.setText(before + lines.front() + (lines.size() == 1 ? after : QString()));
    head.select(before.size() + lines.front().size(), 0);
    SimElement* caretAt = &head;
    // With the caret after "ab" in "abcd", pasting "x\ny" leaves "abx" in the first paragraph and
    // adds "ycd" after it, with the caret at 1, behind the pasted "y".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        SimElement& line = document.insertChild(*first + static_cast<std::size_t>(i), head.role());
        line.setText(lines[i] + (i + 1 == lines.size() ? after : QString())).setSettable(head.isSettable());
        line.setEditable(head.isEditable()).setFrame(head.frame().value_or(QRectF()));
        line.select(lines[i].size(), 0);
        caretAt = &line;
    }
    document.application().focus(caretAt);
}

void SimSyntheticInput::moveCaretToSelectionEnd(SimElement& element)
{
    // A selection at 2 of length 3 leaves the caret at 5; with nothing selected the caret stays
    // where it is.
    const AXRange selection = element.selection();
    element.select(selection.location + selection.length, 0);
}

void SimSyntheticInput::mouse(MouseEventType type, QPointF point)
{
    posted_.push_back(SimEvent::mouseAt(type, point, queue_.now()));
    pointer_ = point;
    // The press alone acts as the click; other mouse events are logged and move the pointer.
    if (type == MouseEventType::LeftDown)
        click(point);
}

void SimSyntheticInput::click(QPointF point)
{
    pointer_ = point;
    SimApplication* owner = nullptr;
    SimElement* hit = nullptr;
    // The front application gets the first try, so it wins where applications overlap; the others
    // follow in the order they were added.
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
    workspace_.bringToFront(owner);
    // Climbs to the nearest ancestor that accepts focus. An element without a parent is not
    // focused: the application still comes to the front, but keeps the focus it had.
    while (hit && !hit->acceptsFocus())
        hit = hit->parent();
    if (hit && hit->parent())
        owner->focus(hit);
}

} // namespace tarvane
