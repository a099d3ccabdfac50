#pragma once

#include "platform/Accessibility.h"
#include "platform/Desktop.h"
#include "platform/Workspace.h"

#include <QString>
#include <QTextStream>

#include <functional>
#include <optional>
#include <vector>

namespace tarvane::Insert {

// Lets the main queue run for about `seconds` (the event loop, or a virtual clock).
using RunSlice = std::function<void(double seconds)>;

// Describes the input field the composer search would pick in the regular
// application whose name contains `appName` (any case); without a name, lists
// the regular applications.
void diagnoseTarget(Desktop& desktop, const std::optional<QString>& appName, QTextStream& out);

// Pastes `text` (after any selection) into the application whose name contains
// `appName`, reports where it went and what the composer then holds, and
// puts the composer back as it was (value, then caret) when the text is in
// it. The user's clipboard is back before it returns. Waits at most 12 s for
// the insertion, in slices.
void diagnosePaste(Desktop& desktop, const QString& appName, const QString& text, QTextStream& out,
                   const RunSlice& runSlice);

// Counts the roles of the application's tree and lists its settable values.
void dumpEditableCandidates(Accessibility& ax, const RunningApp& app, QTextStream& out);

// The first application whose name, lower-cased, contains `name` lower-cased.
std::optional<RunningApp> matchApplication(const std::vector<RunningApp>& apps, const QString& name);

// A faithful text for any attribute value.
QString describeValue(const AXValue& value);

} // namespace tarvane::Insert
