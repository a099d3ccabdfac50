/*
 * Wires the simulated parts into one desktop and scripts user actions that touch several of them.
 * Timed states are set at once and undone by a queued callback.
 */
#include "platform/sim/SimDesktop.h"

namespace tarvane {

SimDesktop::SimDesktop()
    : desktop_{queue_, accessibility_, pasteboard_, input_, workspace_, screens_, keyboard_, hotkeys_, events_,
               primary_, terminals_}
{
}

SimDesktop::~SimDesktop() = default;

void SimDesktop::userClick(QPointF point)
{
    input_.click(point);
    events_.leftMouseUp(point);
}

void SimDesktop::holdModifiersFor(double seconds)
{
    input_.setModifiersHeld(true);
    queue_.after(seconds, [this] { input_.setModifiersHeld(false); });
}

void SimDesktop::grabKeyboardFor(double seconds)
{
    SimApplication* front = workspace_.front();
    if (!front)
        return;
    front->behaviour().windowActive = false;
    // Holds on to this application, so it is the one restored even if another has come to the
    // front since.
    queue_.after(seconds, [front] { front->behaviour().windowActive = true; });
}

} // namespace tarvane
