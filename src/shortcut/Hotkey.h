#pragma once

#include "platform/HotkeyService.h"
#include "shortcut/Shortcut.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarvane {

// What every registration on one hot-key service shares: the numbering, the
// dispatcher (installed once) and the callback of each live registration by
// number. The program has one service and so one registry, kept for its whole
// run; tests make one per simulated service.
class HotkeyRegistry {
public:
    explicit HotkeyRegistry(HotkeyService& service) : service_(service) {}
    // Takes the dispatcher off the service, which may outlive the registry.
    ~HotkeyRegistry();
    HotkeyRegistry(const HotkeyRegistry&) = delete;
    HotkeyRegistry& operator=(const HotkeyRegistry&) = delete;

    HotkeyService& service() const { return service_; }
    std::uint32_t nextID() const { return nextID_; }
    bool installed() const { return installed_; }
    bool hasAction(std::uint32_t id) const { return actions_.contains(id); }

private:
    friend class Hotkey;
    void dispatch(HotkeyService::Identifier identifier);

    HotkeyService& service_;
    std::uint32_t nextID_ = 1;
    bool installed_ = false;
    std::map<std::uint32_t, std::function<void()>> actions_;
};

// One live registration of a shortcut with the system; discarding it
// unregisters the combination at once.
class Hotkey {
public:
    using Action = std::function<void()>;

    // "TARV" read as a big-endian 32-bit code.
    static constexpr std::uint32_t signature = 0x54415256;

    // Nothing when the system refuses the combination; the number is used up
    // either way. `status`, when given, receives the system's answer.
    static std::unique_ptr<Hotkey> create(HotkeyRegistry& registry, const Shortcut& shortcut, Action action,
                                          HotkeyService::Status* status = nullptr);
    ~Hotkey();
    Hotkey(const Hotkey&) = delete;
    Hotkey& operator=(const Hotkey&) = delete;

    std::uint32_t id() const { return id_; }

private:
    Hotkey(HotkeyRegistry& registry, std::uint32_t id) : registry_(registry), id_(id) {}

    HotkeyRegistry& registry_;
    std::optional<HotkeyService::Identifier> ref_;
    std::uint32_t id_;
};

} // namespace tarvane
