#pragma once

#include "platform/Pasteboard.h"
#include "platform/x11/X11Connection.h"

#include <QObject>

namespace tarvane {

// The X11 CLIPBOARD selection through QClipboard, as one item holding every
// MIME type the owner offers. The change count advances on every change of
// owner or content that Qt reports, our own writes included. Reading another
// owner's content is synchronous inside Qt, which would wait 5 s for an owner
// that does not answer: the owner is asked for its targets first, with a
// shorter bound, and an owner that stays silent reads as an empty clipboard.
// Needs a QGuiApplication.
class X11Pasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // How long another owner may take to answer before it counts as hung.
    static constexpr int kOwnerTimeoutMs = 1000;

    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;

    std::int64_t changeCount() override;
    void clear() override;
    void setString(const QString& text) override;
    std::optional<QString> string() override;
    std::vector<PasteboardItem> items() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;

    // Targets that describe the transfer or repeat other formats, not content.
    static bool isPseudoTarget(const QString& format);

private:
    // Whether the clipboard can be read without waiting on a hung owner.
    bool ownerAnswers();

    std::int64_t changeCount_ = 0;
    X11Connection connection_;
    unsigned long requestor_ = 0;
};

} // namespace tarvane
