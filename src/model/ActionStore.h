#pragma once

#include "model/Action.h"

#include <QList>

namespace tarvane::ActionStore {

enum class Source {
    file,        // the file's own list
    noFile,      // defaults: no file, or an empty array
    unreadable,  // defaults: a file exists but could not be read or decoded
};

struct Loaded {
    QList<Action> actions;  // never empty
    Source source = Source::noFile;
    bool operator==(const Loaded&) const = default;
};

QString filePath();
Loaded load();
// Replaces actions.json atomically; failures are ignored and leave the old file.
void save(const QList<Action>& actions);
// The exact bytes save() writes; empty when a text cannot be encoded
// (a lone surrogate), in which case save() writes nothing.
QByteArray encode(const QList<Action>& actions);

} // namespace tarvane::ActionStore
