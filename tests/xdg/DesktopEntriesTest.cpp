/*
 * Checks how a running program is matched to a desktop entry and which of the entry's names comes
 * back. A test writes small .desktop files into two temporary data folders and compares what
 * nameOf gives with the expected name, or with nullopt when no entry may answer. The folders are
 * new for each test, so no entry carries over. The last test changes a folder between two lookups
 * on one index.
 */
#include "platform/xdg/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives; otherwise a failed comparison would not show readable text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarvane {
namespace {

// Two data folders, the user's first, each with its applications/ folder.
class DesktopEntriesTest : public ::testing::Test {
protected:
    void write(const QString& dir, const QString& file, const QByteArray& contents)
    {
        const QString path = dir + QStringLiteral("/applications/") + file;
        // Creates the sub-folder of a name such as kde4/editor.desktop too; opening a file for
        // writing does not create its folders.
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        // A failure leaves only this helper; the calling test goes on without the file.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents);
    }

    DesktopEntries entries(const QStringList& languages = {QStringLiteral("fr")})
    {
        return DesktopEntries({user.path(), system.path()}, languages);
    }

    QTemporaryDir user;
    QTemporaryDir system;
};

// The only translated name is German, so a French user gets the plain Name. Reading the action
// group as part of the entry would give New Document instead.
const QByteArray kWriter = R"(# a comment
[Desktop Entry]
Version=1.0
Type=Application
Name=LibreOffice Writer
Name[de]=LibreOffice Writer (de)
Exec=libreoffice --writer %U
StartupWMClass=libreoffice-writer

[Desktop Action NewDocument]
Name=New Document
Exec=libreoffice --writer
)";

const QByteArray kMousepad = R"([Desktop Entry]
Type=Application
Name=Mousepad
Name[fr]=Mousepad (fr)
Exec=mousepad %F
)";

// To get chromium out of this Exec, env and the GDK_BACKEND=x11 assignment are skipped and the
// folder is dropped.
const QByteArray kChromium = R"([Desktop Entry]
Type=Application
Name=Chromium Web Browser
Name[fr]=Navigateur Web Chromium
Name[fr_CA]=Chromium (Canada)
Exec=env GDK_BACKEND=x11 /usr/bin/chromium %U
)";

TEST_F(DesktopEntriesTest, ARunningProgramIsNamedAsTheMenusNameIt)
{
    write(system.path(), QStringLiteral("libreoffice-writer.desktop"), kWriter);
    write(system.path(), QStringLiteral("org.xfce.mousepad.desktop"), kMousepad);
    write(system.path(), QStringLiteral("chromium.desktop"), kChromium);
    // The quotes keep the path whole; a cut at the first space would end it at /opt/My.
    // NoDisplay=true keeps an entry out of menus, but it may still name a program when no visible
    // entry matches.
    write(system.path(), QStringLiteral("helper.desktop"),
          "[Desktop Entry]\nType=Application\nName=Helper\nExec=\"/opt/My Tools/helper\" --x\nNoDisplay=true\n");
    write(system.path(), QStringLiteral("link.desktop"), "[Desktop Entry]\nType=Link\nName=A link\nURL=x\n");
    write(system.path(), QStringLiteral("kde4/editor.desktop"),
          "[Desktop Entry]\nType=Application\nName=Old Editor\nExec=kde4-editor\n");
    struct Case {
        const char* name;
        ProgramIdentity program;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"by the window class the entry names", {QStringLiteral("libreoffice"), QStringLiteral("libreoffice-writer"),
                                                 QStringLiteral("soffice.bin"), QStringLiteral("soffice.bin")},
         QStringLiteral("LibreOffice Writer")},
        {"by a reverse-DNS id ending with the class, in French",
         {QStringLiteral("mousepad"), QStringLiteral("Mousepad"), QStringLiteral("mousepad"), QStringLiteral("mousepad")},
         QStringLiteral("Mousepad (fr)")},
        {"by the program, past env", {QString(), QString(), QStringLiteral("chromium"), QStringLiteral("chromium")},
         QStringLiteral("Navigateur Web Chromium")},
        {"by a quoted program path, hidden from menus", {{}, {}, QStringLiteral("helper"), QStringLiteral("helper")},
         QStringLiteral("Helper")},
        {"an entry in a sub-folder", {QStringLiteral("kde4-editor"), {}, {}, {}}, QStringLiteral("Old Editor")},
        {"not an application", {QStringLiteral("link"), {}, {}, {}}, std::nullopt},
        {"unknown", {QStringLiteral("xyz"), QStringLiteral("Xyz"), QStringLiteral("xyz"), QStringLiteral("xyz")},
         std::nullopt},
        {"nothing known of it", {}, std::nullopt},
    };
    DesktopEntries index = entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(index.nameOf(c.program), c.expected);
    }
}

TEST_F(DesktopEntriesTest, TheUserLanguageDecidesTheName)
{
    write(system.path(), QStringLiteral("chromium.desktop"), kChromium);
    const ProgramIdentity chromium{{}, {}, QStringLiteral("chromium"), QStringLiteral("chromium")};
    struct Case {
        QStringList languages;
        QString expected;
    };
    // The languages are tried in order, then the plain Name. For fr_BE there is no Name[fr_BE], so
    // Name[fr] is taken; for en_US and en neither exists, and the French name must not be used.
    const Case cases[] = {
        {{QStringLiteral("fr_CA"), QStringLiteral("fr")}, QStringLiteral("Chromium (Canada)")},
        {{QStringLiteral("fr_BE"), QStringLiteral("fr")}, QStringLiteral("Navigateur Web Chromium")},
        {{QStringLiteral("en_US"), QStringLiteral("en")}, QStringLiteral("Chromium Web Browser")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages.join(u',').toStdString());
        EXPECT_EQ(entries(c.languages).nameOf(chromium), c.expected);
    }
}

// The user's own entry of the same id hides the system one, and a visible
// entry wins over a hidden one that matches as well.
TEST_F(DesktopEntriesTest, TheUsersEntryAndTheVisibleEntryWin)
{
    write(user.path(), QStringLiteral("org.xfce.mousepad.desktop"),
          "[Desktop Entry]\nType=Application\nName=Mon éditeur\nExec=mousepad\n");
    write(system.path(), QStringLiteral("org.xfce.mousepad.desktop"), kMousepad);
    // Runs mousepad as well and sorts before org.xfce.mousepad.desktop, so taking the first match
    // by file name would give Réglages.
    write(system.path(), QStringLiteral("a-mousepad-settings.desktop"),
          "[Desktop Entry]\nType=Application\nName=Réglages\nExec=mousepad --settings\nNoDisplay=true\n");
    // Hidden=true means deleted, unlike NoDisplay=true, so no name comes back even though Exec
    // matches.
    write(system.path(), QStringLiteral("gone.desktop"),
          "[Desktop Entry]\nType=Application\nName=Caché\nExec=gone\nHidden=true\n");
    DesktopEntries index = entries();
    EXPECT_EQ(index.nameOf({{}, {}, QStringLiteral("mousepad"), QStringLiteral("mousepad")}), QStringLiteral("Mon éditeur"));
    EXPECT_EQ(index.nameOf({{}, {}, QStringLiteral("gone"), QStringLiteral("gone")}), std::nullopt);
}

TEST_F(DesktopEntriesTest, AnEntryInstalledLaterIsFound)
{
    DesktopEntries index = entries();
    // An empty file has no group to read, so it gives no name although its id fits.
    write(system.path(), QStringLiteral("org.xfce.mousepad.desktop"), "");
    const ProgramIdentity mousepad{QStringLiteral("mousepad"), QStringLiteral("Mousepad"), {}, {}};
    EXPECT_EQ(index.nameOf(mousepad), std::nullopt);
    // Folder times have a resolution of their own; the change must show.
    QThread::msleep(20);
    // Removing and creating the file changes the folder's modification time; writing over it in
    // place would change only the file's own.
    QFile::remove(system.path() + QStringLiteral("/applications/org.xfce.mousepad.desktop"));
    write(system.path(), QStringLiteral("org.xfce.mousepad.desktop"), kMousepad);
    EXPECT_EQ(index.nameOf(mousepad), QStringLiteral("Mousepad (fr)"));
}

} // namespace
} // namespace tarvane
