#pragma once

#include "platform/Accessibility.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarvane {

// The accessibility interface over AT-SPI 2, its D-Bus interfaces called on a
// connection of our own (AtspiBus) that follows the accessibility bus when it
// restarts. In the macOS vocabulary:
// entries, password texts and one-line texts are "AXTextField"; multi-line texts,
// paragraphs and document texts are "AXTextArea"; other roles keep their AT-SPI name.
// Password texts have the "AXSubrole" "AXSecureTextField".
// The focused element is looked up on demand in the front application, since
// AT-SPI has no system-wide focus: the process the window system names, or
// where it names none (Wayland), the one whose window has the active state. Every call is bounded by a time-out, and an
// application that stopped answering is left alone for a while, so that one
// hung process costs at most one time-out. Main thread only.
class AtspiAccessibility final : public Accessibility {
public:
    // How long one call may wait for an application.
    static constexpr int kCallTimeoutMs = 600;
    // How long an application that timed out is not asked again.
    static constexpr double kHungPauseSeconds = 3.0;

    // Which process shows the window in front, as the window system tells.
    using FrontProcess = std::function<std::optional<std::int64_t>()>;

    // A top-level window on the accessibility bus: its process and title.
    struct Window {
        std::int64_t pid = 0;
        QString title;
        bool operator==(const Window&) const = default;
    };
    // Where the window's top-left corner is on screen, for a window system
    // whose applications can only tell where things are within their
    // windows (Wayland); nothing when it does not know.
    using WindowOrigin = std::function<std::optional<QPointF>(const Window&)>;

    // Without `front`, the front application is the one with an active window.
    // With `origin`, extents are asked relative to their window and moved by
    // its origin; without, they are asked relative to the screen.
    explicit AtspiAccessibility(FrontProcess front = {}, WindowOrigin origin = {});
    ~AtspiAccessibility() override;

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
    bool budgetSpent() const override;

    // The applications on the accessibility bus: process id and name.
    std::vector<std::pair<std::int64_t, QString>> applications();

private:
    class Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace tarvane
