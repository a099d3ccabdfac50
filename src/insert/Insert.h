#pragma once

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
    enum class Kind { composer, focused, none, unverified };

    Kind kind = Kind::none;
    // The accessibility role of the field the composer search found.
    QString role;
    // When the answer was left on the clipboard of a terminal: its paste key,
    // which is what the user is told to press.
    std::optional<TerminalPaste> terminal;

    static Target composer(const QString& role) { return {Kind::composer, role, {}}; }
    static Target focused() { return {Kind::focused, {}, {}}; }
    static Target none(std::optional<TerminalPaste> terminal = {}) { return {Kind::none, {}, terminal}; }
    static Target unverified(std::optional<TerminalPaste> terminal = {}) { return {Kind::unverified, {}, terminal}; }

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

// Puts `text` on the pasteboard, brings `app` to the front and pastes it into
// the focused field, else into the application's composer (by accessibility
// focus, then by a click), verifying each attempt through the field's length.
// The completion is called exactly once on the main queue (before `paste`
// returns when accessibility is not granted). After a verified landing the
// pasteboard is restored 0.4 s later; otherwise the answer stays on it and the
// caller decides when to call the restore function.
void paste(Desktop& desktop, const QString& text, const std::optional<RunningApp>& app, bool replacingSelection,
           Completion completion = {});

struct Composer {
    AXElement element;
    QString role;
    bool operator==(const Composer&) const = default;
};

// The lowest editable text field or area of the application's focused window
// (breadth first, at most 2500 elements, children read down to depth 13).
std::optional<Composer> findComposer(Accessibility& ax, const RunningApp& app);

// "AXActivationPoint", else the centre of an "AXFrame" larger than 1 × 1.
std::optional<QPointF> activationPoint(Accessibility& ax, const AXElement& element);

// The y of "AXPosition".
std::optional<double> screenY(Accessibility& ax, const AXElement& element);

// Ctrl+V, or in a terminal its own paste key: Ctrl+Shift+V, or Shift+Insert
// with `text` put in PRIMARY first, which is what that key pastes.
void pressPasteKey(Desktop& desktop, std::optional<TerminalPaste> terminal, const QString& text);
// That key as the user reads it: "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert".
QString pasteKeyLabel(std::optional<TerminalPaste> terminal);

// A left click at `point`, then the pointer goes back where it was.
void clickAndRestoreCursor(SyntheticInput& input, QPointF point);

// Field roles the strategies accept.
bool isTextRole(const QString& role);

// "AXValue" as text: its extended grapheme clusters; else "AXNumberOfCharacters".
std::optional<qsizetype> textLength(Accessibility& ax, const AXElement& element);

} // namespace tarvane::Insert
