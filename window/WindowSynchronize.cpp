// SPDX-License-Identifier: MIT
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
//
// While it handles its event the pump keeps Pending set, so the steps of a run in full swing
// cost no posted event and no wake-up of the event loop each; it clears Pending only as it
// leaves. It stays for at most one frame: the rows a search adds make every pass of the event
// loop lay out the whole result list, so passes are kept to one a frame while steps keep coming.
class SynchronizePump : public QObject {
public:
    // Any thread: asks the window thread to run the queued steps, unless it has been asked
    // already and has not yet finished with it.
    void Post() {
        if (!Pending.exchange(true))
            QCoreApplication::postEvent(this, new QEvent(SynchronizeEvent));
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != SynchronizeEvent) return QObject::event(event);
        QElapsedTimer frame;
        frame.start();
        for (;;) {
            CheckSynchronize(SpinMicroseconds);
            const qint64 left = FrameNanoseconds - frame.nsecsElapsed();
            if (left <= 0) {
                // The frame is over: let the event loop paint and take input, then come back.
                // Pending stays set; this event stands for it.
                QCoreApplication::postEvent(this, new QEvent(SynchronizeEvent));
                return true;
            }
            // Nothing came within the spin: wait for the worker's next step, at most to the
            // end of the frame.
            if (!WaitForSynchronize(static_cast<int>((left + 999'999) / 1'000'000))) break;
        }
        Pending.store(false);
        // A step queued while Pending was still set posted nothing: look once more.
        if (WaitForSynchronize(0)) Post();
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
