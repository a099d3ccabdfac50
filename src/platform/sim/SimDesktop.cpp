#include "platform/sim/SimDesktop.h"

namespace tarvane {

namespace {

// Stands in until the simulated hot-key service exists: refuses everything.
class NoHotkeys final : public HotkeyService {
public:
    void setHandler(Handler) override {}
    Status registerHotkey(std::uint32_t, std::uint32_t, Identifier) override { return Status::Failed; }
    void unregisterHotkey(Identifier) override {}
};

} // namespace

SimDesktop::SimDesktop()
    : hotkeys_(std::make_unique<NoHotkeys>()),
      desktop_{queue_, accessibility_, pasteboard_, input_, workspace_, screens_, keyboard_, *hotkeys_, events_}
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

} // namespace tarvane
