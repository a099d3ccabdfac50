#pragma once

#include "model/Capture.h"
#include "platform/Accessibility.h"
#include "platform/Desktop.h"
#include "platform/Workspace.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tarvane::Insert {

// Where an insertion landed when the run ended.
struct Target {
    enum class Kind {
        composer,   // pasted into the selection's field once accessibility gave it the focus back
        focused,    // pasted into the selection's field, which had the focus
        written,    // written at the selection through accessibility, without keys
        none,       // written nowhere; the answer is on the clipboard
        unverified, // pasted, but the field's text could not be read to tell
        mismatch,   // the text changed, but not as expected; nothing more was pasted
    };
    // Why nothing was written, for the notice.
    enum class Reason {
        noField,      // no field took it, or there is none at the selection
        windowClosed, // the window of the selection is gone
        notBack,      // the window or its field did not come back to the front
        placeChanged, // the selected text is no longer where it was
    };

    Kind kind = Kind::none;
    // The accessibility role of the field.
    QString role;
    // When the answer was left on the clipboard of a terminal: its paste key,
    // which is what the user is told to press.
    std::optional<TerminalPaste> terminal;
    Reason reason = Reason::noField;

    static Target composer(const QString& role) { return {Kind::composer, role, {}, {}}; }
    static Target focused() { return {Kind::focused, {}, {}, {}}; }
    static Target written(const QString& role) { return {Kind::written, role, {}, {}}; }
    static Target none(std::optional<TerminalPaste> terminal = {}) { return {Kind::none, {}, terminal, {}}; }
    static Target none(Reason reason) { return {Kind::none, {}, {}, reason}; }
    static Target unverified(std::optional<TerminalPaste> terminal = {}) { return {Kind::unverified, {}, terminal, {}}; }
    static Target mismatch() { return {Kind::mismatch, {}, {}, {}}; }

    bool operator==(const Target&) const = default;
};

// The French description of a target, as the diagnostics print it.
QString describe(const Target& target);

// Puts the user's previous pasteboard back at the first call, unless a newer
// copy has replaced the answer; later calls, and a call after the landing's
// own restore, do nothing.
using Restore = std::function<void()>;
// Seconds after a landing before the clipboard is given back: the application
// takes the paste when it handles the key, not when the key is sent.
inline constexpr double kRestoreDelay = 0.4;
using Completion = std::function<void(Target, Restore)>;

// Puts `text` where the capture's selection was, and nowhere else: through
// accessibility at the selection's range when the field allows it (no keys,
// no focus change), else with the clipboard and the paste key once the
// selection's window is in front with the focus in that field and the
// selection (or, to append, the caret after it) where it was. Every write is
// checked by reading the text back: it must read as before with the answer
// in place of the selection (`replacingSelection`) or after it. A window that
// is gone, a field that does not come back, a selection that moved: nothing
// is written, and the answer stays on the clipboard. Nothing is pasted twice.
// Without a recorded selection (a copy read), the field that had the focus
// at the press takes the answer at its selection or caret.
// The completion is called exactly once on the main queue (before `paste`
// returns when accessibility is not granted). After a verified landing the
// pasteboard, if it was used, is restored 0.4 s later; otherwise the answer
// stays on it and the caller decides when to call the restore function.
void paste(Desktop& desktop, const QString& text, const Capture& capture, bool replacingSelection,
           Completion completion = {});

struct Composer {
    AXElement element;
    QString role;
    bool operator==(const Composer&) const = default;
};

// The lowest editable text field or area on screen in the application's
// focused window (breadth first, at most 2500 elements, children read down
// to depth 13). The diagnostics describe it; insertions never pick it.
std::optional<Composer> findComposer(Accessibility& ax, const RunningApp& app);

// The y of "AXPosition".
std::optional<double> screenY(Accessibility& ax, const AXElement& element);

class BorrowedClipboard;

// Ctrl+V, or in a terminal its own paste key: Ctrl+Shift+V, or Shift+Insert
// with `text` put in PRIMARY first, which is what that key pastes; through
// `borrowed`, when given, so that PRIMARY is given back with the clipboard.
void pressPasteKey(Desktop& desktop, std::optional<TerminalPaste> terminal, const QString& text,
                   BorrowedClipboard* borrowed = nullptr);
// That key as the user reads it: "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert".
QString pasteKeyLabel(std::optional<TerminalPaste> terminal);

// Field roles the strategies accept.
bool isTextRole(const QString& role);

// "AXValue" as text: its extended grapheme clusters; else "AXNumberOfCharacters".
std::optional<qsizetype> textLength(Accessibility& ax, const AXElement& element);

} // namespace tarvane::Insert
