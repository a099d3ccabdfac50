// The dates and numbers of the settings window follow the program's French,
// whatever the system's locale (the ctest runs name it: C, en_US, fr_CA).
#include "TestHome.h"

#include "model/ProgramLocale.h"
#include "settings/VoiceProfile.h"
#include "settings/WritingAnalysis.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

bool canadian()
{
    return qgetenv("LANG").startsWith("fr_CA");
}

TEST(ProgramLocale, FrenchWhateverTheSystemsLanguage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C", "fr_FR"}, {"en_US", "fr_FR"}, {"de_DE", "fr_FR"},
        {"fr_FR", "fr_FR"}, {"fr_CA", "fr_CA"}, {"fr_BE", "fr_BE"},
    };
    for (const auto& [system, program] : cases)
        EXPECT_EQ(programLocale(QLocale(QString::fromLatin1(system))).name(), QString::fromLatin1(program)) << system;
    EXPECT_EQ(programLocale().name(), canadian() ? u"fr_CA"_s : u"fr_FR"_s);
}

class ProfileDate : public test::TempHome {};

TEST_F(ProfileDate, TheStatusDateIsFrench)
{
    test::writeBytes(VoiceProfile::filePath(), QByteArray(1000, 'x'));
    QFile file(VoiceProfile::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2027, 1, 2), QTime(9, 15)), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(WritingAnalysis::statusText(), u"Profil établi le 2 janv. 2027."_s);
}

TEST_F(ProfileDate, TheBytesOfAProfileTooShortAreCountedInFrench)
{
    test::writeBytes(VoiceProfile::filePath(), QByteArray(300, 'x'));
    EXPECT_EQ(WritingAnalysis::statusText(), u"Aucun profil — voix.md est trop court pour en servir (300 octets)."_s);
}

TEST(RunningStatus, TheCountIsFrenchAboveAndBelowAThousand)
{
    const std::pair<qsizetype, QString> cases[] = {
        {600, u"Analyse de 600 caractères…"_s},
        {1999, u"Analyse de 1 k caractères…"_s},
        {120000, u"Analyse de 120 k caractères…"_s},
    };
    for (const auto& [length, text] : cases)
        EXPECT_EQ(WritingAnalysis::runningStatus(length), text) << length;
}

} // namespace
} // namespace tarvane
