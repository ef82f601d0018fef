#include "WindowSynchronize.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <atomic>

#include "TThread.h"

namespace {

// How long the window thread keeps looking for a worker's next step after running one. A
// hand-off the worker makes within this time costs no wake-up on either side.
constexpr int SpinMicroseconds = 75;
// The longest the window thread stays away from its event loop while steps keep coming.
constexpr qint64 FrameNanoseconds = 16'000'000;

const QEvent::Type SynchronizeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the window thread; workers only call Post.
class SynchronizePump : public QObject {
public:
    // Any thread: asks the window thread to run the queued steps, unless it has been asked
    // already and has not yet started on it.
    void Post() {
        if (!Pending.exchange(true))
            QCoreApplication::postEvent(this, new QEvent(SynchronizeEvent));
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != SynchronizeEvent) return QObject::event(event);
        // Cleared before looking, so a step queued from now on posts a new event.
        Pending.store(false);
        QElapsedTimer frame;
        frame.start();
        while (CheckSynchronize(SpinMicroseconds)) {
            if (frame.nsecsElapsed() >= FrameNanoseconds) {
                // Steps keep coming: let the event loop paint and take input, then go on.
                Post();
                break;
            }
        }
        return true;
    }

private:
    std::atomic<bool> Pending{false};
};

// Made once and never destroyed: a worker may still wake it while the program ends.
SynchronizePump* Pump = nullptr;

}  // namespace

void InstallWindowSynchronize() {
    if (Pump != nullptr) return;
    Pump = new SynchronizePump;
    SynchronizePump* pump = Pump;
    SetSynchronizeWakeUp([pump] { pump->Post(); });
}
