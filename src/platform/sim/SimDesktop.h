#pragma once

#include "platform/Desktop.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimGlobalEvents.h"
#include "platform/sim/SimHotkeyService.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPrimarySelection.h"
#include "platform/sim/SimQueue.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSyntheticInput.h"
#include "platform/sim/SimTerminals.h"
#include "platform/sim/SimWorkspace.h"

namespace tarvane {

// A whole desktop in memory on a virtual clock: applications with their
// accessibility trees, the pasteboard, synthetic input, the screens and the
// hot keys.
// Tests script it through the accessors and hand `desktop()` to the code.
class SimDesktop {
public:
    SimDesktop();
    ~SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    Desktop& desktop() { return desktop_; }

    SimQueue& queue() { return queue_; }
    SimKeyboardLayout& keyboard() { return keyboard_; }
    SimAccessibility& accessibility() { return accessibility_; }
    SimPasteboard& pasteboard() { return pasteboard_; }
    SimPrimarySelection& primary() { return primary_; }
    SimTerminals& terminals() { return terminals_; }
    SimSyntheticInput& input() { return input_; }
    SimWorkspace& workspace() { return workspace_; }
    SimScreens& screens() { return screens_; }
    SimGlobalEvents& events() { return events_; }
    SimHotkeyService& hotkeys() { return hotkeys_; }

    SimApplication& addApplication(std::int64_t pid, const QString& name,
                                   ActivationPolicy policy = ActivationPolicy::Regular)
    {
        return workspace_.addApplication(pid, name, policy);
    }
    void bringToFront(SimApplication* app) { workspace_.bringToFront(app); }

    // The user's own input: it reaches the applications and the observers.
    void userClick(QPointF point);
    void userKeyDown(std::uint32_t keyCode) { events_.keyDown(keyCode); }
    // The user keeps modifiers down until `seconds` of virtual time have passed.
    void holdModifiersFor(double seconds);
    // The front application shows no active window until `seconds` of virtual
    // time have passed, as under the shortcut's key grab on X11.
    void grabKeyboardFor(double seconds);

private:
    SimQueue queue_;
    SimKeyboardLayout keyboard_ = SimKeyboardLayout::us();
    SimPasteboard pasteboard_;
    SimPrimarySelection primary_;
    SimWorkspace workspace_{queue_};
    SimTerminals terminals_{workspace_};
    SimAccessibility accessibility_{workspace_, queue_};
    SimSyntheticInput input_{queue_, workspace_, pasteboard_, primary_};
    SimScreens screens_{[this] { return input_.pointerLocation(); }};
    SimGlobalEvents events_;
    SimHotkeyService hotkeys_;
    Desktop desktop_;
};

} // namespace tarvane
