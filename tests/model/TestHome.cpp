/*
 * Gives the tests throw-away folders and the means to look into them. The process gets a temporary
 * home before any test runs, and each TempHome test then points the XDG variables at folders of
 * its own. The log is flushed before it is read and when a test ends. The other helpers read and
 * write whole files, watch whether a FIFO gets opened, and run work without root's override of
 * file permissions.
 */
#include "TestHome.h"

#include "model/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvane::test {

namespace {

// Before any test runs, the whole process gets a throw-away home as well.
class ProcessHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // HOME is set only here; TempHome::SetUp() replaces just the two XDG variables.
        qputenv("HOME", QFile::encodeName(dir_.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config")));
    }

private:
    QTemporaryDir dir_;
};

// Registers during static initialisation, ahead of the test run. Googletest owns the object and
// deletes it.
[[maybe_unused]] const auto* const processHome = ::testing::AddGlobalTestEnvironment(new ProcessHome);

} // namespace

void TempHome::SetUp()
{
    ASSERT_TRUE(root_.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
}

void TempHome::TearDown()
{
    // No line may land in the next test's folder.
    Log::flush();
}

QStringList TempHome::logMessages() const
{
    Log::flush();
    QStringList messages;
    const QString text = QString::fromUtf8(readBytes(supportDir() + QStringLiteral("/debug.log")));
    // Keeps all that follows the first double space: "a  b  c" gives "b  c".
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        messages << line.section(QStringLiteral("  "), 1);
    return messages;
}

QByteArray readBytes(const QString& path)
{
    // A file that cannot be opened and an empty one both give an empty result.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

FifoWatch::FifoWatch(const QString& path) : path_(QFile::encodeName(path))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The FIFO must exist before the thread starts, as watch() opens it without creating it.
    made_ = ::mkfifo(path_.constData(), 0600) == 0;
    EXPECT_TRUE(made_) << path.toStdString();
    thread_ = std::thread([this] { watch(); });
}

FifoWatch::~FifoWatch()
{
    // Ends the loop in watch(); without it join() would wait forever.
    done_ = true;
    thread_.join();
}

void FifoWatch::watch()
{
    while (!done_) {
        // Succeeds only while a reader has the FIFO open.
        const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            opened_ = true;
            const QByteArray text(200, 'z');
            // Data followed by the close lets a waiting reader reach the end of the file.
            [[maybe_unused]] const auto written = ::write(fd, text.constData(), text.size());
            ::close(fd);
        }
        ::usleep(1000);
    }
}

void withoutPermissionOverride(const std::function<void()>& work)
{
    std::thread([&] {
        // Capabilities belong to the thread that sets them.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        // Reads the current sets first, so that only the three bits below are cleared. If either
        // call fails, the work is not run.
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
        for (const int bit : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[bit / 32].effective &= ~(1u << (bit % 32));
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
        work();
    }).join();
}

} // namespace tarvane::test
