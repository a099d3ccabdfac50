/*
 * Checks the log file by writing entries, flushing, and reading the bytes back from the test's own
 * support folder. The flush must come between the write and the read, and threads are joined
 * before it. The tests cover the line format, the size at which the file starts over, the order of
 * entries from several threads, the local time stamp and a support folder that can't be made.
 */
#include "model/Log.h"

#include "TestHome.h"

#include <QRegularExpression>

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvane {
namespace {

using test::readBytes;
using test::writeBytes;

// Twelve characters of time and two spaces, 14 in all, as in "09:05:07.042  ". The anchor matches
// only the start of the text, so for a whole file just the first line is checked.
const QRegularExpression kStamp(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d  )"));

class LogTest : public test::TempHome {
protected:
    QString file() const { return supportDir() + QStringLiteral("/debug.log"); }

    // Splitting "a\nb\n" gives "a", "b" and an empty piece after the last line break. Only that
    // one piece is dropped, so blank lines inside the file still count; empty input gives an empty
    // list.
    static QStringList lines(const QByteArray& bytes)
    {
        QStringList all = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        if (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }
    // The lines without their time stamps, checking that each has one.
    static QStringList messages(const QByteArray& bytes)
    {
        QStringList out;
        for (const QString& line : lines(bytes)) {
            EXPECT_TRUE(kStamp.match(line).hasMatch()) << line.toStdString();
            // Skips the 12 characters of time and the two spaces. A message with a line break
            // can't be read through this helper, since its second line has no stamp.
            out.append(line.mid(14));
        }
        return out;
    }
};

TEST_F(LogTest, TheFirstEntryCreatesTheFileWithThatLineAlone)
{
    Log::write(QStringLiteral("démarrage — Tarvane"));
    Log::flush();
    const QByteArray bytes = readBytes(file());
    EXPECT_TRUE(bytes.endsWith("  démarrage — Tarvane\n")) << bytes.toStdString();
    // Sizes are in bytes: é takes two and the dash three, so the message with its line break is 23
    // bytes and the file 37. Together with the ending checked above, this leaves no room for a
    // second entry.
    EXPECT_EQ(bytes.size(), 14 + QByteArray("démarrage — Tarvane\n").size());
    EXPECT_TRUE(kStamp.match(QString::fromUtf8(bytes)).hasMatch());
}

TEST_F(LogTest, LinesHoldTheStampTwoSpacesAndTheMessage)
{
    struct Case {
        const char* message;
        const char* tail;  // what follows the stamp
    };
    // An empty message still produces a line, and a line break inside a message goes out as it is,
    // without a second stamp.
    const Case cases[] = {
        {"", "  \n"},
        {"claude : fin (code 0, 734 caractères reçus)", "  claude : fin (code 0, 734 caractères reçus)\n"},
        {"ligne un\nligne deux", "  ligne un\nligne deux\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts without a file, so the bytes read back are its own entry alone.
        QFile::remove(file());
        Log::write(QString::fromUtf8(c.message));
        Log::flush();
        const QByteArray bytes = readBytes(file());
        EXPECT_EQ(bytes.mid(12), QByteArray(c.tail));
        EXPECT_TRUE(kStamp.match(QString::fromUtf8(bytes)).hasMatch());
    }
}

TEST_F(LogTest, StartsOverOnlyWhenTheFileIsLargerThan200000Bytes)
{
    struct Case {
        qsizetype size;
        bool startsOver;
    };
    // The limit applies to the size before the new entry: a file of exactly 200,000 bytes is kept,
    // though the entry takes it beyond that.
    const Case cases[] = {{199'999, false}, {200'000, false}, {200'001, true}, {1'000'000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The final line break is part of the count, so the file has exactly c.size bytes and the
        // new entry starts on its own line.
        const QByteArray before = QByteArray(c.size - 1, 'x') + '\n';
        writeBytes(file(), before);
        Log::write(QStringLiteral("suivante"));
        Log::flush();
        const QByteArray after = readBytes(file());
        // 14 for the stamp and spaces, 9 for "suivante" and its line break.
        const QByteArray line = after.right(14 + 9);
        EXPECT_TRUE(line.endsWith("  suivante\n"));
        if (c.startsOver) {
            EXPECT_EQ(after, line);
        } else {
            EXPECT_EQ(after.size(), c.size + line.size());
            EXPECT_TRUE(after.startsWith(before));
        }
    }
}

TEST_F(LogTest, KeepsTheOrderInWhichEntriesReachedIt)
{
    constexpr int kThreads = 8;
    // 3,200 short lines stay far below the size at which the log starts over, which would lose the
    // first ones.
    constexpr int kEach = 400;
    std::mutex turn;
    int next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // The lock covers both taking the number and writing it. Otherwise a thread could
                // take 5 and write it after another had written 6, and the file order would prove
                // nothing.
                std::lock_guard lock(turn);
                Log::write(QString::number(next++));
            }
        });
    for (auto& thread : threads)
        thread.join();
    Log::flush();

    const QStringList got = messages(readBytes(file()));
    ASSERT_EQ(got.size(), kThreads * kEach);
    for (int i = 0; i < got.size(); ++i)
        ASSERT_EQ(got.at(i), QString::number(i)) << "line " << i;
}

TEST_F(LogTest, EntriesFromFreeRunningThreadsStayWholeAndInEachThreadsOrder)
{
    // About 130 kB in all, below the size at which the log starts over.
    constexpr int kThreads = 6;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                Log::write(QStringLiteral("fil %1 entrée %2 %3").arg(t).arg(i).arg(QString(40, QLatin1Char('.'))));
        });
    for (auto& thread : threads)
        thread.join();
    Log::flush();

    // For each thread, the number its next entry must have.
    std::vector<int> seen(kThreads, 0);
    // The pattern spans the whole message, so a cut or mixed line fails. It reads one digit for
    // the thread, which limits kThreads to ten.
    const QRegularExpression entry(QStringLiteral(R"(^fil (\d) entrée (\d+) \.{40}$)"));
    const QStringList got = messages(readBytes(file()));
    ASSERT_EQ(got.size(), kThreads * kEach);
    for (const QString& message : got) {
        const auto match = entry.match(message);
        ASSERT_TRUE(match.hasMatch()) << message.toStdString();
        const int t = match.captured(1).toInt();
        // Threads may interleave freely, but within one thread the numbers must run 0, 1, 2
        // without a gap or a repeat.
        ASSERT_EQ(match.captured(2).toInt(), seen[t]++) << "thread " << t;
    }
}

TEST_F(LogTest, StampsTheLocalTimeOfTheCall)
{
    // Five and a half hours east of UTC, so that neither UTC nor a whole-hour
    // offset can pass.
    const QByteArray oldTz = qgetenv("TZ");
    // POSIX reverses the sign: -05:30 means five and a half hours ahead of UTC.
    qputenv("TZ", "TEST-05:30");
    tzset();
    const auto before = std::chrono::system_clock::now();
    Log::write(QStringLiteral("heure"));
    const auto after = std::chrono::system_clock::now();
    // The zone is put back only after the flush, so the entry is finished while the test zone is
    // in force.
    Log::flush();
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();

    const QString line = QString::fromUtf8(readBytes(file()));
    const QTime stamp = QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz"));
    ASSERT_TRUE(stamp.isValid()) << line.toStdString();
    const auto msOfDay = [](std::chrono::system_clock::time_point t) {
        using namespace std::chrono;
        // The offset is added by hand, independently of the zone functions. For example, 20:00 UTC
        // becomes 25:30, and the remainder by the day's length gives 01:30.
        const auto local = duration_cast<milliseconds>(t.time_since_epoch()) + hours(5) + minutes(30);
        return static_cast<int>(local.count() % (24 * 3600 * 1000));
    };
    const int at = stamp.msecsSinceStartOfDay();
    const int from = msOfDay(before), to = msOfDay(after);
    if (from <= to)
        EXPECT_TRUE(at >= from && at <= to) << line.toStdString();
    else  // the call straddled local midnight
        EXPECT_TRUE(at >= from || at <= to) << line.toStdString();
}

TEST_F(LogTest, WithoutASupportFolderEntriesAreDroppedQuietly)
{
    // A plain file stands where the data folder should be, so no folder can be created beneath it.
    const QString plain = root() + QStringLiteral("/plain-file");
    writeBytes(plain, "not a folder");
    qputenv("XDG_DATA_HOME", QFile::encodeName(plain));
    Log::write(QStringLiteral("perdue"));
    Log::flush();
    EXPECT_EQ(readBytes(plain), "not a folder");

    // Logging carries on once the folder can be made.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    Log::write(QStringLiteral("gardée"));
    Log::flush();
    // Only the second entry is there: the first was dropped, not held back and written later.
    EXPECT_EQ(messages(readBytes(file())), QStringList{"gardée"});
}

} // namespace
} // namespace tarvane
