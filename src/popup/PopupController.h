#pragma once

#include "model/Action.h"
#include "model/Capture.h"
#include "platform/Desktop.h"
#include "platform/Screens.h"
#include "platform/WindowFocus.h"
#include "popup/PopupModel.h"
#include "popup/PopupPanel.h"
#include "popup/PopupPlacement.h"
#include "popup/PopupServices.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace tarvane {

// Owns the one popup on screen, its panel and its model: opens it beside the
// selection, gives it the keyboard (or, for an express popup, leaves the
// keyboard where it is, holding only Escape while its answer runs) and
// closes it. One for the whole program; main thread only.
class PopupView;

class PopupController final : public QObject {
    Q_OBJECT

public:
    PopupController(Desktop& desktop, WindowFocus& focus, PopupServices services);
    ~PopupController() override;

    // Runner, insertion, countdown and notices of the real desktop.
    static PopupServices liveServices(Desktop& desktop);

    // Replaces any open popup with a new one for this capture.
    void show(const Capture& capture, const QList<Action>& actions, bool express,
              const std::optional<Action>& launch = std::nullopt,
              const std::optional<Registre>& registre = std::nullopt);
    // Safe when nothing is open.
    void close();

    PopupPanel* panel() const { return panel_; }
    PopupModel* model() const { return model_; }

    // Where the popup's top-left corner goes: 8 points below the selection
    // (or beside the pointer), above it when there is no room below, kept 8
    // points inside the visible frame. Bottom-left-origin coordinates; the
    // capture's rectangle in points.
    static QPointF anchorPoint(const Capture& capture, const QSizeF& size, const ScreenLayout& layout);

Q_SIGNALS:
    // A normal popup holds the keyboard (or gave up waiting for it) and has logged.
    void ready();

private:
    void closeUnlessActive();
    void showExpress(const std::optional<Action>& launch);
    void showNormal(const std::optional<Action>& launch);
    void whenFocused(std::optional<Action> launch);
    void holdEscapeWhileRunning();
    // The capture's rectangle in points: accessibility measured it in the
    // source application's own pixels.
    std::optional<QRectF> selectionInPoints(const Capture& capture);
    ScreenLayout screenLayout();
    void place(const PopupPlacement& placement);
    void escapePressed();
    QString frameText() const;

    Desktop& desktop_;
    WindowFocus& focus_;
    PopupServices services_;
    QPointer<PopupPanel> panel_;
    QPointer<PopupModel> model_;
    QPointer<PopupView> view_;
    QMetaObject::Connection resignObserver_;
    std::unique_ptr<Hotkey> escapeHold_;
};

} // namespace tarvane
