#pragma once

#include "platform/Accessibility.h"

#include <map>
#include <vector>

namespace tarvane {

class SimApplication;
class SimElement;
class SimQueue;
class SimWorkspace;

// Accessibility over the simulated applications. The system-wide element's
// "AXFocusedUIElement" is the focused element of the front application;
// applications off the bus and an untrusted program read nothing. A slow
// application's answers take virtual time; a call that ends past the budget
// fails and leaves the application hung for kHungPause.
class SimAccessibility final : public Accessibility {
public:
    static constexpr double kHungPause = 3.0;

    SimAccessibility(SimWorkspace& workspace, SimQueue& queue) : workspace_(workspace), queue_(queue) {}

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
    bool replaceRange(const AXElement& element, const AXRange& range, const QString& text) override;
    void beginBudget(double seconds) override;
    void endBudget() override;
    bool budgetSpent() const override { return spent_; }

    bool isHung(std::int64_t pid) const;
    // Calls that reached an application, all applications together.
    int calls() const { return calls_; }
    // The ranges asked of each parameterised attribute, in order.
    const std::vector<std::pair<QString, AXRange>>& rangesAsked() const { return rangesAsked_; }

    static const QString kSystemWideKey;

private:
    // The element behind a handle, when it can be reached now.
    SimElement* reach(const AXElement& element);
    // One call to the application: false when it does not answer in time.
    bool answers(SimApplication& app);
    std::optional<AXValue> bounded(const SimApplication& app, std::optional<AXValue> value) const;

    SimWorkspace& workspace_;
    SimQueue& queue_;
    bool trusted_ = true;
    int prompts_ = 0;
    int calls_ = 0;
    std::optional<double> budgetEnd_;
    bool spent_ = false;
    std::map<std::int64_t, double> hungUntil_;
    std::vector<std::pair<QString, AXRange>> rangesAsked_;
};

} // namespace tarvane
