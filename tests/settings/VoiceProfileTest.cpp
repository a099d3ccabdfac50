// The voice profile file and the cleaning of one message.
#include "TestHome.h"

#include "settings/VoiceProfile.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

// Covers the voice profile file on disk and the text functions that prepare a user's messages. The
// file tests check the template, its creation, its replacement, its permissions and a write that
// fails, each in a fresh temporary home. The rest is driven by tables: a case goes through
// GetParam into stripMailNoise, isSignatureStart or readText, and the exact result is compared.
// The names in the tables become test names, so they must be unique and made of letters, digits
// and underscores.
class VoiceProfileFile : public test::TempHome {};

TEST_F(VoiceProfileFile, TheTemplateIsItsNineteenLinesWithOrdinarySpaces)
{
    const QString& text = VoiceProfile::templateText();
    const QStringList lines = text.split(u'\n');
    // A newline at the end would give a twentieth, empty line.
    ASSERT_EQ(lines.size(), 19);
    EXPECT_EQ(lines.first(), "# Ma voix");
    EXPECT_EQ(lines[3], u"le registre « Familier » est actif."_s);
    EXPECT_EQ(lines[6], u"Réglages → « Analyser mes écrits… »."_s);
    EXPECT_EQ(lines.last(), u"- (à compléter)"_s);
    EXPECT_FALSE(text.endsWith(u'\n'));
    // isSpace is also true for the no-break spaces that French typography puts inside « » and
    // before a colon, so one of those slipping into the template fails here. A plain space and the
    // newline are the two let through.
    for (const QChar c : text)
        EXPECT_TRUE(c == u' ' || !c.isSpace() || c == u'\n') << "U+" << std::hex << int(c.unicode());
    // The lines as written make 365 bytes: still under the profile threshold of 367.
    EXPECT_EQ(text.toUtf8().size(), 365);
}

TEST_F(VoiceProfileFile, EnsureCreatesTheTemplateOnlyWhenNoFileIsThere)
{
    const QString path = VoiceProfile::filePath();
    EXPECT_EQ(path, supportDir() + "/voix.md");
    ASSERT_FALSE(QFileInfo::exists(path));
    VoiceProfile::ensureFileExists();
    EXPECT_EQ(test::readBytes(path), VoiceProfile::templateText().toUtf8());

    // An empty file counts as there too: the second round must still find zero bytes afterwards,
    // not the template.
    for (const QByteArray& existing : {QByteArray("# Mon style\n\nCourt."), QByteArray()}) {
        test::writeBytes(path, existing);
        VoiceProfile::ensureFileExists();
        EXPECT_EQ(test::readBytes(path), existing);
    }
}

TEST_F(VoiceProfileFile, WriteReplacesTheWholeFileAndLeavesNoTemporaryBehind)
{
    // Far longer than the new profile, so a write over the start of the old file would leave a
    // tail of x's.
    test::writeBytes(VoiceProfile::filePath(), QByteArray(5000, 'x'));
    const QString profile = u"## Ton\n\nTu tutoies, « toujours ». 👍"_s;
    EXPECT_EQ(VoiceProfile::write(profile), std::nullopt);
    EXPECT_EQ(test::readBytes(VoiceProfile::filePath()), profile.toUtf8());
    EXPECT_EQ(QDir(supportDir()).entryList(QDir::Files), QStringList{"voix.md"});
}

TEST_F(VoiceProfileFile, OnlyTheUserCanReadItWhateverTheUmask)
{
    // Under 022 a file created with the usual 0666 would end as 0644, readable by others, so 0600
    // has to come from the code itself. The umask belongs to the whole process and is put back
    // before the fatal assertion, which would otherwise leave the test with it changed.
    const mode_t saved = ::umask(022);
    VoiceProfile::ensureFileExists();
    struct stat info {};
    const bool made = ::stat(QFile::encodeName(VoiceProfile::filePath()).constData(), &info) == 0;
    ::umask(saved);
    ASSERT_TRUE(made);
    // The mask 07777 takes in the setuid, setgid and sticky bits as well as the nine permissions.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(VoiceProfileFile, AFailedWriteGivesItsErrorAndChangesNothing)
{
    // A folder where the file should be cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(VoiceProfile::filePath()));
    // The failure must come back as a message, and neither the folder in the way nor its
    // surroundings may change: it is still a folder, and no file is left beside it.
    const auto error = VoiceProfile::write("Nouveau profil");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_TRUE(QFileInfo(VoiceProfile::filePath()).isDir());
    EXPECT_EQ(QDir(supportDir()).entryList(QDir::Files), QStringList{});
}

// `cleaned` is the exact result, with line breaks already turned into \n and both ends trimmed.
struct CleaningCase {
    const char* name;
    QString text;
    QString cleaned;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. A failing case is then printed by name instead of as raw bytes.
void PrintTo(const CleaningCase& c, std::ostream* out) { *out << c.name; }

class StripMailNoise : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(StripMailNoise, KeepsOnlyTheWritersOwnText)
{
    EXPECT_EQ(VoiceProfile::stripMailNoise(GetParam().text), GetParam().cleaned);
}

// Three behaviours to keep apart. A header before the first empty line drops everything up to that
// line. A quoted line is dropped alone, so "Avant" and "Après" both stay. A reply introduction,
// forward header, original-message rule or signature start cuts the text there to its end. In the
// CR LF case, CR and LF each end a line, so the first empty line follows "From:" at once and the
// four breaks after "Subject: Demain" all remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripMailNoise,
    ::testing::Values(
        CleaningCase{"HeaderBlockDropped", "From: paul@exemple.fr\nSubject: Demain\n\nSalut Paul,\nà demain.",
                     u"Salut Paul,\nà demain."_s},
        // CR LF makes an empty line right after the first header line.
        CleaningCase{"HeaderBlockWithCrLfLosesOnlyTheFirstLine",
                     "From: paul@exemple.fr\r\nSubject: Demain\r\n\r\nSalut Paul,",
                     "Subject: Demain\n\n\n\nSalut Paul,"},
        CleaningCase{"DateHeaderAloneCounts", "Date: hier\nSalut\n\nLa suite", "La suite"},
        CleaningCase{"NoHeaderBeforeTheFirstEmptyLine", "Salut Marc,\nvoici le plan.\n\nÀ plus.",
                     u"Salut Marc,\nvoici le plan.\n\nÀ plus."_s},
        CleaningCase{"HeadersAreCaseSensitive", "date: hier\n\nLa suite", "date: hier\n\nLa suite"},
        CleaningCase{"OnlyTheFirstEmptyLineCounts", "Bonjour\n\nSubject: x\n\nSuite", "Bonjour\n\nSubject: x\n\nSuite"},
        CleaningCase{"WrappedReplyIntroduction",
                     u"Merci pour tout !\nLe 12 mars 2024 à 10:02, Paul Martin\n<paul@exemple.fr> a écrit :\n> Tu viens ?"_s,
                     "Merci pour tout !"},
        CleaningCase{"ReplyIntroductionOnOneLine", u"Oui.\nLe lun. 3 juin, Zoé a écrit :\nTu viens ?"_s, "Oui."},
        // Written with a decomposed "é", as some mail programs store it.
        CleaningCase{"DecomposedReplyIntroduction", u"Oui.\nLe 3 juin, Zoé a e\u0301crit :\nTu viens ?"_s, "Oui."},
        CleaningCase{"ALineStartingWithLeIsNoIntroduction", "Le chat dort.\nIl fait beau.",
                     "Le chat dort.\nIl fait beau."},
        CleaningCase{"EnglishIntroduction", "Sure.\nOn Mon, Jun 3, 2024 at 9:00 Bob\n<bob@example.com> wrote:\n> ok",
                     "Sure."},
        CleaningCase{"FrenchForwardHeader", "Voir plus bas.\nDe : Paul\nEnvoyé : lundi", "Voir plus bas."},
        CleaningCase{"FromInTheText", "Voir plus bas.\n  From: Paul", "Voir plus bas."},
        CleaningCase{"DeWithoutItsSpaceIsText", "De: Paul, pour info", "De: Paul, pour info"},
        CleaningCase{"QuotedLinesDropped", "Avant\n> cité\n  >> encore\nAprès", u"Avant\nAprès"_s},
        CleaningCase{"OriginalMessageFrench", "Vu.\n-----Message d'origine-----\nTexte", "Vu."},
        CleaningCase{"OriginalMessageEnglish", "Seen.\n-----Original Message-----\nText", "Seen."},
        CleaningCase{"SignatureDelimiterWithItsSpace", "Bises\n-- \nMarie", "Bises"},
        CleaningCase{"SignatureDelimiterBare", "Bises\n--\nMarie", "Bises"},
        CleaningCase{"SignatureDelimiterBetweenNoBreakSpaces", u"Bises\n\u00a0--\u00a0\nMarie"_s, "Bises"},
        CleaningCase{"ThreeHyphensAreText", "Liste\n---\nfin", "Liste\n---\nfin"},
        CleaningCase{"SentFromMyPhone", u"À tout de suite\nEnvoyé de mon iPhone"_s, u"À tout de suite"_s},
        CleaningCase{"BareWebAddress", "Cordialement\nwww.exemple.fr\nMarie", "Cordialement"},
        CleaningCase{"WebAddressInASentence", "www.exemple.fr est en ligne.\nMerci", "www.exemple.fr est en ligne.\nMerci"},
        CleaningCase{"TelephoneLine", "Marie\n+33 6 12 34 56 78\nParis", "Marie"},
        CleaningCase{"EightDigitsAreText", "Code\n12 34 56 78\nfin", "Code\n12 34 56 78\nfin"},
        CleaningCase{"TelephoneAfterAWord", "Marie\nTél +33 6 12 34 56 78", u"Marie\nTél +33 6 12 34 56 78"_s},
        CleaningCase{"MimeHeadersDropped",
                     "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\nBonjour\nMerci",
                     "Bonjour\nMerci"},
        CleaningCase{"TrimmedAtBothEndsLinesKeptAsWritten", u"\n\u2029  Bonjour\n  retrait\t\n\n\u00a0"_s,
                     "Bonjour\n  retrait"},
        CleaningCase{"EveryLineBreakSplits", u"un\u2028deux\u0085trois\u000bquatre\fcinq\rsix"_s,
                     "un\ndeux\ntrois\nquatre\ncinq\nsix"},
        CleaningCase{"EmptyText", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One line judged alone, without the text around it; `start` tells whether a signature would begin
// there.
struct SignatureCase {
    const char* name;
    QString line;
    bool start;
};

void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

class IsSignatureStart : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(IsSignatureStart, RecognisesTheFirstLineOfASignature)
{
    EXPECT_EQ(VoiceProfile::isSignatureStart(GetParam().line), GetParam().start);
}

// A telephone line needs at least nine digits and nothing but digits, spaces and the signs + ( ) -
// and dot: "123456789" passes, "12 34 56 78" has eight, and the line with a slash fails although
// it has twelve. A web address must stand alone on its line. The "Envoyé de mon" opening is
// case-sensitive but matches with a decomposed é.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsSignatureStart,
    ::testing::Values(SignatureCase{"Empty", "", false},
                      SignatureCase{"SentFromFrench", u"Envoyé de mon iPad"_s, true},
                      SignatureCase{"SentFromFrenchDecomposed", u"Envoye\u0301 de mon iPad"_s, true},
                      SignatureCase{"SentFromEnglish", "Sent from my phone", true},
                      SignatureCase{"SentFromLowerCase", u"envoyé de mon iPad"_s, false},
                      SignatureCase{"WebAddress", "www.exemple.fr", true},
                      SignatureCase{"WebAddressAndWords", "www.exemple.fr pour tout savoir", false},
                      SignatureCase{"ElevenDigits", "+33 6 12 34 56 78", true},
                      SignatureCase{"NineDigits", "123456789", true},
                      SignatureCase{"EightDigits", "12 34 56 78", false},
                      SignatureCase{"EveryAllowedSign", "(+33) 6-12.34.56.78", true},
                      SignatureCase{"AWordBefore", "Tel +33 6 12 34 56 78", false},
                      SignatureCase{"ASlash", "06 12 34 56 78 / 01", false},
                      // A numeric character, but not one of the allowed ones.
                      SignatureCase{"FullWidthDigit", u"+33 6 12 34 56 7\uff18"_s, false}),
    [](const auto& info) { return std::string(info.param.name); });

// std::nullopt stands for bytes in neither encoding, which is not the same answer as the empty
// string an empty file gives.
struct ReadCase {
    const char* name;
    QByteArray bytes;
    std::optional<QString> text;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds the parameter without a second testing::Test base, which TestWithParam
// would bring beside the one TempHome already has.
class ReadText : public test::TempHome, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadText, ReadsUtf8ThenWindows1252)
{
    const QString path = root() + "/message.txt";
    test::writeBytes(path, GetParam().bytes);
    EXPECT_EQ(VoiceProfile::readText(path), GetParam().text);
}

// One invalid sequence sends the whole file to Windows-1252, not just the bad bytes: "caf"
// followed by a lone 0xC3 reads as "cafÃ". A UTF-8 byte order mark is removed from the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadText,
    ::testing::Values(ReadCase{"Utf8", "caf\xc3\xa9 \xe2\x80\x94 ok", u"café — ok"_s},
                      ReadCase{"Utf8WithItsMark", "\xef\xbb\xbf" "caf\xc3\xa9", u"café"_s},
                      ReadCase{"Latin1", "caf\xe9 cr\xe8me \xab oui \xbb", u"café crème « oui »"_s},
                      // As a mail program on Windows writes them.
                      ReadCase{"Windows1252", "l\x92\x9c" "uvre co\xfbte 5 \x80\x85 \x93oui\x94",
                               u"l’œuvre coûte 5 €… “oui”"_s},
                      // Invalid UTF-8, and 0x81 is a byte Windows-1252 leaves unassigned.
                      ReadCase{"Neither", "caf\xe9 \x81", std::nullopt},
                      ReadCase{"TruncatedUtf8AtTheEnd", "caf\xc3", u"caf\u00c3"_s},
                      ReadCase{"Empty", "", u""_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VoiceProfileFile, AFolderOrAMissingFileReadsAsNothing)
{
    // Named like a text file, so that being a folder is what makes it unreadable.
    ASSERT_TRUE(QDir().mkpath(root() + "/dossier.txt"));
    EXPECT_EQ(VoiceProfile::readText(root() + "/dossier.txt"), std::nullopt);
    EXPECT_EQ(VoiceProfile::readText(root() + "/absent.txt"), std::nullopt);
}

} // namespace
} // namespace tarvane
