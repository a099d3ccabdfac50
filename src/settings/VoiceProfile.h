#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvane::VoiceProfile {

// What a new voix.md holds (`template` is taken by the language).
const QString& templateText();
// The lower-cased extensions the corpus accepts.
const QStringList& readable();

// voix.md in the support folder.
QString filePath();
// Writes the template when no file is there; a failed write is ignored.
void ensureFileExists();
// Replaces the whole file atomically; the error message when that failed.
std::optional<QString> write(const QString& text);

// Whether the one waiting for a corpus has given up; asked between entries.
using Cancelled = std::function<bool()>;

// The user's own writings at `locations` (files and folders), newest first,
// each cleaned and headed by "--- message ---", cut to `limit` user-perceived
// characters. Files are read only until the limit is reached; only regular
// files are read, and none far larger than a message. Safe on any thread.
QString gatherCorpus(const QStringList& locations, qsizetype limit, const Cancelled& cancelled = {});

// The text without mail headers, quotations, reply introductions, signatures
// and MIME part headers.
QString stripMailNoise(const QString& text);
// Whether a trimmed line opens a signature ("Envoyé de mon…", a bare web
// address, a telephone number alone).
bool isSignatureStart(const QString& line);

// A file's text as UTF-8, else as Windows-1252 (ISO Latin-1 with ’ œ €);
// nothing when it cannot be read or is valid in neither.
std::optional<QString> readText(const QString& path);

} // namespace tarvane::VoiceProfile
