#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarvane {

// One item of the pasteboard: its types in the owner's order, each with its
// bytes.
using PasteboardItem = std::vector<std::pair<QString, QByteArray>>;

// One item as read from its owner: every type it lists, with its bytes, or
// none for a type whose data could not be read.
using PasteboardItemRead = std::vector<std::pair<QString, std::optional<QByteArray>>>;

inline const QString kPlainTextType = QStringLiteral("text/plain");

// The general pasteboard (the X11 CLIPBOARD selection on Linux).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Changes whenever the content or its owner changes, also for our own
    // writes; compare only for inequality.
    virtual std::int64_t changeCount() = 0;
    virtual void clear() = 0;
    // Clears, then puts one plain text.
    virtual void setString(const QString& text) = 0;
    virtual std::optional<QString> string() = 0;
    // The items as their owner gives them; none when the owner does not
    // answer, which is not the same as an empty pasteboard.
    virtual std::optional<std::vector<PasteboardItemRead>> readItems() = 0;
    // Replaces the content with these items, all at once.
    virtual void writeItems(const std::vector<PasteboardItem>& items) = 0;
    // Whether this program owns the current content, that is wrote it last.
    virtual bool ownsContent() = 0;
    // Whether a clipboard manager runs, which keeps this program's content
    // once it exits.
    virtual bool keptAtExit() = 0;
};

} // namespace tarvane
