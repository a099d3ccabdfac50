#pragma once

#include "platform/PrimarySelection.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tarvane {

class WaylandDataControl;

// The Wayland primary selection over data-control (version 2). The protocol
// does not name the owner; compositors let only the client with the keyboard
// focus set it, so its owner is taken to be the application in front when it
// changed, asked right after the change (from the loop, never inside the
// event dispatch).
class WaylandPrimarySelection final : public QObject, public PrimarySelection {
    Q_OBJECT
public:
    static constexpr int kOwnerTimeoutMs = 1000;
    using FrontPid = std::function<std::optional<std::int64_t>()>;

    WaylandPrimarySelection(WaylandDataControl& control, FrontPid frontPid, QObject* parent = nullptr);

    bool isOwnedBy(std::int64_t pid) override;
    std::optional<QString> string(qsizetype limit) override;
    void setString(const QString& text) override;
    bool ownsIt() override;

private:
    void resolveOwner();

    WaylandDataControl& control_;
    FrontPid frontPid_;
    bool ownerPending_ = false;
    std::optional<std::int64_t> owner_;
};

} // namespace tarvane
