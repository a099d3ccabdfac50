// The fixed texts of the writing analysis and its status line.
#include "TestHome.h"

#include "settings/VoiceProfile.h"
#include "settings/WritingAnalysis.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

// Pins the texts that the writing analysis sends and shows: the instruction, the model, the
// progress line and the status of the profile. The first tests call WritingAnalysis with plain
// values and an explicit locale, so the machine's own settings play no part. The ProfileStatus
// tests then put different things at the profile's path and read the status line back. That line
// tells apart no profile, a file too short to serve, and an established profile with its date.
TEST(WritingAnalysisTexts, TheInstructionIsItsNineteenLines)
{
    const QString& text = WritingAnalysis::instruction();
    // Counted in UTF-8 bytes, where an accented letter takes two and a dash three, so this is more
    // than the number of characters.
    EXPECT_EQ(text.toUtf8().size(), 846);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 19);
    EXPECT_TRUE(lines.first().startsWith(u"Tu analyses des messages écrits par UNE personne"_s));
    EXPECT_EQ(lines[12], "Consignes :");
    EXPECT_EQ(lines.last(), u"— 500 mots maximum."_s);
    for (int i = 13; i < 19; ++i)
        EXPECT_TRUE(lines[i].startsWith(u"\u2014 "_s)) << i;
    EXPECT_EQ(WritingAnalysis::model(), "claude-opus-5");
}

TEST(WritingAnalysisTexts, TheRunningStatusCountsWholeThousandsAndBelowAThousandTheCharacters)
{
    // Thousands are cut, not rounded: 1999 gives 1 k. Below 1000 that would read 0 k, so the exact
    // count is shown, as for 999.
    const std::pair<qsizetype, QString> cases[] = {
        {501, u"Analyse de 501 caractères…"_s},
        {999, u"Analyse de 999 caractères…"_s},
        {1000, u"Analyse de 1 k caractères…"_s},
        {1999, u"Analyse de 1 k caractères…"_s},
        {120000, u"Analyse de 120 k caractères…"_s},
    };
    for (const auto& [length, text] : cases)
        EXPECT_EQ(WritingAnalysis::runningStatus(length), text) << length;
}

TEST(WritingAnalysisTexts, TheMediumDateOfTheLocaleWithoutTime)
{
    const QDate date(2026, 12, 22);
    const std::pair<const char*, QString> cases[] = {
        {"fr_FR", u"22 déc. 2026"_s},
        {"en_US", u"Dec 22, 2026"_s},
        {"de_DE", u"22. Dez. 2026"_s},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(WritingAnalysis::mediumDate(date, QLocale(QString::fromLatin1(name))), text) << name;
}

class ProfileStatus : public test::TempHome {
protected:
    // The locale is fixed so that the month reads "déc." on any machine.
    QString status() { return WritingAnalysis::statusText(VoiceProfile::filePath(), QLocale(u"fr_FR"_s)); }
};

// The template says nothing more than no profile; anything else that short
// (an analysis's answer, a hand edit) is said to be too short.
TEST_F(ProfileStatus, AProfileIsAFileLargerThanTheThreshold)
{
    const QString none = u"Aucun profil — le registre familier écrira sans imiter personne."_s;
    EXPECT_EQ(status(), none);

    VoiceProfile::ensureFileExists();
    // The untouched template reads like no file at all, although it exists and has 365 bytes.
    EXPECT_EQ(status(), none);

    // The threshold itself is still too short: 367 bytes are refused and 368 accepted. French
    // keeps the singular for 0 and 1, hence "0 octet" and "1 octet".
    const struct {
        qsizetype bytes;
        QString text;
    } cases[] = {
        {0, u"Aucun profil — voix.md est trop court pour en servir (0 octet)."_s},
        {1, u"Aucun profil — voix.md est trop court pour en servir (1 octet)."_s},
        {366, u"Aucun profil — voix.md est trop court pour en servir (366 octets)."_s},
        {367, u"Aucun profil — voix.md est trop court pour en servir (367 octets)."_s},
        {368, u"Profil établi le 22 déc. 2026."_s},
        {5000, u"Profil établi le 22 déc. 2026."_s},
    };
    for (const auto& c : cases) {
        test::writeBytes(VoiceProfile::filePath(), QByteArray(c.bytes, 'x'));
        QFile file(VoiceProfile::filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the write, which stamps the file with the current time, and through an open
        // file, as setFileTime requires. At 23:30 local time, a date taken in another time zone
        // could fall on the 23rd.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 22), QTime(23, 30)), QFileDevice::FileModificationTime));
        file.close();
        EXPECT_EQ(status(), c.text) << c.bytes;
    }
}

TEST_F(ProfileStatus, AFifoInPlaceOfTheProfileIsNeverOpened)
{
    test::FifoWatch fifo(VoiceProfile::filePath());
    ASSERT_TRUE(fifo.made());
    // Answered like an absent profile, not like a file that is too short.
    EXPECT_EQ(status(), u"Aucun profil — le registre familier écrira sans imiter personne."_s);
    EXPECT_FALSE(fifo.wasOpened());
}

} // namespace
} // namespace tarvane
