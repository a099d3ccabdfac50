/*
 * Picks the shortcut service that fits the session's compositor, and supplies the fallback that
 * registers nothing but hands back advice for the user.
 */
#include "platform/wayland/WaylandHotkeys.h"

#include "platform/wayland/GnomeHotkeys.h"
#include "platform/wayland/HotkeyAdvice.h"
#include "platform/wayland/InvokeCommand.h"
#include "platform/wayland/KGlobalAccelHotkeys.h"
#include "platform/wayland/SwayHotkeys.h"

namespace tarvane {

std::unique_ptr<HotkeyService> createWaylandHotkeys(const WaylandSession& session,
                                                    const QProcessEnvironment& environment,
                                                    const KeyboardLayout& layout, MainQueue& queue, HeldKeys& held,
                                                    const QString& program)
{
    const QString command = InvokeCommand::shellCommand(program);
    // Only the KWin service receives the queue and the held keys, so on the other branches nothing
    // here feeds held. An unlisted desktop leaves the switch and gets the fallback with the
    // command to bind by hand.
    switch (session.compositor) {
    case Compositor::kwin:
        return std::make_unique<KGlobalAccelHotkeys>(layout, queue, held, command);
    case Compositor::sway:
        return std::make_unique<SwayHotkeys>(
            layout, program, SwayHotkeys::ipcConfig(environment.value(QStringLiteral("SWAYSOCK"))));
    case Compositor::gnome:
        return std::make_unique<GnomeHotkeys>(layout, program);
    case Compositor::other:
        break;
    }
    return std::make_unique<UnboundHotkeys>(HotkeyAdvice::otherDesktop(compositorName(session.compositor), command));
}

// Always answers Unsupported. The advice is attached only when modifiers are given, and the detail
// is reset first so that none lingers from an earlier call.
HotkeyService::Status UnboundHotkeys::registerHotkey(std::uint32_t, std::uint32_t carbonModifiers, Identifier)
{
    // A key alone (Échap during an express answer) is said by its owner.
    detail_ = {};
    if (carbonModifiers != 0)
        detail_.advice = advice_;
    return Status::Unsupported;
}

} // namespace tarvane
