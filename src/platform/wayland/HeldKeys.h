#pragma once

#include <optional>

namespace tarvane {

// What the desktop told of the shortcut's keys while the user holds them,
// for the part that sends keys of its own: the user's Ctrl or Alt still down
// would turn a synthetic Ctrl+C into another chord. The hot-key part writes
// it (KDE's kglobalaccel says when the chord goes down and when a key of it
// comes up); the input part asks it in modifiersHeld(). Main thread only.
class HeldKeys {
public:
    // Whether the desktop tells anything here: false, held() is always false
    // and says nothing of the keys.
    bool known() const { return known_; }
    // The shortcut's chord is down, as far as the desktop told: between its
    // press and the first release of one of its keys.
    bool held() const { return held_; }
    // When a key of the chord last came up, on the main queue's clock. The
    // desktop tells the first key let go only; the other keys of the chord
    // usually follow within a few tens of milliseconds.
    std::optional<double> releasedAt() const { return releasedAt_; }

    void setKnown(bool known)
    {
        known_ = known;
        if (!known)
            held_ = false;
    }
    void press() { held_ = known_; }
    void release(double now)
    {
        held_ = false;
        releasedAt_ = now;
    }

private:
    bool known_ = false;
    bool held_ = false;
    std::optional<double> releasedAt_;
};

} // namespace tarvane
