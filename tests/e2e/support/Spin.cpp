#include "support/Spin.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace tarvane::e2e {

namespace {

// Short enough that a waiting test sees its condition within a few ms.
constexpr double kSlice = 0.005;

} // namespace

bool spinUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        spinFor(kSlice);
    }
    return true;
}

void spinFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tarvane::e2e
