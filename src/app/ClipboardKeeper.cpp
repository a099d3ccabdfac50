/*
 * Hands clipboard content over from a process that is about to end to a detached copy of the
 * program, through a temporary file in the work folder. keepServing writes the items and starts
 * the copy; serve, running in that copy, reads the file, deletes it and puts the items on the
 * clipboard. The starter takes its own loss of ownership as the sign that the handover worked.
 */
#include "app/ClipboardKeeper.h"

#include "app/CommandLine.h"
#include "model/Paths.h"
#include "model/PrivateFiles.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>

namespace tarvane::ClipboardKeeper {

namespace {

constexpr int kTakeOverMs = 3000;

// Item count first, then for each item its number of types and its type and data pairs: one item
// with two types gives 1, 2, type, data, type, data. deserialized must read in the same order.
QByteArray serialized(const std::vector<PasteboardItem>& items)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(items.size());
    for (const PasteboardItem& item : items) {
        out << quint32(item.size());
        for (const auto& [type, data] : item)
            out << type << data;
    }
    return bytes;
}

std::optional<std::vector<PasteboardItem>> deserialized(const QByteArray& bytes)
{
    QDataStream in(bytes);
    quint32 count = 0;
    in >> count;
    std::vector<PasteboardItem> items;
    // The counts come from the file, so the status check stops both loops at the first short read.
    // Empty input already fails on the count and gives nullopt, while a saved empty list gives an
    // empty vector.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint32 types = 0;
        in >> types;
        PasteboardItem item;
        for (quint32 t = 0; t < types && in.status() == QDataStream::Ok; ++t) {
            QString type;
            QByteArray data;
            in >> type >> data;
            item.emplace_back(type, data);
        }
        items.push_back(std::move(item));
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return items;
}

} // namespace

bool keepServing(Pasteboard& pasteboard, const std::vector<PasteboardItem>& items)
{
    PrivateFiles::makeFolder(Paths::workDir());
    QTemporaryFile file(Paths::workDir() + QStringLiteral("/presse-papiers-XXXXXX"));
    // The file has to outlive this object, since the copy reads it later and removes it.
    file.setAutoRemove(false);
    if (!file.open() || file.write(serialized(items)) < 0)
        return false;
    file.close();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                 {CommandLine::kKeepClipboardOption, file.fileName()})) {
        QFile::remove(file.fileName());
        return false;
    }
    // The copy has it once this program no longer does.
    QElapsedTimer waited;
    waited.start();
    // Short event loops rather than a sleep, so that Qt goes on handling clipboard events during
    // the wait.
    while (pasteboard.ownsContent() && waited.elapsed() < kTakeOverMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !pasteboard.ownsContent();
}

int serve(Pasteboard& pasteboard, const QString& file)
{
    QFile saved(file);
    const bool opened = saved.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? saved.readAll() : QByteArray();
    // Removed before the content is checked, so an unreadable save does not stay on disk either.
    saved.remove();
    const auto items = deserialized(bytes);
    if (!opened || !items)
        return 1;
    pasteboard.writeItems(*items);
    // Another program took it: nothing of ours is left to serve.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&pasteboard] {
        if (!pasteboard.ownsContent())
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

} // namespace tarvane::ClipboardKeeper
