#include "platform/wayland/WaylandPipes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tarvane {
namespace {

using Status = PipeRead::Status;

struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    int take(int end) { return std::exchange(fds[end], -1); }
    int fds[2] = {-1, -1};
};

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "wayland-pipes";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

TEST(WaylandPipes, AReadEndsAtTheWritersCloseOrAtItsBounds)
{
    {
        Pipe pipe;
        ASSERT_EQ(::write(pipe.fds[1], "bonjour", 7), 7);
        ::close(pipe.take(1));
        EXPECT_EQ(readPipe(pipe.take(0), 100, 1000, 5000), (PipeRead{Status::ok, "bonjour"}));
    }
    {
        // A writer that holds its end open and says nothing.
        Pipe pipe;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(readPipe(pipe.take(0), 100, 150, 5000).status, Status::noAnswer);
        EXPECT_LT(timer.elapsed(), 1000);
    }
    {
        // One that sends without end keeps more than the limit, and no more waiting.
        Pipe pipe;
        const QByteArray chunk(4096, 'x');
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(::write(pipe.fds[1], chunk.constData(), chunk.size()), chunk.size());
        const PipeRead read = readPipe(pipe.take(0), 5000, 1000, 5000);
        EXPECT_EQ(read.status, Status::tooLarge);
        EXPECT_GT(read.bytes.size(), 5000);
    }
    {
        // One that trickles forever meets the overall bound.
        Pipe pipe;
        const int writer = pipe.take(1);
        std::thread trickle([writer] {
            // The read gives up and closes its end while this still writes.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            for (int i = 0; i < 40 && ::write(writer, "x", 1) == 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(writer);
        });
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(readPipe(pipe.take(0), 1000, 200, 300).status, Status::noAnswer);
        EXPECT_LT(timer.elapsed(), 600);
        trickle.join();
    }
}

TEST(WaylandPipes, AWriterNeverBlocksOnAReaderThatDoesNotRead)
{
    app();
    Pipe pipe;
    const QByteArray large(4 * 1024 * 1024, 'y');
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    PipeWriter writer(pipe.take(1), large, 300);
    writer.setDoneHandler([&] { done = true; });
    EXPECT_LT(timer.elapsed(), 100) << "the first write filled the pipe and returned";
    EXPECT_FALSE(writer.done());
    // Given up once it made no progress for the stall time.
    EXPECT_TRUE(spinUntil([&] { return done; }, 3000));
    EXPECT_TRUE(writer.done());
}

TEST(WaylandPipes, AWriterSendsEverythingAsTheReaderReadsAndSurvivesAReaderThatLeft)
{
    app();
    QByteArray large(3 * 1024 * 1024 + 11, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 13 + i / 977);
    {
        Pipe pipe;
        const int reader = pipe.take(0);
        PipeWriter writer(pipe.take(1), large);
        QByteArray got;
        std::thread slow([&] {
            char chunk[8192];
            ssize_t n;
            while ((n = ::read(reader, chunk, sizeof chunk)) > 0)
                got.append(chunk, n);
            ::close(reader);
        });
        EXPECT_TRUE(spinUntil([&] { return writer.done(); }, 10000));
        slow.join();
        EXPECT_TRUE(got == large) << got.size() << " bytes of " << large.size();
    }
    {
        // The reader closes its end before anything is written: no SIGPIPE,
        // whose default action (the one a desktop session starts us with,
        // unlike some shells) ends the program.
        signal(SIGPIPE, SIG_DFL);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
        Pipe pipe;
        ::close(pipe.take(0));
        PipeWriter writer(pipe.take(1), large);
        EXPECT_TRUE(writer.done());
    }
}

} // namespace
} // namespace tarvane
