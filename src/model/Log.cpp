#include "model/Log.h"

#include "model/Paths.h"
#include "model/PrivateFiles.h"
#include "model/RegularFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTime>

#include <condition_variable>
#include <deque>
#include <pthread.h>
#include <mutex>
#include <thread>

namespace tarvane::Log {

namespace {

constexpr qint64 kSizeLimit = 200'000;

// "HH:mm:ss.SSS" of the local time of day.
QString timeOfDay()
{
    const QTime now = QTime::currentTime();
    return QString::asprintf("%02d:%02d:%02d.%03d", now.hour(), now.minute(), now.second(), now.msec());
}

void replaceWith(const QString& path, const QByteArray& line)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(PrivateFiles::fileMode);
    if (file.write(line) != line.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void append(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    const QString path = Paths::support() + QStringLiteral("/debug.log");
    // A FIFO in its place would hold the writer, and the program's exit after it.
    if (!RegularFile::isRegularOrMissing(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
        // Only a missing file is created; QSaveFile refuses to replace one
        // that exists but is not writable.
        replaceWith(path, bytes);
        return;
    }
    // A log left by an earlier version may be readable by others.
    if (file.permissions() != PrivateFiles::fileMode)
        file.setPermissions(PrivateFiles::fileMode);
    const qint64 size = file.size();
    if (size > kSizeLimit) {
        file.close();
        replaceWith(path, bytes);
        return;
    }
    file.write(bytes);
}

// The serial queue: one worker thread that writes the lines in the order
// they were handed over, joined when the program ends.
class Writer {
public:
    Writer() : thread_([this] { run(); }) { pthread_setname_np(thread_.native_handle(), "tarvane.log"); }

    ~Writer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void enqueue(QString line)
    {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(line));
            ++queued_;
        }
        wake_.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(mutex_);
        const quint64 target = queued_;
        done_.wait(lock, [&] { return written_ >= target; });
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (pending_.empty())
                return;
            QString line = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            append(line);
            lock.lock();
            ++written_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<QString> pending_;
    quint64 queued_ = 0;
    quint64 written_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

Writer& writer()
{
    static Writer instance;
    return instance;
}

} // namespace

void write(const QString& message)
{
    writer().enqueue(timeOfDay() + QStringLiteral("  ") + message + QLatin1Char('\n'));
}

void flush()
{
    writer().flush();
}

} // namespace tarvane::Log
