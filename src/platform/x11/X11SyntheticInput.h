#pragma once

#include "platform/SyntheticInput.h"

#include <QObject>

#include <optional>

namespace tarvane {

class KeyboardLayout;
class X11Connection;

// Synthetic input through XTest. Command is sent as Ctrl, Option as Alt,
// Control as Super. Letter keys (C, V) are sent as whichever key types that
// letter in the current layout, looked up at each press; when the layout has
// no such key, a spare keycode is mapped to the letter for a moment. Other
// keys go by their position.
class X11SyntheticInput final : public QObject, public SyntheticInput {
    Q_OBJECT
public:
    X11SyntheticInput(X11Connection& connection, const KeyboardLayout& layout, QObject* parent = nullptr);
    ~X11SyntheticInput() override;

    void keyPress(std::uint32_t keyCode, std::uint64_t flags) override;
    void mouse(MouseEventType type, QPointF point) override;
    QPointF pointerLocation() override;
    bool modifiersHeld() override;

    // The keycode that types the letter now, if the layout has one.
    std::optional<unsigned> keycodeForLetter(QChar letter) const;

private:
    std::optional<unsigned> keycodeFor(std::uint32_t keyCode);
    std::optional<unsigned> borrowSpareKeycode(unsigned long keysym);
    void returnSpareKeycode();

    X11Connection& connection_;
    const KeyboardLayout& layout_;
    // A keycode we mapped to a letter; given back shortly after the press so
    // the target has read the mapping by then.
    std::optional<unsigned> spare_;
    unsigned long spareKeysym_ = 0;
    int spareGeneration_ = 0;
};

} // namespace tarvane
