#pragma once

#include "bridge/Selection.h"
#include "platform/Desktop.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tarvane {

class CountdownHUD;

// After an insertion that found no field: a short countdown asks the user to
// click in the field, and the next left click anywhere else is followed by a
// synthetic Ctrl+V of the answer, the text this program put on the clipboard
// before arming. Escape cancels; the countdown expires after its seconds.
// Main thread only.
class ClickToPaste final : public QObject {
    Q_OBJECT
public:
    using OnFinish = std::function<void(bool pasted)>;

    static constexpr double period = 0.2;
    static constexpr double pasteDelay = 0.2;
    static constexpr std::uint32_t escapeKey = 53;

    explicit ClickToPaste(Desktop& desktop, QObject* parent = nullptr);
    ~ClickToPaste() override;

    // The program's one countdown, made on first use on that desktop.
    static ClickToPaste& shared(Desktop& desktop);

    // Starts a countdown of `seconds`, replacing any running one (whose
    // onFinish is dropped uncalled). onFinish is called at most once: true
    // once the application has had the time to take the paste that followed a
    // click (the clipboard may then be given back), false on Escape or expiry.
    void arm(int seconds, OnFinish onFinish);

    bool isArmed() const { return armed_; }
    // The window on screen while armed.
    const CountdownHUD* hud() const { return hud_.get(); }

protected:
    // Escape aimed at our own windows ends the countdown and goes no further.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void tick();
    void scheduleTick(int index);
    void teardown();
    void handleClick(QPointF point);
    void pasteAnswer();
    void handleGlobalKey(std::uint32_t keyCode);
    void escape();
    void finish(bool pasted);

    Desktop& desktop_;
    bool armed_ = false;
    std::unique_ptr<GlobalEvents::Observation> globalMouse_;
    std::unique_ptr<GlobalEvents::Observation> globalKey_;
    bool localKey_ = false;
    // Ticks of an earlier arming find a different generation and stop.
    int generation_ = 0;
    double armedAt_ = 0;
    std::optional<double> deadline_;
    std::unique_ptr<CountdownHUD> hud_;
    OnFinish onFinish_;
    // What the clipboard held at arming when this program had written it.
    std::optional<QString> answer_;
    Selection::PasteboardMark mark_;
};

} // namespace tarvane
