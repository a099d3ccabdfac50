#pragma once

#include "model/Action.h"

#include <QString>

#include <optional>

namespace tarvane::Prompt {

// The frame around the selected text, named by the safety rule.
inline constexpr char16_t startOfText = u'\u2402'; // ␂
inline constexpr char16_t endOfText = u'\u2403';   // ␃
// What a marker inside the selection becomes, so the frame cannot be broken.
inline constexpr char16_t replacementCharacter = u'\uFFFD';

// The most of voix.md that goes into a prompt, in user-perceived characters:
// an analysis writes some 500 words and a profile written by hand a few
// pages, while every familiar run sends the profile again.
inline constexpr qsizetype longestVoiceProfile = 20000;

struct VoiceProfileText {
    std::optional<QString> text;
    // The file held more than `longestVoiceProfile`: `text` is its beginning.
    bool cut = false;
    bool operator==(const VoiceProfileText&) const = default;
};

// voix.md of the support folder, trimmed and cut to `longestVoiceProfile`;
// nothing when it is missing, unreadable, not UTF-8 or blank. Read again at
// every call, and only as far as the cut.
VoiceProfileText readVoiceProfile();
std::optional<QString> voiceProfile();

QString system(Registre registre, const std::optional<QString>& voiceProfile,
               const std::optional<QString>& userName);
// The register's part of the system prompt; only familier uses the profile.
QString systemBlock(Registre registre, const std::optional<QString>& voiceProfile);

QString user(const Action& action, const std::optional<QString>& extra, const QString& selection,
             const std::optional<QString>& appName);
// How every user message from `appName` starts, whatever the action.
QString userHead(const std::optional<QString>& appName);

// The selection with both frame markers replaced, everything else untouched.
QString framedSafe(QString selection);

// White space: the space separators (Zs) and horizontal tab. Line breaks
// add U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isWhitespace(QChar c);
bool isWhitespaceOrLineBreak(QChar c);
// Both ends only.
QString trimmedWhitespace(const QString& text);
QString trimmedWhitespaceAndLineBreaks(const QString& text);

} // namespace tarvane::Prompt
