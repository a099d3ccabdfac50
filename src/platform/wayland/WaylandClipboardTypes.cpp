/*
 * Maps between the several names plain text goes by on a clipboard and the program's single UTF-8
 * text type, in both directions. For reading, readPlan() folds the offered names into one entry
 * whose candidates textCandidates() ranks, and asUtf8() converts the bytes of the candidate that
 * was read. For offering, offeredTypes() spreads one text over all the names. Both directions use
 * kTextNames, whose order is the preference.
 */
#include "platform/wayland/WaylandClipboardTypes.h"

#include "platform/x11/X11Pasteboard.h"

#include <algorithm>
#include <array>

namespace tarvane::WaylandClipboardTypes {

namespace {

// The names of plain text, by preference; TEXT only repeats them.
struct TextName {
    const char* mime;
    bool latin1;
};
constexpr std::array<TextName, 5> kTextNames{{{"text/plain;charset=utf-8", false},
                                              {"UTF8_STRING", false},
                                              {"text/plain", false},
                                              {"STRING", true},
                                              {"TEXT", false}}};

// The rank is the index in kTextNames, which textCandidates() uses to look the entry up again.
// Other charsets, such as text/plain;charset=utf-16, get -1 and are treated as ordinary types.
int textRank(const QString& mime)
{
    for (std::size_t i = 0; i < kTextNames.size(); ++i) {
        if (mime.compare(QLatin1String(kTextNames[i].mime), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool isAlias(const QString& mime)
{
    return mime.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::vector<Candidate> textCandidates(const std::vector<QString>& offered)
{
    std::vector<std::pair<int, QString>> ranked;
    for (const QString& mime : offered) {
        const int rank = textRank(mime);
        if (rank >= 0 && !isAlias(mime))
            ranked.emplace_back(rank, mime);
    }
    // Names that differ only in case share a rank, and the stable sort keeps them as offered.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Candidate> candidates;
    for (const auto& [rank, mime] : ranked)
        candidates.push_back({mime, kTextNames[rank].latin1});
    return candidates;
}

// For text/html, STRING, text/plain;charset=utf-8, TEXT the plan is text/html, then plain text
// with the UTF-8 name before STRING. An offer with TEXT alone plans nothing.
std::vector<TypeRead> readPlan(const std::vector<QString>& offered)
{
    std::vector<TypeRead> plan;
    bool textDone = false;
    for (const QString& mime : offered) {
        if (X11Pasteboard::isPseudoTarget(mime))
            continue;
        if (textRank(mime) >= 0) {
            // The alias test comes first so that TEXT does not mark the text as done and hide a
            // real name after it.
            if (isAlias(mime) || std::exchange(textDone, true))
                continue;
            plan.push_back({kPlainTextType, textCandidates(offered)});
            continue;
        }
        if (std::none_of(plan.begin(), plan.end(), [&](const TypeRead& r) { return r.type == mime; }))
            plan.push_back({mime, {{mime, false}}});
    }
    return plan;
}

QByteArray asUtf8(const Candidate& candidate, const QByteArray& bytes)
{
    // Latin-1 E9 becomes C3 A9; other bytes pass through unchecked.
    return candidate.latin1 ? QString::fromLatin1(bytes).toUtf8() : bytes;
}

std::vector<std::pair<QString, QByteArray>> offeredTypes(const std::vector<PasteboardItem>& items)
{
    std::vector<std::pair<QString, QByteArray>> offered;
    auto has = [&](const QString& mime) {
        return std::any_of(offered.begin(), offered.end(), [&](const auto& o) { return o.first == mime; });
    };
    for (const PasteboardItem& item : items) {
        for (const auto& [type, bytes] : item) {
            if (!has(type))
                offered.emplace_back(type, bytes);
        }
    }
    const auto plain = std::find_if(offered.begin(), offered.end(),
                                    [](const auto& o) { return o.first == kPlainTextType; });
    if (plain != offered.end()) {
        // A copy, because emplace_back below may reallocate the vector and leave the iterator
        // dangling.
        const QByteArray text = plain->second;
        for (const TextName& name : kTextNames) {
            const QString mime = QString::fromLatin1(name.mime);
            // Names the items already supplied keep their own bytes. The Latin-1 form loses
            // characters outside that set, such as the euro sign.
            if (!has(mime))
                offered.emplace_back(mime, name.latin1 ? QString::fromUtf8(text).toLatin1() : text);
        }
    }
    return offered;
}

} // namespace tarvane::WaylandClipboardTypes
