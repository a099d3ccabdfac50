#pragma once

#include "platform/KeyboardLayout.h"

#include <map>

namespace tarvane {

// A keyboard layout given as a table; `us()` and `azerty()` cover the letter,
// digit row and punctuation keys of the two layouts the tests need.
class SimKeyboardLayout final : public KeyboardLayout {
public:
    static SimKeyboardLayout us();
    static SimKeyboardLayout azerty();
    // A layout with no key at all, as when no layout can be read.
    static SimKeyboardLayout none() { return SimKeyboardLayout({}); }

    explicit SimKeyboardLayout(std::map<std::uint32_t, QString> keys) : keys_(std::move(keys)) {}

    void setChangeHandler(ChangeHandler handler) override { onChange_ = std::move(handler); }
    std::optional<QString> translate(std::uint32_t keyCode) const override;
    std::optional<std::uint32_t> keyCodeForScanCode(std::uint32_t scanCode) const override;
    // Set-up before the code under test runs: nobody is told.
    void set(std::uint32_t keyCode, const QString& text) { keys_[keyCode] = text; }
    void replaceWith(const SimKeyboardLayout& other) { keys_ = other.keys_; }
    // The user changes layout: the keys change and the handler is told.
    void switchTo(const SimKeyboardLayout& other);
    // From native scan code to virtual key code; empty unless a test sets it.
    void setScanCodes(std::map<std::uint32_t, std::uint32_t> scanCodes) { scanCodes_ = std::move(scanCodes); }

private:
    std::map<std::uint32_t, QString> keys_;
    std::map<std::uint32_t, std::uint32_t> scanCodes_;
    ChangeHandler onChange_;
};

} // namespace tarvane
