#pragma once

#include "platform/SyntheticInput.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarvane {

class MainQueue;
class SimApplication;
class SimElement;
class SimPasteboard;
class SimPrimarySelection;
class SimWorkspace;

// One synthetic event as the program posted it.
struct SimEvent {
    enum class Kind { Key, Mouse };
    Kind kind = Kind::Key;
    std::uint32_t keyCode = 0;
    std::uint64_t flags = 0;
    MouseEventType mouse = MouseEventType::Moved;
    QPointF point;
    double time = 0;

    static SimEvent key(std::uint32_t code, std::uint64_t flags, double time = 0) { return {Kind::Key, code, flags, {}, {}, time}; }
    static SimEvent mouseAt(MouseEventType type, QPointF point, double time = 0)
    {
        return {Kind::Mouse, 0, 0, type, point, time};
    }
    bool operator==(const SimEvent&) const = default;
};

// Synthetic events reach the front application: Command+C copies its focused
// selection, Command+V pastes the pasteboard's text, Right moves the caret to
// the selection's end, a click focuses the element under the point. In a
// terminal, Command+C interrupts its job, Command+V and Right type their
// control sequences, and its own paste key pastes (Shift+Insert from PRIMARY).
// As on X11, a key press combines with modifiers the user still holds, and
// then does nothing.
class SimSyntheticInput final : public SyntheticInput {
public:
    SimSyntheticInput(MainQueue& queue, SimWorkspace& workspace, SimPasteboard& pasteboard,
                      SimPrimarySelection& primary)
        : queue_(queue), workspace_(workspace), pasteboard_(pasteboard), primary_(primary)
    {
    }

    void keyPress(std::uint32_t keyCode, std::uint64_t flags) override;
    void mouse(MouseEventType type, QPointF point) override;
    QPointF pointerLocation() override { return pointer_; }
    bool modifiersHeld() override { return modifiersHeld_; }

    void setModifiersHeld(bool held) { modifiersHeld_ = held; }
    // Every event posted so far, with the virtual time it was posted at.
    const std::vector<SimEvent>& posted() const { return posted_; }
    void clearPosted() { posted_.clear(); }
    // Moves the pointer as the user would (nothing is posted).
    void movePointer(QPointF point) { pointer_ = point; }
    // What a click at the point does, for the program's and the user's clicks.
    void click(QPointF point);

private:
    void copy(SimApplication& app);
    void paste(SimApplication& app, std::optional<QString> text);
    void terminalKey(SimApplication& app, std::uint32_t keyCode, std::uint64_t flags);
    static void pasteIntoDocument(SimElement& document, const QString& text);
    static void moveCaretToSelectionEnd(SimElement& element);

    MainQueue& queue_;
    SimWorkspace& workspace_;
    SimPasteboard& pasteboard_;
    SimPrimarySelection& primary_;
    std::vector<SimEvent> posted_;
    QPointF pointer_;
    bool modifiersHeld_ = false;
};

} // namespace tarvane
