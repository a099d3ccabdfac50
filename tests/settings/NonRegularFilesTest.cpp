// Every reader of the program's own files and of the user's writings, given
// something that only looks like a file: a FIFO (whose opening waits for a
// writer), a socket, a device. Each falls back at once, says so in the log
// and leaves the thing where it is.
#include "TestHome.h"

#include "assistant/Prompt.h"
#include "model/Action.h"
#include "model/ActionStore.h"
#include "model/FileSettingsStore.h"
#include "settings/VoiceProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

const QString kMessage = u"Merci pour hier soir, on remet ça la semaine prochaine ?"_s;

// The file type at `path`, the link itself for a link.
mode_t typeAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

// A socket bound at `path`, closed (and its name left) when the object goes.
class BoundSocket {
public:
    explicit BoundSocket(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        EXPECT_LT(native.size(), qsizetype(sizeof(address.sun_path)));
        qstrncpy(address.sun_path, native.constData(), sizeof(address.sun_path));
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    }
    ~BoundSocket() { ::close(fd_); }

private:
    int fd_;
};

enum class Kind { fifo, socket, device };

// The test's folders.
struct Folders {
    QString config, support, writings;
};

struct Reader {
    const char* name;
    // Where the reader looks.
    std::function<QString(const Folders&)> path;
    // Reads; true when the reader gave its fallback.
    std::function<bool(const QString& path)> fellBack;
};

const Reader kReaders[] = {
    {"settings.json", [](const Folders& in) { return in.config + u"/Tarvane/settings.json"_s; },
     [](const QString& path) {
         FileSettingsStore store(path);
         store.registerDefaults({{u"registre"_s, u"neutre"_s}});
         const bool defaults = store.value(u"registre"_s) == QVariant(u"neutre"_s);
         // What the user put there is never replaced.
         store.setValue(u"model"_s, u"claude-opus-5"_s);
         return defaults;
     }},
    {"actions.json", [](const Folders& in) { return in.support + u"/actions.json"_s; },
     [](const QString&) {
         return ActionStore::load() == ActionStore::Loaded{Action::defaults(), ActionStore::Source::unreadable};
     }},
    {"voix.md", [](const Folders& in) { return in.support + u"/voix.md"_s; },
     [](const QString&) { return Prompt::voiceProfile() == std::nullopt; }},
    {"a chosen writing", [](const Folders& in) { return in.writings + u"/bloc.txt"_s; },
     [](const QString& path) { return VoiceProfile::gatherCorpus({path}, 120000).isEmpty(); }},
    {"a writing in a chosen folder", [](const Folders& in) { return in.writings + u"/bloc.txt"_s; },
     [](const QString& path) {
         test::writeBytes(QFileInfo(path).absolutePath() + u"/lettre.txt"_s, kMessage.toUtf8());
         return VoiceProfile::gatherCorpus({QFileInfo(path).absolutePath()}, 120000)
                == u"\n\n--- message ---\n"_s + kMessage;
     }},
};

class NonRegularFiles : public test::TempHome {};

TEST_F(NonRegularFiles, AreRefusedAtOnceAndLeftInPlace)
{
    const struct {
        const char* name;
        Kind kind;
        mode_t type;
        QString said;
    } kinds[] = {
        {"FIFO", Kind::fifo, S_IFIFO, u"un tube nommé"_s},
        {"socket", Kind::socket, S_IFSOCK, u"un socket"_s},
        {"link to a device", Kind::device, S_IFLNK, u"un périphérique"_s},
    };
    for (const Reader& reader : kReaders) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(reader.name) + ", " + kind.name);
            QDir(root()).removeRecursively();
            QDir().mkpath(root());
            const QString path = reader.path({configHome(), supportDir(), root() + u"/écrits"_s});
            QDir().mkpath(QFileInfo(path).absolutePath());

            std::unique_ptr<test::FifoWatch> fifo;
            std::unique_ptr<BoundSocket> socket;
            switch (kind.kind) {
            case Kind::fifo: fifo = std::make_unique<test::FifoWatch>(path); break;
            case Kind::socket: socket = std::make_unique<BoundSocket>(path); break;
            case Kind::device: ASSERT_TRUE(QFile::link(u"/dev/zero"_s, path)); break;
            }
            ASSERT_EQ(typeAt(path), kind.type);

            EXPECT_TRUE(reader.fellBack(path));
            if (fifo) {
                EXPECT_FALSE(fifo->wasOpened()) << "the FIFO was opened to read";
            }
            EXPECT_EQ(typeAt(path), kind.type) << "the thing was moved or replaced";
            EXPECT_TRUE(logMessages().contains(u"fichier ignoré : "_s + path + u" est "_s + kind.said
                                               + u", pas un fichier"_s))
                << logMessages().join(u'\n').toStdString();
        }
    }
}

} // namespace
} // namespace tarvane
