#pragma once

#include "platform/PrimarySelection.h"
#include "platform/x11/X11Connection.h"

namespace tarvane {

class X11Windows;

// PRIMARY read over a connection of our own, so that an owner that is slow
// or hung costs at most kOwnerTimeoutMs (Qt would wait 5 s), and a huge
// selection is read only as far as the caller's limit. A process owns it when
// the owner window belongs to the same X client as one of its windows. Our own
// text is served through QClipboard; needs a QGuiApplication.
class X11PrimarySelection final : public PrimarySelection {
public:
    static constexpr int kOwnerTimeoutMs = 1000;

    explicit X11PrimarySelection(const X11Windows& windows);
    ~X11PrimarySelection() override;
    X11PrimarySelection(const X11PrimarySelection&) = delete;
    X11PrimarySelection& operator=(const X11PrimarySelection&) = delete;

    bool isOwnedBy(std::int64_t pid) override;
    std::optional<QString> string(qsizetype limit) override;
    void setString(const QString& text) override;
    bool ownsIt() override;

private:
    class Transfer;

    const X11Windows& windows_;
    X11Connection connection_;
    X11Requestor requestor_{connection_};
};

} // namespace tarvane
