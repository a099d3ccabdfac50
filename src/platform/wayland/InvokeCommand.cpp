/*
 * Writes the command line a desktop shortcut runs to call the program, and recognises such a line
 * when it is read back. Writing quotes the program's path only when it holds a character outside a
 * short plain list. Reading splits the line into words by shell quoting rules, then looks for the
 * option and compares the first word with the program's path.
 */
#include "platform/wayland/InvokeCommand.h"

#include <QFileInfo>

namespace tarvane {

namespace {

// Characters a shell takes as they are.
bool plain(const QString& text)
{
    // An empty text counts as not plain, so that it is quoted to '' and remains a word.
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
    // Nothing can be escaped inside single quotes, so each one closes the string, adds an escaped
    // quote and opens it again: l'app becomes 'l'\''app'.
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
        // Single quotes are refused here too, so singleQuoted() below has none to escape and the
        // path gets just its two outer pairs.
        if (c == u'"' || c == u'\'' || c == u'\\' || c == u'$' || c == u'\n' || c == u'\r')
            return std::nullopt;
    }
    // The double quotes keep the single-quoted path one word when sway binds;
    // sway drops them, and the shell then reads the single quotes.
    const QString path = plain(program) ? program : u'"' + singleQuoted(program) + u'"';
    return path + u' ' + kOption;
}

std::optional<QStringList> InvokeCommand::shellWords(const QString& command)
{
    QStringList words;
    QString word;
    // Tells an empty quoted word from no word at all: '' yields an empty word, two spaces in a row
    // yield none.
    bool inWord = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (c == u'\'') {
            const qsizetype end = command.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            word += command.mid(i + 1, end - i - 1);
            inWord = true;
            // Left on the closing quote; the loop's own step moves past it.
            i = end;
        } else if (c == u'"') {
            for (++i; i < command.size() && command[i] != u'"'; ++i) {
                // Between double quotes a backslash escapes only these four characters; before
                // another one it stays in the word.
                if (command[i] == u'\\' && i + 1 < command.size()
                    && QStringView(u"\"\\$`").contains(command[i + 1]))
                    ++i;
                word += command[i];
            }
            if (i >= command.size())
                return std::nullopt;
            inWord = true;
        } else if (c == u'\\') {
            if (++i < command.size())
                word += command[i];
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

bool InvokeCommand::runsInvoke(const QString& command, const QString& program)
{
    const auto words = shellWords(command);
    // The option must follow the program; as the first word it would be the command itself.
    if (!words || words->size() < 2 || !words->mid(1).contains(kOption))
        return false;
    const QFileInfo first(words->front());
    const QFileInfo us(program);
    // A name that is not absolute is compared by its file name alone, as the PATH it would be
    // looked up in is not known here.
    if (!first.isAbsolute())
        return first.fileName() == us.fileName();
    if (first.absoluteFilePath() == us.absoluteFilePath())
        return true;
    // The same file by another road (a symlink in the PATH).
    const QString canonical = first.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, so two missing files must not
    // pass as the same one.
    return !canonical.isEmpty() && canonical == us.canonicalFilePath();
}

} // namespace tarvane
