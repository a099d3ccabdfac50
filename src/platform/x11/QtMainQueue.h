#pragma once

#include "platform/MainQueue.h"

#include <QElapsedTimer>
#include <QObject>

namespace tarvane {

// The main queue on the Qt event loop of the thread that created it.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();

    void post(Step step) override;
    void after(double seconds, Step step) override;
    double now() const override;

private:
    QObject context_;
    QElapsedTimer clock_;
};

} // namespace tarvane
