#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tarvane::Symbols {

// The program's symbol names ("doc.on.clipboard", an action's `symbol`…) as
// icons: the desktop theme's icon when it has one of the matching
// freedesktop names, else our own drawing. A null icon for a name we do not
// know, so callers keep its place empty.
QIcon icon(const QString& name);

// The freedesktop icon names tried for the symbol, best first; empty for an
// unknown name.
QStringList themeNames(const QString& name);

// Whether we ship a drawing of our own for the symbol.
bool hasDrawing(const QString& name);

// The symbol as a single-colour image of `side` × `side` points, like a
// symbolic icon tinted for its place; a null pixmap for an unknown name.
QPixmap image(const QString& name, int side, const QColor& colour);

} // namespace tarvane::Symbols
