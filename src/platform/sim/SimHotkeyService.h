#pragma once

#include "platform/HotkeyService.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tarvane {

// Hot keys in memory. Other applications' combinations are scripted with
// holdElsewhere(); presses are delivered at once, as from the event loop.
class SimHotkeyService final : public HotkeyService {
public:
    struct Registration {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        Identifier identifier;
        bool operator==(const Registration&) const = default;
    };

    void setHandler(Handler handler) override;
    Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) override;
    void unregisterHotkey(Identifier identifier) override;

    // Another application holds the combination: registering it is refused,
    // naming `holder` when given.
    void holdElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers, const QString& holder = {});
    void releaseElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers);

    // A desktop that passes no shortcut to programs (Unsupported), or whose
    // service is broken (Failed): every registration is answered so, with this
    // advice, but for the combinations set up with createDesktopShortcut().
    void answerEvery(Status status, const QString& advice) { every_ = {status, advice}; }
    Detail lastDetail() const override { return lastDetail_; }
    // A compositor that takes the chord and leaves the keyboard with the
    // application (false), or an X11 grab (true, the default).
    void setHoldsKeyboardWhilePressed(bool holds) { holdsKeyboard_ = holds; }
    bool holdsKeyboardWhilePressed() const override { return holdsKeyboard_; }
    // A desktop that sets up a shortcut of its own on request.
    void offerDesktopShortcut(const QString& label) { offer_ = label; }
    std::optional<QString> desktopShortcutOffer(std::uint32_t, std::uint32_t) const override { return offer_; }
    Status createDesktopShortcut(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& desktopShortcuts() const { return desktopShortcuts_; }
    void setChangeHandler(std::function<void()> handler) override { changeHandler_ = std::move(handler); }
    // The desktop's registrations changed by themselves.
    void change();

    // The user presses a combination; false when no live registration has it.
    bool pressCombination(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // A press event carrying this identifier, whether or not it is registered.
    void press(Identifier identifier);

    const std::vector<Registration>& registrations() const { return registrations_; }
    // Every call that registered or released, refused ones included, in order.
    struct Call {
        enum class Kind { Register, Unregister } kind = Kind::Register;
        Identifier identifier;
        bool operator==(const Call&) const = default;
    };
    const std::vector<Call>& calls() const { return calls_; }
    int handlerInstallations() const { return handlerInstallations_; }
    bool hasHandler() const { return static_cast<bool>(handler_); }

private:
    Handler handler_;
    int handlerInstallations_ = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, QString> heldElsewhere_;
    std::optional<std::pair<Status, QString>> every_;
    Detail lastDetail_;
    std::optional<QString> offer_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> desktopShortcuts_;
    std::function<void()> changeHandler_;
    std::vector<Registration> registrations_;
    std::vector<Call> calls_;
    bool holdsKeyboard_ = true;
};

} // namespace tarvane
