#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace tarvane::WritingAnalysis {

inline constexpr qsizetype corpusLimit = 120000;
// A corpus of this many characters or fewer is too small to analyse.
inline constexpr qsizetype minimumCorpus = 500;
// A voix.md larger than this many bytes holds an established profile.
inline constexpr qint64 profileThreshold = 367;

// The system prompt of an analysis.
const QString& instruction();
QString model();

QString chooserTitle();
QString chooserMessage();
QString tooSmallTitle();
QString tooSmallText();
QString failureTitle();
QString failedStatus();
QString noProfileStatus();
// voix.md is neither the template nor large enough for a profile, as after an
// analysis whose answer was that short.
QString tooShortStatus(qint64 bytes, const QLocale& locale);
// While the chosen writings are read.
QString gatheringStatus();
// The failure of a run that answered nothing but white space.
QString emptyAnswerText();
// "Analyse de N k caractères…", N the thousands of characters, rounded down;
// below a thousand, the characters themselves.
QString runningStatus(qsizetype corpusLength, const QLocale& locale);
QString runningStatus(qsizetype corpusLength);

// The medium-length date of `locale`, without the time ("22 déc. 2026" in French).
QString mediumDate(const QDate& date, const QLocale& locale);
// Whether voix.md holds a profile and since when, or why not; dates and
// numbers in the program's locale.
QString statusText();
QString statusText(const QString& profilePath, const QLocale& locale);

} // namespace tarvane::WritingAnalysis
