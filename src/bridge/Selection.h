#pragma once

#include "model/Capture.h"
#include "platform/Desktop.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace tarvane::Selection {

// The saved content of the general pasteboard: one entry per item, in the
// pasteboard's order, each type once with its bytes (the later data wins).
struct PasteboardSnapshot {
    std::vector<PasteboardItem> items;
    bool operator==(const PasteboardSnapshot&) const = default;
};

// None when the pasteboard could not be read: its owner did not answer. A
// type whose data cannot be read is left out of its item.
std::optional<PasteboardSnapshot> snapshotPasteboard(Pasteboard& pasteboard);
// Always clears; then, unless the snapshot is empty, writes its items back
// all at once.
void restorePasteboard(Pasteboard& pasteboard, const PasteboardSnapshot& snapshot);

// The content this program has just written, to tell later whether the
// pasteboard still holds it.
struct PasteboardMark {
    std::int64_t changeCount = 0;
    bool operator==(const PasteboardMark&) const = default;
};

PasteboardMark markPasteboard(Pasteboard& pasteboard);
// No change since the mark, and this program still owns the content: putting
// the user's content back cannot overwrite anything newer.
bool stillHolds(Pasteboard& pasteboard, const PasteboardMark& mark);

// From top-left accessibility coordinates to bottom-left screen coordinates,
// against the first screen; unchanged when there is no screen.
QRectF flipToAppKit(const QRectF& rect, Screens& screens);

// Seconds a synthetic key waits, at most, for the physical modifiers to be
// released: a synthetic press combined with a still-held Ctrl+Alt does
// something else than asked on X11.
inline constexpr double kModifierReleaseBound = 0.5;
// Seconds a press waits, at most, for its own keys to be let go before the
// selection is read: a person may hold the shortcut a while. No copy is
// ever sent while they are still held.
inline constexpr double kShortcutReleaseBound = 5.0;
inline constexpr double kCopyDeadline = 0.8;
inline constexpr double kPollInterval = 0.02;
// Seconds after a copy that missed its deadline during which its late
// arrival is still put back to the user's content.
inline constexpr double kLateCopyWatch = 5.0;

// Runs `then` once the user has released every physical modifier, or after
// `bound` at the latest, polling on the main queue. Synthetic keys posted
// earlier would combine with the held ones.
void whenModifiersReleased(const Desktop& desktop, std::function<void()> then, double bound = kModifierReleaseBound);

// Seconds a press waits, at most, for the front application to show an
// active window again. A global shortcut's key grab takes it away (on X11 the
// toolkits mark their window inactive) until the grabbed key is up, which may
// come after the modifiers, and the application has seen it go up.
inline constexpr double kWindowBackBound = 0.5;

// Runs `then` once the front application, when it is on the accessibility
// bus, has a focused window, or after kWindowBackBound at the latest, polling
// on the main queue; at once for an application off the bus or this program.
void whenWindowIsBack(const Desktop& desktop, std::function<void()> then);

// The whole accessibility read, every call together.
inline constexpr double kAccessibilityBudget = 1.0;
// Longer selections are refused rather than sent.
inline constexpr qsizetype kMaxCharacters = 1'000'000;
// A longer selection is read this many characters at a time.
inline constexpr qsizetype kReadChunk = 100'000;

// A press that read nothing on purpose; the caller shows its notice.
enum class Refusal { protectedField, tooLong };

struct Notice {
    QString text;
    QString symbol;
    double duration = 0;
    bool operator==(const Notice&) const = default;
};
Notice noticeFor(Refusal refusal);

// A password field (or any field whose text the platform masks): never
// read, copied, pasted into or chosen.
bool isProtected(Accessibility& ax, const AXElement& element);

// The completion gets the capture, or nothing; with nothing, a refusal says
// the capture declined on purpose (and its notice replaces "Rien n'est
// surligné").
using Completion = std::function<void(std::optional<Capture>, std::optional<Refusal>)>;

// Reads the text selected in the front application: through accessibility,
// else from PRIMARY when the front application owns it, else through a
// synthetic copy (never in a terminal). The completion runs exactly once on
// the main queue's thread, with nothing when no non-blank text was found. The
// desktop must outlive the capture.
void capture(const Desktop& desktop, Completion completion);

} // namespace tarvane::Selection
