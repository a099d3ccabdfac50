#pragma once

#include <QString>

#include <optional>

namespace tarvane::Insert {

// The change an insertion must make to its target's text.
struct Change {
    // The target's whole text before the write.
    QString before;
    // Where the change starts in `before` (a UTF-16 index), when known.
    std::optional<qsizetype> at;
    // What the answer replaces there; empty when it is inserted.
    QString removed;
    QString inserted;

    bool operator==(const Change&) const = default;
};

enum class Verdict {
    landed,    // the text reads as expected
    unchanged, // nothing happened to it
    otherwise, // it changed, but not as expected
};

// Compares the target's text after the write with what it should read, up
// to `comparable`. Without a known place, any one place where `removed` stood
// (or any place, to insert) will do.
Verdict judge(const Change& change, const QString& after);

} // namespace tarvane::Insert
