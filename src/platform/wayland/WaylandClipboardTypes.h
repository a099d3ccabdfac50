#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace tarvane::WaylandClipboardTypes {

// One type of the item read from an offer, with the offered types that give
// its bytes, best first. The text types (UTF-8 ones, then Latin-1 STRING)
// become the one UTF-8 "text/plain", at the place of the first of them.
struct Candidate {
    QString mime;
    bool latin1 = false;
    bool operator==(const Candidate&) const = default;
};
struct TypeRead {
    QString type;
    std::vector<Candidate> candidates;
    bool operator==(const TypeRead&) const = default;
};

std::vector<TypeRead> readPlan(const std::vector<QString>& offered);
// The candidates for plain text alone; empty when the offer has no text.
std::vector<Candidate> textCandidates(const std::vector<QString>& offered);
// The bytes as UTF-8.
QByteArray asUtf8(const Candidate& candidate, const QByteArray& bytes);

// What a source of ours offers for these items: every type once, the first
// item's bytes winning, and plain text under each name readers ask for.
std::vector<std::pair<QString, QByteArray>> offeredTypes(const std::vector<PasteboardItem>& items);

} // namespace tarvane::WaylandClipboardTypes
