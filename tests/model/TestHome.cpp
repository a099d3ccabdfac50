/*
 * Redirects HOME and the XDG folders to temporary directories at two levels: once for the whole
 * process before the tests, then again for each test that uses the fixture. The helpers below read
 * and write raw bytes, so tests can compare files exactly.
 */
#include "TestHome.h"

#include "model/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvane::test {

namespace {

// Before any test runs, the whole process gets a throw-away home as well.
class ProcessHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        qputenv("HOME", QFile::encodeName(dir_.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config")));
    }

private:
    QTemporaryDir dir_;
};

// Initialised before main runs, which is early enough to register. GoogleTest takes ownership of
// the environment and deletes it.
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

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same result as an empty one.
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

} // namespace tarvane::test
