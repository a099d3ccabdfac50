#include "AnalysisRig.h"

#include "WidgetApplication.h"
#include "settings/VoiceProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

namespace tarvane::test {

namespace {
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::WidgetApplication);
}

void AnalysisRig::SetUp()
{
    RunnerFixture::SetUp();
    SettingsWindowController::Dialogs dialogs;
    dialogs.chooseWritings = [this](QWidget*) {
        ++chooserShown;
        return chosen;
    };
    dialogs.warn = [this](QWidget*, const QString& title, const QString& text) { warnings.emplace_back(title, text); };
    controller = std::make_unique<SettingsWindowController>(sim.desktop(), nullptr, [] {}, [](bool) {}, dialogs);
}

void AnalysisRig::TearDown()
{
    controller.reset();
    RunnerFixture::TearDown();
}

QString AnalysisRig::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = root() + QStringLiteral("/writings/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QString AnalysisRig::messageOfCorpusLength(const QString& name, qsizetype length)
{
    // The piece's heading takes 18 characters.
    QString text;
    while (text.size() < length - 18)
        text += QStringLiteral("Je t'écris vite. ");
    text.truncate(length - 18);
    if (text.endsWith(u' '))
        text[text.size() - 1] = u'!';
    return writeFile(name, text.toUtf8());
}

void AnalysisRig::analyze(const QStringList& locations)
{
    chosen = locations;
    controller->analyzeWritings();
    EXPECT_TRUE(spinUntil([this] { return status() != QStringLiteral("Lecture des écrits…"); }, 30000));
}

bool AnalysisRig::waitUntilIdle(int timeoutMs)
{
    const bool idle = spinUntil([this] { return buttonEnabled(); }, timeoutMs);
    spinFor(150);
    return idle;
}

QString AnalysisRig::profile() const
{
    QFile file(VoiceProfile::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString AnalysisRig::status() const
{
    return controller->analyzeStatus()->text();
}

} // namespace tarvane::test
