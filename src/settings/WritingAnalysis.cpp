/*
 * Supplies the French wording and the prompt for analysing someone's writings, and works out the
 * status line about the resulting profile. The plain functions return fixed text, while the status
 * functions build theirs from a length, a date or the state of the profile file. statusText checks
 * that file's existence, date and size before its contents, then picks the established, too-short
 * or no-profile message. Overloads without a locale pass the program's own to those that take one.
 */
#include "settings/WritingAnalysis.h"

#include "model/ProgramLocale.h"
#include "model/RegularFile.h"
#include "settings/VoiceProfile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tarvane::WritingAnalysis {

const QString& instruction()
{
    // Built once, on the first call, so the returned reference stays valid afterwards. Each empty
    // entry becomes a blank line in the Markdown. The "Exemples" heading is named again in the
    // instructions below it, so renaming one means renaming both.
    static const QString text = QStringList{
        u"Tu analyses des messages écrits par UNE personne pour en extraire un guide de style réutilisable."_s,
        QString(),
        u"Rends un document Markdown, et RIEN d'autre — pas de préambule, pas de conclusion. Structure imposée :"_s,
        QString(),
        u"## Ton"_s,
        u"## Ouvertures et clôtures"_s,
        u"## Phrases et rythme"_s,
        u"## Vocabulaire et tics"_s,
        u"## Ponctuation et mise en forme"_s,
        u"## Ce qu'il ne fait jamais"_s,
        u"## Exemples"_s,
        QString(),
        u"Consignes :"_s,
        u"— Des règles OPÉRATOIRES, à la deuxième personne (« Tu commences par… »). Pas de portrait psychologique."_s,
        u"— Chiffre ce qui peut l'être : longueur moyenne des messages, usage réel des emojis, fréquence du tutoiement."_s,
        u"— Cite entre 5 et 10 formules VERBATIM qui reviennent, dans « Exemples »."_s,
        u"— Signale les variations selon le destinataire si tu en observes."_s,
        u"— N'invente rien : si le corpus ne montre pas quelque chose, ne le dis pas."_s,
        u"— 500 mots maximum."_s,
    }.join(u'\n');
    return text;
}

QString model()
{
    return u"claude-opus-5"_s;
}

QString chooserTitle()
{
    return u"Choisir mes écrits"_s;
}

QString chooserMessage()
{
    return u"Dossier ou fichiers de messages que VOUS avez écrits (.txt, .md, .eml, .emlx)."_s;
}

QString tooSmallTitle()
{
    return u"Pas assez de matière"_s;
}

QString tooSmallText()
{
    return u"Aucun texte exploitable dans cette sélection (il faut au moins quelques messages en .txt, .md, .eml ou .emlx)."_s;
}

QString failureTitle()
{
    return u"Analyse impossible"_s;
}

QString failedStatus()
{
    return u"Échec."_s;
}

QString noProfileStatus()
{
    return u"Aucun profil — le registre familier écrira sans imiter personne."_s;
}

QString tooShortStatus(qint64 bytes, const QLocale& locale)
{
    // French keeps the singular below two: 0 gives "(0 octet)." and 2 gives "(2 octets).".
    return u"Aucun profil — voix.md est trop court pour en servir ("_s + locale.toString(bytes)
           + (bytes < 2 ? u" octet)."_s : u" octets)."_s);
}

QString gatheringStatus()
{
    return u"Lecture des écrits…"_s;
}

QString emptyAnswerText()
{
    return u"`claude` a répondu sans aucun texte : le profil de voix n'a pas changé."_s;
}

QString runningStatus(qsizetype corpusLength, const QLocale& locale)
{
    // Integer division drops the remainder: 999 shows as 999, 1999 as "1 k" and 120000 as 120 k.
    const QString count = corpusLength < 1000 ? locale.toString(qlonglong(corpusLength))
                                              : locale.toString(qlonglong(corpusLength / 1000)) + u" k"_s;
    return u"Analyse de "_s + count + u" caractères…"_s;
}

QString runningStatus(qsizetype corpusLength)
{
    return runningStatus(corpusLength, programLocale());
}

QString mediumDate(const QDate& date, const QLocale& locale)
{
    // Qt knows short and long dates only: the long one without its weekday,
    // with the abbreviated month, is the medium one.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes the comma or full stop after the weekday along with the spaces on both sides. A single
    // space goes back in, so that parts on either side of a weekday in mid-pattern don't run
    // together; trimming removes it at the ends. "dddd, MMMM d, yyyy" thus ends as "MMM d, yyyy".
    static const QRegularExpression weekday(uR"(\s*dddd[,.]?\s*)"_s);
    format.replace(weekday, u" "_s);
    format = format.trimmed();
    static const QRegularExpression fullMonth(u"MMMM"_s);
    format.replace(fullMonth, u"MMM"_s);
    return locale.toString(date, format);
}

QString statusText(const QString& profilePath, const QLocale& locale)
{
    const QFileInfo info(profilePath);
    if (!info.exists())
        return noProfileStatus();
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return noProfileStatus();
    // Size alone settles this case, so a larger file is not read here; one of exactly 367 bytes
    // goes on to the content check.
    if (info.size() > profileThreshold)
        return u"Profil établi le "_s + mediumDate(modified.date(), locale) + u"."_s;
    // Never opened when it is not a regular file: a FIFO would hold the window.
    const RegularFile::Content content = RegularFile::read(profilePath, profileThreshold);
    // The template is compared byte for byte: a short file differing from it by one character gets
    // the too-short message.
    if (content.status != RegularFile::Status::read || content.bytes == VoiceProfile::templateText().toUtf8())
        return noProfileStatus();
    return tooShortStatus(info.size(), locale);
}

QString statusText()
{
    return statusText(VoiceProfile::filePath(), programLocale());
}

} // namespace tarvane::WritingAnalysis
