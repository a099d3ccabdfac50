#pragma once

#include "platform/Pasteboard.h"
#include "platform/x11/X11Connection.h"

#include <QObject>

namespace tarvane {

// The X11 CLIPBOARD selection, as one item holding every type the owner
// offers. The change count advances on every change of owner or content that
// Qt reports, our own writes included. Another owner's content is read on our
// own connection, target by target as the owner sends it: Qt would decode
// and re-encode text, and would wait 5 s for an owner that does not answer.
// Its text targets (UTF8_STRING, else text/plain, else Latin-1 STRING) become
// the one UTF-8 "text/plain", from which Qt serves them all again. Writes go
// through QClipboard, which serves our content and hands it to a clipboard
// manager at exit. Needs a QGuiApplication.
class X11Pasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // How long another owner may take to answer before it counts as hung.
    static constexpr int kOwnerTimeoutMs = 1000;
    // Once one of its types took longer, for each of the others.
    static constexpr int kSlowOwnerTimeoutMs = 250;

    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;

    std::int64_t changeCount() override;
    void clear() override;
    void setString(const QString& text) override;
    std::optional<QString> string() override;
    std::optional<std::vector<PasteboardItemRead>> readItems() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;
    bool ownsContent() override;
    bool keptAtExit() override;

    // Targets that describe the transfer or repeat other formats, not content.
    static bool isPseudoTarget(const QString& format);

private:
    // Whether another client owns the clipboard and can be asked for it.
    bool foreignOwner();
    std::optional<std::vector<PasteboardItemRead>> readForeignItems();

    std::int64_t changeCount_ = 0;
    X11Connection connection_;
    X11Requestor requestor_{connection_};
};

} // namespace tarvane
