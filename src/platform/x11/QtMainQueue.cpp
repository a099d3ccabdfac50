#include "platform/x11/QtMainQueue.h"

#include <QMetaObject>
#include <QTimer>

#include <cmath>

namespace tarvane {

QtMainQueue::QtMainQueue()
{
    clock_.start();
}

void QtMainQueue::post(Step step)
{
    QMetaObject::invokeMethod(&context_, std::move(step), Qt::QueuedConnection);
}

void QtMainQueue::after(double seconds, Step step)
{
    const int ms = seconds <= 0 ? 0 : static_cast<int>(std::lround(seconds * 1000.0));
    // A precise timer: the fixed delays are short and compared with each other.
    QTimer::singleShot(ms, Qt::PreciseTimer, &context_, std::move(step));
}

double QtMainQueue::now() const
{
    return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
}

} // namespace tarvane
