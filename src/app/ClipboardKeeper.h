#pragma once

#include "platform/Pasteboard.h"

#include <QString>

#include <vector>

namespace tarvane::ClipboardKeeper {

// A one-shot run that owns the clipboard when it ends (it gave the user's
// content back) and has no clipboard manager to hand it to: a copy of the
// program is started that serves `items` until another program takes the
// clipboard, as command-line clipboard tools do. True once it serves them.
bool keepServing(Pasteboard& pasteboard, const std::vector<PasteboardItem>& items);

// The copy's side: serves the items saved in `file` (removed once read) until
// another program takes the clipboard. Needs a QGuiApplication.
int serve(Pasteboard& pasteboard, const QString& file);

} // namespace tarvane::ClipboardKeeper
