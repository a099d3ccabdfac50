#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

namespace tarvane {

// The X11 CLIPBOARD selection through QClipboard, as one item holding every
// MIME type the owner offers. The change count advances on every change of
// owner or content that Qt reports, our own writes included. Reading another
// owner's content is synchronous: Qt waits for the owner with its own
// time-out. Needs a QGuiApplication.
class X11Pasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit X11Pasteboard(QObject* parent = nullptr);

    std::int64_t changeCount() override;
    void clear() override;
    void setString(const QString& text) override;
    std::optional<QString> string() override;
    std::vector<PasteboardItem> items() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;

    // Targets that describe the transfer or repeat other formats, not content.
    static bool isPseudoTarget(const QString& format);

private:
    std::int64_t changeCount_ = 0;
};

} // namespace tarvane
