#include "platform/wayland/InvokeCommand.h"

namespace tarvane {

namespace {

// Characters a shell takes as they are.
bool plain(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                          || QStringView(u"/._-+@%=:,").contains(c);
        if (!safe)
            return false;
    }
    return true;
}

QString singleQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QString InvokeCommand::shellCommand(const QString& program)
{
    return (plain(program) ? program : singleQuoted(program)) + u' ' + kOption;
}

std::optional<QString> InvokeCommand::swayExec(const QString& program)
{
    if (program.isEmpty())
        return std::nullopt;
    for (const QChar c : program) {
        if (c == u'"' || c == u'\'' || c == u'\\' || c == u'$' || c == u'\n' || c == u'\r')
            return std::nullopt;
    }
    // The double quotes keep the single-quoted path one word when sway binds;
    // sway drops them, and the shell then reads the single quotes.
    const QString path = plain(program) ? program : u'"' + singleQuoted(program) + u'"';
    return path + u' ' + kOption;
}

} // namespace tarvane
