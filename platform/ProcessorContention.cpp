// SPDX-License-Identifier: MIT
#include "ProcessorContention.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

// After a thread found itself kept waiting for a processor, no thread spins for this long.
constexpr auto NoSpinSpell = std::chrono::milliseconds(50);
// A thread looks at its run-queue time at most every ContentionLookEvery, and finds the machine
// oversubscribed when, over a stretch of at least ContentionWindow, it waited for a processor
// for more than 1/ContentionShare of the time. A stretch of several milliseconds lets a single
// short preemption pass (a kernel thread that ran for a millisecond or two, which happens a few
// times a second on an otherwise quiet machine): judged over one millisecond, such blips put a
// quiet search without spinning for a third of its time (docs/benchmarks.md). A program that
// keeps a processor busy makes each of the three threads wait about a third of the time, and is
// seen within one stretch.
constexpr auto ContentionLookEvery = std::chrono::milliseconds(1);
constexpr auto ContentionWindow = std::chrono::milliseconds(12);
constexpr int ContentionShare = 5;

using Clock = std::chrono::steady_clock;

// The time before which no thread spins (steady clock, nanoseconds since its epoch).
std::atomic<int64_t> NoSpinUntil{0};

int64_t Nanoseconds(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// One thread's view of its own waiting for a processor, from /proc/thread-self/schedstat (time
// run, time waited on a run queue, in nanoseconds). Without that file nothing is ever found.
class RunQueueWatch {
public:
    ~RunQueueWatch() {
        if (Fd >= 0) close(Fd);
    }
    // Looks, at most once per ContentionLookEvery, and starts a spell without spinning when
    // this thread waited too long over the stretch that ends now.
    void Look(Clock::time_point now) {
        const int64_t at = Nanoseconds(now);
        if (at - LastLook < std::chrono::nanoseconds(ContentionLookEvery).count()) return;
        if (Fd == NotOpened) Fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (Fd < 0) return;
        char text[128];
        const ssize_t got = pread(Fd, text, sizeof text - 1, 0);
        if (got <= 0) return;
        text[got] = '\0';
        char* rest = nullptr;
        std::strtoull(text, &rest, 10);
        const uint64_t waited = std::strtoull(rest, nullptr, 10);
        LastLook = at;
        if (StretchStart == 0) {
            StretchStart = at;
            StretchWaited = waited;
            return;
        }
        const int64_t stretch = at - StretchStart;
        if (stretch < std::chrono::nanoseconds(ContentionWindow).count()) return;
        if (static_cast<int64_t>(waited - StretchWaited) * ContentionShare > stretch)
            NoSpinUntil.store(at + std::chrono::nanoseconds(NoSpinSpell).count(),
                              std::memory_order_relaxed);
        StretchStart = at;
        StretchWaited = waited;
    }

private:
    static constexpr int NotOpened = -2;
    int Fd = NotOpened;
    int64_t LastLook = 0;
    int64_t StretchStart = 0;    // when the stretch being watched began (0: none yet)
    uint64_t StretchWaited = 0;  // run-queue time at its start
};

thread_local RunQueueWatch Watch;

}  // namespace

bool SpinningPays(Clock::time_point now) {
    Watch.Look(now);
    return Nanoseconds(now) >= NoSpinUntil.load(std::memory_order_relaxed);
}

bool ProcessorsBusy() { return !SpinningPays(Clock::now()); }
