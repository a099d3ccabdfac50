#pragma once

#include <cstdint>
#include <functional>

namespace tarvane {

// The system-wide hot-key service. A registration names a virtual key code,
// Carbon modifier bits (Command 256 = Ctrl, Shift 512, Option 2048 = Alt,
// Control 4096 = Super) and an 8-byte identifier (signature and number).
class HotkeyService {
public:
    struct Identifier {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
        bool operator==(const Identifier&) const = default;
    };
    using Handler = std::function<void(Identifier)>;

    enum class Status { Ok, Refused, Failed };

    virtual ~HotkeyService() = default;

    // Every press of a registered combination reaches the handler on the main thread.
    virtual void setHandler(Handler handler) = 0;
    virtual Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) = 0;
    virtual void unregisterHotkey(Identifier identifier) = 0;
};

} // namespace tarvane
