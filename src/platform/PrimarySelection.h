#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvane {

// The X PRIMARY selection: the text last highlighted in any application,
// served by the window that shows it. Terminals keep their selection there
// rather than on the clipboard.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;

    // Whether a window of the process owns it now.
    virtual bool isOwnedBy(std::int64_t pid) = 0;
    // Its plain text, waiting a bounded time for the owner. A text of more
    // than `limit` characters may come back cut, but still longer than `limit`.
    virtual std::optional<QString> string(qsizetype limit) = 0;
    // Takes it over, holding this text.
    virtual void setString(const QString& text) = 0;
    // Whether this program owns it now.
    virtual bool ownsIt() = 0;
};

} // namespace tarvane
