#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvane {

// The command a desktop's own shortcut runs to reach the running program:
// its absolute path with --invoke, which asks the running instance over the
// session bus.
namespace InvokeCommand {

inline const QString kOption = QStringLiteral("--invoke");

// As a POSIX shell reads it (sway runs its commands through one, GNOME splits
// its own the same way): "/usr/bin/tarvane --invoke", a path with spaces or
// other special characters single-quoted.
QString shellCommand(const QString& program);
// The words after "exec" in a sway binding. sway reads a binding's command
// twice (once when binding, once when running it) before its shell does; a
// path with quotes, backslashes or "$" would come out changed: nothing then.
std::optional<QString> swayExec(const QString& program);

// The words of a command as a POSIX shell splits them (quotes, backslashes),
// nothing for an unterminated quote.
std::optional<QStringList> shellWords(const QString& command);
// Whether a desktop's command runs `program` with --invoke: named by its
// path, or by its bare name as found on the PATH.
bool runsInvoke(const QString& command, const QString& program);

} // namespace InvokeCommand

} // namespace tarvane
