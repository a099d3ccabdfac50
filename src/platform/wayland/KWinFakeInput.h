#pragma once

#include "platform/SyntheticInput.h"

#include <functional>

struct org_kde_kwin_fake_input;

namespace tarvane {

class KeyboardLayout;
class WaylandConnection;

// Synthetic keys and mouse through KWin's fake input. KWin offers it only to
// a program whose desktop file lists org_kde_kwin_fake_input in
// X-KDE-Wayland-Interfaces and whose Exec= names this very binary, and
// drops every event until the program has authenticated. The keys go
// through KWin's own keymap, so C, V and Z are sent as the keys that type
// them in the layout now. KWin tells no key state: what Xwayland knows
// (`xwayland`) is all there is.
class KWinFakeInput final : public SyntheticInput {
public:
    // Whether KWin offers fake input to this program.
    static bool offered(const WaylandConnection& connection);

    KWinFakeInput(WaylandConnection& connection, const KeyboardLayout& layout, SyntheticInput& xwayland,
                  std::function<bool()> modifiersHeld);
    ~KWinFakeInput() override;
    KWinFakeInput(const KWinFakeInput&) = delete;
    KWinFakeInput& operator=(const KWinFakeInput&) = delete;

    void keyPress(std::uint32_t keyCode, std::uint64_t flags) override;
    void mouse(MouseEventType type, QPointF point) override;
    // Xwayland's pointer, which follows the real one only over its own
    // windows: KWin tells clients nothing of it.
    QPointF pointerLocation() override;
    // KWin 5's key state protocol tells the lock keys alone: this asks
    // `modifiersHeld`.
    bool modifiersHeld() override;

private:
    WaylandConnection& connection_;
    const KeyboardLayout& layout_;
    SyntheticInput& xwayland_;
    std::function<bool()> modifiersHeld_;
    org_kde_kwin_fake_input* fake_ = nullptr;
    std::uint32_t version_ = 0;
};

} // namespace tarvane
