// Gathering the corpus from the user's files and folders.
#include "TestHome.h"

#include "settings/VoiceProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

// Writes real files into a temporary home and compares the whole string that
// VoiceProfile::gatherCorpus returns for them. An accepted text is expected trimmed under kHeader,
// newest file first, so the helpers stamp modification times instead of relying on the order of
// writing. The tests go from which files count (length, extension, encoding, size) to where
// gathering stops at its limit. FIFOs and the log show what was opened or looked at, which the
// returned text alone cannot tell.
const QString kHeader = u"\n\n--- message ---\n"_s;

// Counts characters as a reader sees them. Starting from 0, toNextBoundary gives the end of each
// cluster and -1 after the last, so an empty text gives 0, and "e" followed by U+0301, two code
// units, gives 1.
qsizetype clusters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

class Corpus : public test::TempHome {
protected:
    // A file `age` seconds old under the test's folder.
    QString file(const QString& name, const QByteArray& bytes, int age = 0)
    {
        const QString path = root() + u'/' + name;
        test::writeBytes(path, bytes);
        // Stamped after the write, which would itself set the time to now.
        setAge(path, age);
        return path;
    }
    QString file(const QString& name, const QString& text, int age = 0) { return file(name, text.toUtf8(), age); }

    // Ages count back from one fixed instant, so a larger age is an older file and equal ages give
    // identical stamps, nanoseconds included. The fatal assertion needs a void function, and it
    // ends setAge, not the calling test.
    static void setAge(const QString& path, int age)
    {
        const timespec when{1'700'000'000 - age, 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
    }

    QString gather(const QStringList& locations, qsizetype limit = 120000)
    {
        return VoiceProfile::gatherCorpus(locations, limit);
    }
};

// Repeats the word and cuts at exactly `length`, which may leave a space at the end: "alpha " ten
// times is 60 characters, 59 once trimmed. The expected texts are trimmed for that reason.
QString sentence(const QString& word, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += word + u' ';
    text.truncate(length);
    return text;
}

TEST_F(Corpus, FortyCharactersAreTooFewFortyOneAreEnough)
{
    const struct {
        const char* name;
        QString text;
        bool taken;
    } cases[] = {
        {"40 letters", QString(40, u'a'), false},
        {"41 letters", QString(41, u'a'), true},
        // Counted as the reader sees them: one "é" of two code points each.
        {"40 decomposed", QString(u"e\u0301"_s).repeated(40), false},
        {"41 decomposed", QString(u"e\u0301"_s).repeated(41), true},
        {"41 with spaces around", u"  \n"_s + QString(41, u'b') + u"\n\n "_s, true},
    };
    for (const auto& c : cases) {
        // The same path is rewritten for each case. The 40 decomposed letters are 80 code units,
        // so a count of units would take them.
        const QString path = file(u"message.txt"_s, c.text);
        EXPECT_EQ(gather({path}), c.taken ? kHeader + c.text.trimmed() : QString()) << c.name;
    }
}

TEST_F(Corpus, NewestFirstEachCleanedUnderItsHeader)
{
    const QString old = file("ancien.txt", u"From: a@b.fr\n\nJe t'écris depuis le train, il est en retard.\n-- \nZoé"_s, 300);
    const QString recent = file("recent.md", u"Merci pour hier soir, on remet ça la semaine prochaine ?"_s, 10);
    // Chosen oldest first, returned newest first: the file 10 seconds old comes before the one of
    // 300. The older one also loses its From block and everything from the signature delimiter on.
    EXPECT_EQ(gather({old, recent}), kHeader + u"Merci pour hier soir, on remet ça la semaine prochaine ?"_s + kHeader
                                       + u"Je t'écris depuis le train, il est en retard."_s);
}

TEST_F(Corpus, EqualDatesKeepTheOrderOfTheChoice)
{
    const QString a = file("a.txt", sentence("alpha", 60), 50);
    const QString b = file("b.txt", sentence("bravo", 60), 50);
    const QString c = file("c.txt", sentence("charlie", 60), 50);
    // The choice b, c, a is neither alphabetical nor the order of creation, so it comes back
    // unchanged only if files of equal date are not reordered.
    EXPECT_EQ(gather({b, c, a}), kHeader + sentence("bravo", 60).trimmed() + kHeader
                                     + sentence("charlie", 60).trimmed() + kHeader + sentence("alpha", 60).trimmed());
}

TEST_F(Corpus, ExtensionsAreComparedLowerCased)
{
    const QString folder = root() + "/messages";
    const struct {
        const char* name;
        bool taken;
    } cases[] = {{"un.TXT", true},    {"deux.Md", true},   {"trois.eml", true},   {"quatre.EMLX", true},
                 {"cinq.text", true}, {"six.markdown", true}, {"sept.rtf", false}, {"huit.html", false},
                 {"neuf.pdf", false}, {"dix", false},      {"onze.txt.bak", false}};
    QString expected;
    int age = 0;
    for (const auto& c : cases) {
        const QString text = sentence(QString::fromLatin1(c.name), 50);
        // Each file is a second older than the one before, so newest first is the order of the
        // table and `expected` can grow in the same loop. At 50 characters, none is refused for
        // its length.
        file(u"messages/"_s + QString::fromLatin1(c.name), text, ++age);
        if (c.taken)
            expected += kHeader + text.trimmed();
    }
    EXPECT_EQ(gather({folder}), expected);
}

TEST_F(Corpus, FoldersAreWalkedWholeHiddenEntriesIncluded)
{
    file("boite/2024/janvier/a.eml", sentence("janvier", 50), 3);
    file("boite/.archives/b.txt", sentence("archives", 50), 2);
    file("boite/.cache.txt", sentence("cache", 50), 1);
    // A folder named like a text file is a candidate that cannot be read.
    ASSERT_TRUE(QDir().mkpath(root() + "/boite/notes.txt"));
    // The absent folder adds nothing and does not stop the other from being walked.
    const QString corpus = gather({root() + "/boite", root() + "/absent"});
    EXPECT_EQ(corpus, kHeader + sentence("cache", 50).trimmed() + kHeader + sentence("archives", 50).trimmed()
                          + kHeader + sentence("janvier", 50).trimmed());
}

TEST_F(Corpus, Latin1AndWindows1252FilesAreReadAndFilesInNoEncodingSkipped)
{
    const QString latin1 = file("latin1.txt", QByteArray("Voil\xe0 le caf\xe9 cr\xe8me que tu voulais, \xe0 bient\xf4t."), 2);
    // The literals are split because a hex escape swallows the hex digits after it, such as the
    // "a" of "ai". 0x80, 0x85, 0x92 and 0x9C are printable in Windows-1252 but control codes in
    // Latin-1.
    const QString windows = file("outlook.eml", QByteArray("Subject: devis\n\nJ\x92" "ai re\xe7u ton \x9c"
                                                           "uvre : 120 \x80, c\x92" "est parfait\x85"), 1);
    // A hundred bytes, so length is not what refuses it: 0x80 cannot begin a UTF-8 character, and
    // Windows-1252 assigns nothing to 0x81.
    const QString neither = file("binaire.txt", QByteArray("\x80\x81\x82\xff ").repeated(20), 0);
    EXPECT_EQ(gather({latin1, windows, neither}), kHeader + u"J’ai reçu ton œuvre : 120 €, c’est parfait…"_s + kHeader
                                                      + u"Voilà le café crème que tu voulais, à bientôt."_s);
}

TEST_F(Corpus, FilesWhoseNamesAreNotUtf8AreTaken)
{
    // Names from an old Latin-1 system, or plain bytes.
    const QString folder = root() + "/boite";
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QByteArray name;
        QString text;
    } cases[] = {
        {"caf\xe9.txt", sentence("latin", 50)},
        {"\xff\xfe-re\xe7u.eml", sentence("octets", 50)},
    };
    QString expected;
    int age = 0;
    for (const auto& c : cases) {
        // Joined as bytes and opened with ::open, because a name that is not valid UTF-8 may not
        // survive a passage through QString.
        const QByteArray path = QFile::encodeName(folder) + '/' + c.name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray bytes = c.text.toUtf8();
        ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
        ::close(fd);
        const timespec when{1'700'000'000 - ++age, 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        expected += kHeader + c.text.trimmed();
    }
    EXPECT_EQ(gather({folder}), expected);
}

TEST_F(Corpus, FilesFarLargerThanAMessageAreSkippedWithALine)
{
    // Eight messages, and a sparse file of 10 GB among them: no disk, and
    // no memory unless it is read.
    QString expected;
    for (int i = 0; i < 8; ++i) {
        const QString text = sentence(u"message%1"_s.arg(i), 60);
        file(u"boite/%1.eml"_s.arg(i), text, 10 + i);
        expected += kHeader + text.trimmed();
    }
    const QString big = root() + "/boite/big.txt";
    test::writeBytes(big, "Un tr\xc3\xa8s long journal.");
    // Extends the file without writing, which leaves a hole. The age is set afterwards, since a
    // change of size also changes the modification time.
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), 10'000'000'000), 0);
    setAge(big, 1);

    EXPECT_EQ(gather({root() + "/boite"}), expected);
    // The size is told in whole units of 1,048,576 bytes: 10,000,000,000 divided by that is
    // 9536.7, written 9536.
    EXPECT_EQ(logMessages(), QStringList{u"écrits : "_s + big + u" ignoré, 9536 Mo : bien plus qu'un message"_s});
}

TEST_F(Corpus, NothingAcceptedGivesAnEmptyCorpus)
{
    EXPECT_EQ(gather({}), QString());
    // Long enough at 800 characters and chosen directly, not found in a folder: its extension
    // alone refuses it.
    EXPECT_EQ(gather({file("rapport.pdf", sentence("pdf", 800))}), QString());
    EXPECT_EQ(gather({file("court.txt", QByteArray("Ok."))}), QString());
}

TEST_F(Corpus, TheLimitCutsTheCorpusAndStopsTheReading)
{
    // Clusters of two code points each around the cut.
    const QString first = QString(100000, u'a');
    // A thumb and its skin tone are two code points, four UTF-16 units and one cluster, so this
    // text has 400,000 units for 100,000 clusters.
    const QString second = u"👍🏽"_s.repeated(100000);
    file("dossier/premier.txt", first, 1);
    file("dossier/second.txt", second, 2);
    // A FIFO tells whether it was opened; it would be refused, with a line,
    // had the reading gone that far.
    const QString third = root() + "/dossier/troisieme.txt";
    QString corpus;
    bool thirdRead = false;
    {
        test::FifoWatch watch(third);
        setAge(third, 3);
        corpus = gather({root() + "/dossier"});
        // Asked while the watch still exists, since it ends with this block.
        thirdRead = watch.wasOpened();
    }
    EXPECT_FALSE(thirdRead) << "the file beyond the limit was opened";
    EXPECT_EQ(logMessages(), QStringList()) << "the file beyond the limit was looked at";
    EXPECT_EQ(clusters(corpus), 120000);
    // The headers count towards the limit: 120000 - 2 × 18 - 100000 leaves 19964 clusters for the
    // second text.
    const qsizetype rest = 120000 - 2 * kHeader.size() - first.size();
    EXPECT_EQ(corpus, kHeader + first + kHeader + u"👍🏽"_s.repeated(rest));
}

TEST_F(Corpus, ALimitReachedExactlyReadsNoFurther)
{
    // 82 letters and the 18 characters of the header make exactly the 100 allowed below, so
    // nothing is left for the FIFO.
    const QString text = QString(82, u'x');
    file("a.txt", text, 1);
    const QString fifo = root() + "/b.txt";
    test::FifoWatch watch(fifo);
    setAge(fifo, 2);
    EXPECT_EQ(gather({root() + "/a.txt", fifo}, 100), kHeader + text);
    EXPECT_FALSE(watch.wasOpened());
    EXPECT_EQ(logMessages(), QStringList());
}

} // namespace
} // namespace tarvane
