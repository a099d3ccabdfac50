/*
 * Turns symbol names into icons and tinted pixmaps. A fixed table gives the theme icon names for
 * each known symbol in order of preference; the first one the theme has is used, else an SVG
 * drawing from the application's resources. Tinted pixmaps are built on that icon and kept in Qt's
 * pixmap cache. A name outside the table yields an empty result throughout.
 */
#include "insert/Symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>

namespace tarvane::Symbols {

namespace {

// Symbolic (single-colour) names first: they take a tint like ours do.
const QHash<QString, QStringList>& themeTable()
{
    // Built at the first call and kept until the program ends, so references and iterators into it
    // stay valid. The order within each list is the order of preference.
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("arrowshape.turn.up.left"), {"mail-reply-sender-symbolic", "mail-reply-sender"}},
        {QStringLiteral("arrow.triangle.2.circlepath"), {"media-playlist-repeat-symbolic", "view-refresh"}},
        {QStringLiteral("checkmark.circle"), {"tools-check-spelling-symbolic", "emblem-ok-symbolic", "tools-check-spelling"}},
        {QStringLiteral("globe"), {"preferences-desktop-locale-symbolic", "preferences-desktop-locale"}},
        {QStringLiteral("text.line.first.and.arrowtriangle.forward"), {"view-list-bullet-symbolic", "format-justify-left"}},
        {QStringLiteral("questionmark.circle"), {"dialog-question-symbolic", "help-about"}},
        {QStringLiteral("keyboard"), {"input-keyboard-symbolic", "input-keyboard"}},
        {QStringLiteral("magnifyingglass"), {"system-search-symbolic", "edit-find-symbolic", "edit-find"}},
        {QStringLiteral("text.bubble"), {"chat-message-new-symbolic", "mail-message-new"}},
        {QStringLiteral("network"), {"web-browser-symbolic", "network-workgroup-symbolic", "web-browser"}},
        {QStringLiteral("arrow.clockwise"), {"view-refresh-symbolic", "view-refresh"}},
        {QStringLiteral("arrow.counterclockwise"), {"document-revert-symbolic", "edit-undo-symbolic", "edit-undo"}},
        {QStringLiteral("exclamationmark.triangle"), {"dialog-warning-symbolic", "dialog-warning"}},
        {QStringLiteral("doc.on.clipboard"), {"edit-paste-symbolic", "edit-paste"}},
        {QStringLiteral("lock"), {"system-lock-screen-symbolic", "changes-prevent-symbolic", "system-lock-screen"}},
        {QStringLiteral("text.cursor"), {"insert-text-symbolic", "insert-text"}},
    };
    return table;
}

QString drawingPath(const QString& name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

} // namespace

QStringList themeNames(const QString& name)
{
    return themeTable().value(name);
}

bool hasDrawing(const QString& name)
{
    // The table is asked too, so a drawing whose name has no entry counts as absent.
    return themeTable().contains(name) && QFile::exists(drawingPath(name));
}

QIcon icon(const QString& name)
{
    const auto found = themeTable().constFind(name);
    if (found == themeTable().constEnd())
        return {};
    for (const QString& candidate : *found) {
        if (QIcon::hasThemeIcon(candidate))
            return QIcon::fromTheme(candidate);
    }
    return hasDrawing(name) ? QIcon(drawingPath(name)) : QIcon();
}

QPixmap image(const QString& name, int side, const QColor& colour)
{
    // The ratio enters both the cache key and the pixel size, so a change of scale makes a new
    // pixmap.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Drawing one means a theme lookup and an SVG parse: a popup asks for a
    // dozen each time it opens. The theme is part of the key, as it may change.
    const QString key = QStringLiteral("tarvane.symbol/%1/%2/%3/%4/%5/%6")
                            .arg(name)
                            .arg(side)
                            .arg(static_cast<quint64>(colour.rgba64()), 16, 16)
                            .arg(ratio)
                            .arg(QIcon::themeName(), QIcon::themeSearchPaths().join(u':'));
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    const QIcon symbol = icon(name);
    // A missing icon is not cached, so the next call looks it up again.
    if (symbol.isNull())
        return {};
    // A side of 16 at ratio 2 gives 32 × 32 pixels; with the ratio set on the pixmap, the painting
    // below still works in 16 × 16 units.
    result = QPixmap(QSize(side, side) * ratio);
    result.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the tint relies on the alpha being zero outside the
    // icon.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    symbol.paint(&painter, QRect(0, 0, side, side));
    // One colour over the icon's own shape, as symbolic icons are drawn.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The colour takes on the alpha already painted: a half-covered edge pixel gets half the
    // colour's opacity, so smooth edges survive.
    painter.fillRect(QRect(0, 0, side, side), colour);
    // The painter has to let go of the pixmap before it is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace tarvane::Symbols
