#pragma once

#include "platform/WindowFocus.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <optional>

class QWidget;

namespace tarvane {

class SwayWindows;
class X11WindowFocus;

// Focus for our own Xwayland windows: the X11 way, which KWin and mutter
// honour. sway centres a floating window it maps, and again whenever the
// window asks for a new size; for a window kept out of the taskbar (the
// popup) the program's position is then put back over sway's IPC.
class WaylandWindowFocus final : public QObject, public WindowFocus {
public:
    // `sway` only on sway.
    WaylandWindowFocus(X11WindowFocus& x11, SwayWindows* sway);

    bool isCompositing() override;
    void prepareToTakeFocus(std::uint64_t window) override;
    void requestFocus(std::uint64_t window) override;
    void keepOutOfTaskbar(std::uint64_t window) override;
    bool holdsActivation(std::uint64_t window) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keepPlaced(QWidget* widget);
    void schedule(int delayMs);
    // Whether sway has the window where the program put it now.
    bool place();

    X11WindowFocus& x11_;
    SwayWindows* sway_;
    QPointer<QWidget> kept_;
    // Where the program last put it.
    std::optional<QPoint> wanted_;
    bool scheduled_ = false;
    // A move back asked of sway, whose echo is still to come.
    bool puttingBack_ = false;
    // Tries left to find a window sway has not mapped yet.
    int triesLeft_ = 0;
};

} // namespace tarvane
