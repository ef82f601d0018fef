// SPDX-License-Identifier: MIT
#include "TThread.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Exception.h"
#include "ProcessorContention.h"
#include "ThreadSeam.h"

// How the hand-off works.
//
// A worker's Synchronize builds a request on its own stack and pushes it onto one global
// lock-free stack (Pending). The main thread takes the whole stack at once, runs the requests
// oldest first and marks each one done. A step runs only on the main thread, so two workers
// never run steps at the same time.
//
// Waking a sleeping processor costs tens of microseconds, so neither side goes to sleep at once:
// the worker spins on its request's Done word for a while before it sleeps on it (futex), and
// CheckSynchronize, once it has run a step, polls for the next one for a while before it
// returns; past a few microseconds either side yields the processor between looks when the
// other side was last seen on this very processor, where it cannot run while this one spins. While
// the main thread polls, MainPolling is set and a worker does not call the wake-up function.
//
// Spinning pays only while each side has a processor of its own. Both sides ask the contention
// watch (ProcessorContention.h) before they spin; while other programs keep the processors busy,
// neither side spins: the worker sleeps on its request at once and the main thread returns to
// its wait right after a step, and each wake-up goes to a side that has used little processor
// time, which the scheduler serves at once.
//
// Every shared word is a std::atomic; the futex calls only sleep and wake, they carry no data.

namespace {

// Done word of a request.
constexpr uint32_t Waiting = 0;   // queued, not yet run
constexpr uint32_t Sleeping = 1;  // not yet run, and the worker sleeps on the word
constexpr uint32_t Ran = 2;       // the step has run; the worker may go on

struct SyncRequest {
    const std::function<void()>* Step = nullptr;
    std::exception_ptr Error;  // written by the main thread before Done becomes Ran
    std::atomic<uint32_t> Done{Waiting};
    SyncRequest* Next = nullptr;  // written by the pushing worker before the push
    int WorkerCpu = -1;           // the processor the worker pushed it from
};

// The queue: a stack of requests, newest first. Workers push with compare-and-swap, the main
// thread takes everything with one exchange, so no request is ever popped alone (no ABA).
std::atomic<SyncRequest*> Pending{nullptr};
// Bumped after every push: WaitForSynchronize sleeps on it.
std::atomic<uint32_t> QueueSequence{0};
// Set while CheckSynchronize polls for the next step, or WaitForSynchronize waits.
std::atomic<bool> MainPolling{false};
std::atomic<bool> MainWaiting{false};
// The processor the main thread was last seen polling on (-1: unknown).
std::atomic<int> MainCpu{-1};
std::atomic<int> RunningThreads{0};

// The wake-up function. Held on the heap and never destroyed while a worker may call it, so a
// worker still running at process exit never meets a destroyed function.
std::atomic<std::function<void()>*> WakeUp{nullptr};
std::mutex RetiredWakeUpsLock;
std::vector<std::function<void()>*>* RetiredWakeUps = nullptr;  // guarded by RetiredWakeUpsLock

// The worker thread's own object, so a Synchronize on any other thread runs its step directly.
thread_local TThread* CurrentWorker = nullptr;

// How long a worker spins before it sleeps: a few thousand pauses, bounded by time as well,
// since a pause costs from a few to over a hundred cycles depending on the processor.
constexpr int WorkerSpinPauses = 4000;
constexpr auto WorkerSpinTime = std::chrono::microseconds(50);
// Past this, a side that shares its processor with the other gives the processor up between
// its looks (sched_yield). A hand-off between two free processors is done well before; on a
// machine with more busy threads than processors the other side may be waiting for this very
// processor, and yielding lets it run at once instead of after the spin. Between two processors
// yielding only costs: each sched_yield is a system call the other side may have to wait out.
// (docs/benchmarks.md, "Synchronize round trip" and "Search", has the figures of both.)
constexpr auto YieldAfter = std::chrono::microseconds(2);
// CheckSynchronize never stays longer than this in total, so a window thread that calls it
// keeps painting and taking input during a run.
constexpr auto CheckSynchronizeBudget = std::chrono::milliseconds(8);

using Clock = std::chrono::steady_clock;

// Even without spinning, a worker looks this many times before it sleeps: a step that is
// running already ends sooner than a sleep and a wake-up would.
constexpr int ShortSpinPauses = 128;

long Futex(std::atomic<uint32_t>& word, int operation, uint32_t value,
           const struct timespec* timeout) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation, value, timeout,
                   nullptr, 0);
}

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const struct timespec* timeout) {
    Futex(word, FUTEX_WAIT_PRIVATE, expected, timeout);
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
    Futex(word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

// The processor this thread runs on (-1: unknown). Cheap: glibc reads it without a system call.
int CurrentCpu() { return sched_getcpu(); }

// True when `cpu` is known and is the processor this thread runs on.
bool SameCpu(int cpu) { return cpu >= 0 && cpu == CurrentCpu(); }

// Worker: pushes a request and lets the main thread know.
void Enqueue(SyncRequest& request) {
    request.WorkerCpu = CurrentCpu();
    SyncRequest* head = Pending.load(std::memory_order_relaxed);
    do {
        request.Next = head;
    } while (!Pending.compare_exchange_weak(head, &request, std::memory_order_seq_cst,
                                            std::memory_order_relaxed));
    QueueSequence.fetch_add(1, std::memory_order_seq_cst);
    // Paired with the seq_cst store of false and the re-check of Pending in CheckSynchronize
    // and WaitForSynchronize: either the main thread sees this request, or this worker sees
    // that it no longer polls and wakes it.
    if (MainWaiting.load(std::memory_order_seq_cst)) FutexWakeAll(QueueSequence);
    if (!MainPolling.load(std::memory_order_seq_cst)) {
        if (std::function<void()>* wake = WakeUp.load(std::memory_order_acquire); wake && *wake)
            (*wake)();
    }
}

// Worker: waits until the main thread has run the request.
void AwaitDone(SyncRequest& request) {
    const auto spinStart = Clock::now();
    const int pauses = SpinningPays(spinStart) ? WorkerSpinPauses : ShortSpinPauses;
    for (int i = 0; i < pauses; ++i) {
        if (request.Done.load(std::memory_order_acquire) == Ran) return;
        CpuRelax();
        if ((i & 63) == 63) {
            const auto spun = std::chrono::steady_clock::now() - spinStart;
            if (spun > WorkerSpinTime) break;
            if (spun > YieldAfter && SameCpu(MainCpu.load(std::memory_order_relaxed)))
                sched_yield();
        }
    }
    uint32_t expected = Waiting;
    if (!request.Done.compare_exchange_strong(expected, Sleeping, std::memory_order_acquire))
        return;  // it ran meanwhile
    while (request.Done.load(std::memory_order_acquire) != Ran)
        FutexWait(request.Done, Sleeping, nullptr);
}

// Main thread: takes every queued request and runs them, oldest first. Returns true when one
// ran. `workerCpu` gets the processor of the last request run.
bool RunQueued(int& workerCpu) {
    if (Pending.load(std::memory_order_acquire) == nullptr) return false;
    SyncRequest* newestFirst = Pending.exchange(nullptr, std::memory_order_acquire);
    SyncRequest* oldestFirst = nullptr;
    while (newestFirst != nullptr) {
        SyncRequest* next = newestFirst->Next;
        newestFirst->Next = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    bool ran = false;
    while (oldestFirst != nullptr) {
        SyncRequest* request = oldestFirst;
        oldestFirst = request->Next;  // read before the worker may leave and free it
        workerCpu = request->WorkerCpu;
        try {
            (*request->Step)();
        } catch (...) {
            request->Error = std::current_exception();
        }
        // After this exchange the request may be gone; only its address is used for the wake
        // (a wake on a word nobody waits on is harmless).
        if (request->Done.exchange(Ran, std::memory_order_acq_rel) == Sleeping)
            FutexWakeAll(request->Done);
        ran = true;
    }
    return ran;
}

}  // namespace

TThread::~TThread() = default;

void TThread::Start() {
    if (Started) return;
    Started = true;
    RunningThreads.fetch_add(1, std::memory_order_relaxed);
    pthread_t thread;
    const int error = ThreadCreation().CreateThread(&thread, nullptr, &TThread::Entry, this);
    if (error != 0) {
        Started = false;
        RunningThreads.fetch_sub(1, std::memory_order_release);
        throw EThread("Thread creation error: " + std::generic_category().message(error));
    }
    pthread_detach(thread);
}

void* TThread::Entry(void* self) {
    Run(static_cast<TThread*>(self));
    return nullptr;
}

void TThread::Run(TThread* self) {
    CurrentWorker = self;
    try {
        self->Execute();
    } catch (...) {
        // An exception that escapes Execute ends the thread quietly, as it would end a worker
        // whose caller never looks at it.
    }
    const bool freeOnTerminate = self->FreeOnTerminate;
    if (freeOnTerminate) {
        delete self;
    } else {
        // The last touch of the object: its owner may delete it as soon as it sees the flag.
        self->FinishedFlag.store(true, std::memory_order_release);
    }
    CurrentWorker = nullptr;
    // Release: whoever sees the count drop also sees everything the thread and its destructor
    // did.
    RunningThreads.fetch_sub(1, std::memory_order_release);
}

void TThread::WaitFor() {
    if (!Started || FreeOnTerminate) return;
    while (!Finished()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

bool TThread::Finished() const { return FinishedFlag.load(std::memory_order_acquire); }

void TThread::Synchronize(const std::function<void()>& step) { Synchronize(step, nullptr); }

void TThread::Synchronize(const std::function<void()>& step,
                          const std::function<void()>& meanwhile) {
    if (CurrentWorker != this) {
        // Not on this worker's thread (the main thread itself): nothing to hand over.
        step();
        if (meanwhile) meanwhile();
        return;
    }
    SyncRequest request;
    request.Step = &step;
    Enqueue(request);
    // The request lives on this stack until the main thread has run it: nothing may leave
    // before AwaitDone.
    std::exception_ptr meanwhileError;
    if (meanwhile) {
        try {
            meanwhile();
        } catch (...) {
            meanwhileError = std::current_exception();
        }
    }
    AwaitDone(request);
    if (request.Error) std::rethrow_exception(request.Error);
    if (meanwhileError) std::rethrow_exception(meanwhileError);
}

bool CheckSynchronize(int spinMicroseconds) {
    int workerCpu = -1;
    bool ranAny = RunQueued(workerCpu);
    if (!ranAny || spinMicroseconds <= 0) return ranAny;

    const auto start = Clock::now();
    if (!SpinningPays(start)) return true;
    const auto spin = std::chrono::microseconds(spinMicroseconds);
    auto lastRun = start;
    MainPolling.store(true, std::memory_order_seq_cst);
    for (;;) {
        if (RunQueued(workerCpu)) {
            lastRun = std::chrono::steady_clock::now();
            if (lastRun - start > CheckSynchronizeBudget) break;
            continue;
        }
        for (int i = 0; i < 64 && Pending.load(std::memory_order_relaxed) == nullptr; ++i)
            CpuRelax();
        if (Pending.load(std::memory_order_relaxed) != nullptr) continue;
        const auto now = Clock::now();
        if (now - lastRun > spin || now - start > CheckSynchronizeBudget) break;
        if (!SpinningPays(now)) break;
        if (now - lastRun > YieldAfter) {
            MainCpu.store(CurrentCpu(), std::memory_order_relaxed);
            if (SameCpu(workerCpu)) sched_yield();
        }
    }
    MainPolling.store(false, std::memory_order_seq_cst);
    // A step queued just before the flag fell did not call the wake-up function: run it now.
    RunQueued(workerCpu);
    return true;
}

bool WaitForSynchronize(int timeoutMilliseconds) {
    if (Pending.load(std::memory_order_acquire) != nullptr) return true;
    if (timeoutMilliseconds <= 0) return false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    MainWaiting.store(true, std::memory_order_seq_cst);
    for (;;) {
        const uint32_t sequence = QueueSequence.load(std::memory_order_seq_cst);
        if (Pending.load(std::memory_order_seq_cst) != nullptr) break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) break;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        struct timespec timeout;
        timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
        timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        FutexWait(QueueSequence, sequence, &timeout);
    }
    MainWaiting.store(false, std::memory_order_seq_cst);
    return Pending.load(std::memory_order_acquire) != nullptr;
}

int QueuedSynchronizeCount() {
    // Only the main thread takes requests off the stack, and a queued request stays alive until
    // it has run, so the main thread may walk the stack.
    int count = 0;
    for (SyncRequest* request = Pending.load(std::memory_order_acquire); request != nullptr;
         request = request->Next)
        ++count;
    return count;
}

void SetSynchronizeWakeUp(std::function<void()> wakeUp) {
    auto* fresh = wakeUp ? new std::function<void()>(std::move(wakeUp)) : nullptr;
    std::function<void()>* old = WakeUp.exchange(fresh, std::memory_order_acq_rel);
    if (old == nullptr) return;
    // A running worker may be calling the old function right now: keep it alive for good then.
    if (RunningThreads.load(std::memory_order_acquire) == 0) {
        delete old;
        return;
    }
    std::lock_guard<std::mutex> hold(RetiredWakeUpsLock);
    if (RetiredWakeUps == nullptr) RetiredWakeUps = new std::vector<std::function<void()>*>();
    RetiredWakeUps->push_back(old);
}

int RunningThreadCount() { return RunningThreads.load(std::memory_order_acquire); }
