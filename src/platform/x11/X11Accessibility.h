#pragma once

#include "platform/Accessibility.h"

#include <memory>
#include <utility>
#include <vector>

namespace tarvane {

class X11Windows;

// The accessibility interface over AT-SPI 2, in the macOS vocabulary:
// entries, password texts and one-line texts are "AXTextField"; multi-line texts,
// paragraphs and document texts are "AXTextArea"; other roles keep their AT-SPI name.
// Password texts have the "AXSubrole" "AXSecureTextField".
// The focused element is looked up on demand from the active window, since
// AT-SPI has no system-wide focus. Every call is bounded by a time-out, and an
// application that stopped answering is left alone for a while, so that one
// hung process costs at most one time-out. Main thread only.
class X11Accessibility final : public Accessibility {
public:
    // How long one call may wait for an application.
    static constexpr int kCallTimeoutMs = 600;
    // How long an application that timed out is not asked again.
    static constexpr double kHungPauseSeconds = 3.0;

    explicit X11Accessibility(const X11Windows& windows);
    ~X11Accessibility() override;

    bool isTrusted(bool prompt) override;
    AXElement systemWide() override;
    AXElement application(std::int64_t pid) override;
    std::optional<AXValue> attribute(const AXElement& element, const QString& name) override;
    std::optional<AXValue> parameterizedAttribute(const AXElement& element, const QString& name,
                                                  const AXValue& parameter) override;
    QStringList attributeNames(const AXElement& element) override;
    bool isSettable(const AXElement& element, const QString& name) override;
    bool setAttribute(const AXElement& element, const QString& name, const AXValue& value) override;
    void beginBudget(double seconds) override;
    void endBudget() override;
    bool budgetSpent() const override;

    // The applications on the accessibility bus: process id and name.
    std::vector<std::pair<std::int64_t, QString>> applications();

private:
    class Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace tarvane
