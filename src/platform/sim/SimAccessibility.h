#pragma once

#include "platform/Accessibility.h"

namespace tarvane {

class SimWorkspace;
class SimElement;

// Accessibility over the simulated applications. The system-wide element's
// "AXFocusedUIElement" is the focused element of the front application;
// applications off the bus and an untrusted program read nothing.
class SimAccessibility final : public Accessibility {
public:
    explicit SimAccessibility(SimWorkspace& workspace) : workspace_(workspace) {}

    void setTrusted(bool trusted) { trusted_ = trusted; }
    // How many trust checks asked with the prompt.
    int prompts() const { return prompts_; }

    bool isTrusted(bool prompt) override;
    AXElement systemWide() override;
    AXElement application(std::int64_t pid) override;
    std::optional<AXValue> attribute(const AXElement& element, const QString& name) override;
    std::optional<AXValue> parameterizedAttribute(const AXElement& element, const QString& name,
                                                  const AXValue& parameter) override;
    QStringList attributeNames(const AXElement& element) override;
    bool isSettable(const AXElement& element, const QString& name) override;
    bool setAttribute(const AXElement& element, const QString& name, const AXValue& value) override;

    static const QString kSystemWideKey;

private:
    // The element behind a handle, when it can be reached now.
    SimElement* reach(const AXElement& element) const;

    SimWorkspace& workspace_;
    bool trusted_ = true;
    int prompts_ = 0;
};

} // namespace tarvane
