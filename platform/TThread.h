// SPDX-License-Identifier: MIT
#pragma once
#include <atomic>
#include <functional>

// A worker thread. Created suspended: the derived constructor sets up its fields and calls
// Start() as its last step. Execute() runs on a thread of its own. With FreeOnTerminate the
// object deletes itself when Execute() returns; nobody may touch it afterwards.
//
// Synchronize() runs a step on the main thread and blocks the worker until it has run; an
// exception raised by the step is raised again in the worker. The main thread runs queued steps
// in CheckSynchronize(). Both sides spin briefly before they sleep, so a hand-off costs a few
// microseconds rather than a wake-up of an idle processor; while other programs keep the
// processors busy (a side is found waiting for one), neither side spins, so neither takes the
// processor the other needs.
class TThread {
public:
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread (once). Throws EThread ("Thread creation error: " and the system's
    // reason) when the system cannot create a thread; the object is then not started.
    void Start();
    // Asks the worker to end; Execute() tests Terminated().
    void Terminate() { TerminatedFlag = true; }
    bool Terminated() const { return TerminatedFlag; }

    bool FreeOnTerminate = false;

    // Without FreeOnTerminate: true once Execute() has returned; the owner may then delete the
    // object. WaitFor() blocks until then (it returns at once for a thread never started).
    bool Finished() const;
    void WaitFor();

protected:
    TThread() = default;
    virtual void Execute() = 0;
    // Runs `step` on the main thread and waits for it (see above). Called on any thread but this
    // worker's own, it runs the step there and then.
    void Synchronize(const std::function<void()>& step);
    // The same, and while the main thread runs the step the worker runs `meanwhile` (when set)
    // on its own thread, then waits as above. `meanwhile` may touch nothing the step touches;
    // it is for work the worker would do next anyway, so the wait for the main thread costs
    // nothing. An exception of the step is raised again first; one of `meanwhile` after it.
    void Synchronize(const std::function<void()>& step, const std::function<void()>& meanwhile);

private:
    static void Run(TThread* self);
    static void* Entry(void* self);  // the thread's start routine: Run
    // Written by the worker, or by a step while the worker waits in Synchronize.
    bool TerminatedFlag = false;
    bool Started = false;
    std::atomic<bool> FinishedFlag{false};
};

// Main thread: runs every queued step. When `spinMicroseconds` > 0 and a step ran, keeps
// looking for the next one until that long has passed without one, but returns after about 8 ms
// in all, so a window thread keeps painting during a run, and at once while the processors are
// found oversubscribed (see TThread). Returns true when a step ran.
bool CheckSynchronize(int spinMicroseconds = 0);

// Main thread: waits up to `timeoutMilliseconds` for a step to be queued (returns at once when
// one is waiting). Returns true when one is waiting.
bool WaitForSynchronize(int timeoutMilliseconds);

// Main thread: the number of steps queued and not yet run.
int QueuedSynchronizeCount();

// Called from a worker whenever it queues a step, so that the main thread's event loop can wake
// up and call CheckSynchronize. Set once by the main thread before any worker starts.
void SetSynchronizeWakeUp(std::function<void()> wakeUp);

// Number of TThread objects started and not yet finished (for a clean exit and for tests).
int RunningThreadCount();

// One pause of a spin-wait: tells the processor that this thread is only waiting, so it spends
// less power and gives way to a sibling thread of the same core.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}
