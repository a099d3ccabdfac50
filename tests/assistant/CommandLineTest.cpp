/*
 * Checks the static helpers of ClaudeRunner without starting a child: the argument list, the
 * child's environment, the candidate paths and the choice of a binary. Expected lists are spelled
 * out in full, so a change of order, spelling or item count shows up here. LocateTest passes its
 * own setting and candidates from a temporary folder, while LocateSettingTest goes through the
 * stored setting and the fixture's home folder.
 */
#include "RunnerTestSupport.h"

#include "assistant/ClaudeRunner.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tarvane {
namespace {

// The 17 items that begin every command line expected here; the tests append only the tool
// options. The file sits at index 10 and the model at index 12, positions that other tests read
// back.
QStringList commonArguments(const QString& systemPromptFile, const QString& model)
{
    return {"-p", "--safe-mode", "--no-session-persistence", "--disable-slash-commands", "--setting-sources", "",
            "--strict-mcp-config", "--mcp-config", R"({"mcpServers":{}})", "--system-prompt-file", systemPromptFile,
            "--model", model, "--output-format", "stream-json", "--verbose", "--include-partial-messages"};
}

TEST(ArgumentsTest, WithoutToolsEndsWithAnEmptyToolList)
{
    const QStringList arguments = ClaudeRunner::arguments("/w/prompt.txt", "claude-sonnet-5", {});
    const QStringList expected = commonArguments("/w/prompt.txt", "claude-sonnet-5") + QStringList{"--tools", ""};
    EXPECT_EQ(arguments, expected);
    // 17 common items plus "--tools" and its empty value, which must stay in the list as an item
    // of its own.
    EXPECT_EQ(arguments.size(), 19);
    // Counts the characters of the raw literal, so that a stray quote or space in it would be
    // noticed.
    EXPECT_EQ(QString(R"({"mcpServers":{}})").size(), 17);
}

TEST(ArgumentsTest, WebToolsAreListedWithoutFetchingAndReadIsApprovedInTheWorkingFolderOnly)
{
    const QStringList arguments = ClaudeRunner::arguments("/w/p", "claude-opus-5", ClaudeRunner::webTools());
    // The two options take different separators: a comma between the tools listed, a space between
    // the approved ones. Read carries a path pattern there, so 17 + 4 gives 21 items.
    const QStringList expected = commonArguments("/w/p", "claude-opus-5")
        + QStringList{"--tools", "WebSearch,Read", "--allowed-tools", "WebSearch Read(./**)"};
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(arguments.size(), 21);
    EXPECT_EQ(ClaudeRunner::webTools(), (QStringList{"WebSearch", "Read"}));
}

TEST(ArgumentsTest, PromptFileAndModelStayOneItemEachUnchanged)
{
    // Spaces, quotes, a semicolon and a command substitution would each matter to a shell; the
    // list has to carry them untouched as a single item.
    const QString prompt = u"/home/u/dossier « deux » ; $(rm -rf ~) `x` 'y' \"z\"/prompt.txt"_qs;
    const QString model = "claude model; echo";
    const QStringList arguments = ClaudeRunner::arguments(prompt, model, {});
    EXPECT_EQ(arguments.at(10), prompt);
    EXPECT_EQ(arguments.at(12), model);
    EXPECT_EQ(arguments.size(), 19);
}

struct PathCase {
    const char* name;
    // No value leaves PATH unset and "" sets it to nothing; both are expected to end in
    // /usr/bin:/bin.
    std::optional<QString> inherited;
    QString expected;
};

// GoogleTest finds this overload by its argument's type and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const PathCase& pathCase, std::ostream* out) { *out << pathCase.name; }

class EnvironmentTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(EnvironmentTest, PutsTheInstallFoldersInFrontOfPath)
{
    QProcessEnvironment own;
    own.insert("LANG", "fr_FR.UTF-8");
    own.insert("ANTHROPIC_API_KEY", "k");
    if (GetParam().inherited)
        own.insert("PATH", *GetParam().inherited);
    const QProcessEnvironment environment = ClaudeRunner::environment(own, "/home/u");
    EXPECT_EQ(environment.value("PATH"), GetParam().expected);
    EXPECT_EQ(environment.value("LANG"), "fr_FR.UTF-8");
    EXPECT_EQ(environment.value("ANTHROPIC_API_KEY"), "k");
    // Only PATH may be added. Without an inherited one, 2 keys become 3; with one, even an empty
    // one, 3 stay 3.
    EXPECT_EQ(environment.keys().size(), own.keys().size() + (GetParam().inherited ? 0 : 1));
}

// The four install folders come first even if PATH already lists one: /usr/local/bin then appears
// twice, and the inherited part keeps its own order.
INSTANTIATE_TEST_SUITE_P(
    Paths, EnvironmentTest,
    ::testing::Values(
        PathCase{"inherited", "/usr/bin:/bin:/usr/sbin",
                 "/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/home/u/.claude/local:/usr/bin:/bin:/usr/sbin"},
        PathCase{"alreadyListedLater", "/usr/local/bin:/usr/bin",
                 "/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/home/u/.claude/local:/usr/local/bin:/usr/bin"},
        PathCase{"absent", std::nullopt,
                 "/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/home/u/.claude/local:/usr/bin:/bin"},
        PathCase{"empty", "", "/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/home/u/.claude/local:/usr/bin:/bin"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CandidatesTest, AreTheUsualLocationsInOrder)
{
    EXPECT_EQ(ClaudeRunner::candidateLocations("/home/u"),
              (QStringList{"/opt/homebrew/bin/claude", "/usr/local/bin/claude", "/home/u/.local/bin/claude",
                           "/home/u/.claude/local/claude", "/usr/bin/claude"}));
}

// Files of a temporary folder: "exe" and "exe2" executable, "plain" not,
// "folder" a directory with the executable bit.
class LocateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        make("exe", true);
        make("exe2", true);
        make("plain", false);
        // A directory can carry the executable bit, so a check of that bit alone would accept this
        // one as a program.
        QDir(dir_.path()).mkdir("folder");
    }
    QString path(const char* name) const { return dir_.path() + "/" + name; }

private:
    void make(const char* name, bool executable)
    {
        QFile file(path(name));
        // A failure here returns from make() only; SetUp() goes on, but GoogleTest then skips the
        // test's body.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       : QFile::ReadOwner | QFile::WriteOwner);
    }
    QTemporaryDir dir_;
};

TEST_F(LocateTest, TheSettingComesFirstThenTheCandidatesInOrder)
{
    // The first three cannot be used, and exe2 stands before exe. Getting exe therefore shows that
    // the setting won, and getting exe2 that the list was searched in order.
    const QStringList candidates{path("missing"), path("plain"), path("folder"), path("exe2"), path("exe")};
    EXPECT_EQ(ClaudeRunner::locateBinary(path("exe"), candidates), path("exe"));
    EXPECT_EQ(ClaudeRunner::locateBinary("", candidates), path("exe2"));
    EXPECT_EQ(ClaudeRunner::locateBinary(path("missing"), candidates), path("exe2"));
    EXPECT_EQ(ClaudeRunner::locateBinary(path("plain"), candidates), path("exe2"));
    EXPECT_EQ(ClaudeRunner::locateBinary(path("folder"), candidates), path("exe2"));
    EXPECT_EQ(ClaudeRunner::locateBinary(path("missing"), {path("plain"), path("folder")}), std::nullopt);
}

class LocateSettingTest : public test::RunnerFixture {};

TEST_F(LocateSettingTest, ReadsTheSettingAndTheHomeFolder)
{
    const QString inHome = home() + "/.local/bin/claude";
    QDir().mkpath(home() + "/.local/bin");
    QFile file(inHome);
    // An empty file is enough, since it is only located and not run.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    file.close();
    if (QFileInfo("/usr/local/bin/claude").isExecutable() || QFileInfo("/opt/homebrew/bin/claude").isExecutable())
        GTEST_SKIP() << "a claude installed system-wide comes before the home folder";

    // The setting names nothing that exists, so the search moves on to the home folder. The second
    // change below must take effect at the next call, without a new object.
    setClaudePath(root() + "/nowhere/claude");
    EXPECT_EQ(ClaudeRunner::locateBinary(), inHome);
    setClaudePath(CLAUDE_STANDIN);
    EXPECT_EQ(ClaudeRunner::locateBinary(), QString(CLAUDE_STANDIN));
}

} // namespace
} // namespace tarvane
