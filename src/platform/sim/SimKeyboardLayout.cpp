/*
 * Builds key tables by pairing fixed rows of key codes with the characters a layout prints on
 * them, then answers lookups from those tables. Scan codes have a separate table that switching
 * layouts leaves alone.
 */
#include "platform/sim/SimKeyboardLayout.h"

namespace tarvane {

namespace {

// Virtual key codes of the ANSI positions, in the order of the US row texts.
constexpr std::uint32_t kTopRow[] = {12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30};
// Codes follow the keys from left to right, not numerical order: G is 5 and H is 4.
constexpr std::uint32_t kHomeRow[] = {0, 1, 2, 3, 5, 4, 38, 40, 37, 41, 39};
constexpr std::uint32_t kBottomRow[] = {6, 7, 8, 9, 11, 45, 46, 43, 47, 44};
constexpr std::uint32_t kDigitRow[] = {50, 18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24};

template <std::size_t N>
void fill(std::map<std::uint32_t, QString>& keys, const std::uint32_t (&codes)[N], const QString& texts)
{
    // Stops at the shorter of the two rows and gives each key one UTF-16 unit. Index 6 of the
    // bottom row is code 46, so it becomes "m" in us() and "," in azerty().
    for (std::size_t i = 0; i < N && static_cast<qsizetype>(i) < texts.size(); ++i)
        keys[codes[i]] = texts.at(static_cast<qsizetype>(i));
}

} // namespace

SimKeyboardLayout SimKeyboardLayout::us()
{
    std::map<std::uint32_t, QString> keys;
    fill(keys, kTopRow, QStringLiteral("qwertyuiop[]"));
    fill(keys, kHomeRow, QStringLiteral("asdfghjkl;'"));
    fill(keys, kBottomRow, QStringLiteral("zxcvbnm,./"));
    fill(keys, kDigitRow, QStringLiteral("`1234567890-="));
    keys[42] = QStringLiteral("\\");
    keys[49] = QStringLiteral(" ");
    return SimKeyboardLayout(std::move(keys));
}

SimKeyboardLayout SimKeyboardLayout::azerty()
{
    std::map<std::uint32_t, QString> keys;
    fill(keys, kTopRow, QStringLiteral("azertyuiop^$"));
    fill(keys, kHomeRow, QStringLiteral("qsdfghjklmù"));
    fill(keys, kBottomRow, QStringLiteral("wxcvbn,;:!"));
    fill(keys, kDigitRow, QStringLiteral("²&é\"'(-è_çà)="));
    keys[42] = QStringLiteral("*");
    keys[49] = QStringLiteral(" ");
    return SimKeyboardLayout(std::move(keys));
}

void SimKeyboardLayout::switchTo(const SimKeyboardLayout& other)
{
    // The keys change first, so a handler that calls translate() already sees the new layout.
    keys_ = other.keys_;
    if (const auto told = onChange_)
        told();
}

std::optional<QString> SimKeyboardLayout::translate(std::uint32_t keyCode) const
{
    const auto found = keys_.find(keyCode);
    // A key set to empty text counts as absent, so callers never receive an empty string.
    if (found == keys_.end() || found->second.isEmpty())
        return std::nullopt;
    return found->second;
}

std::optional<std::uint32_t> SimKeyboardLayout::keyCodeForScanCode(std::uint32_t scanCode) const
{
    const auto found = scanCodes_.find(scanCode);
    if (found == scanCodes_.end())
        return std::nullopt;
    return found->second;
}

} // namespace tarvane
