#pragma once

#include "assistant/ClaudeRunner.h"
#include "assistant/StreamRecord.h"

#include <optional>

namespace tarvane::streamEvents {

// The text of a text delta, still in its line; null for any other record.
const StreamRecord::Text* textDelta(const StreamRecord& record);
// The event a record makes, if any.
std::optional<ClaudeRunner::Event> eventOf(const StreamRecord& record);

} // namespace tarvane::streamEvents
