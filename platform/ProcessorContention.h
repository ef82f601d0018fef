// SPDX-License-Identifier: MIT
#pragma once
#include <chrono>

// The watch for processors kept busy by other programs. Spinning in a hand-off (TThread) pays
// only while each side has a processor of its own. When other programs keep the processors
// busy, a spinning side takes the processor the other side needs, and the scheduler charges it
// for the spin, so it is the first to be put aside when its step comes. Each thread that asks
// therefore watches how long it has been kept waiting for a processor (its run-queue time, from
// /proc/thread-self/schedstat); when that is a good part of the time, no thread spins for a
// while. Without that file the processors are never found busy.
//
// Any thread may ask: each keeps its own view of its waiting, and the spell without spinning
// that one thread starts holds for all.

// True unless a thread was lately kept waiting for a processor. Looks at this thread's waiting
// first (at most once a millisecond); `now` is the steady clock's time.
bool SpinningPays(std::chrono::steady_clock::time_point now);

// True while the processors are found oversubscribed: other programs keep them busy, so two
// threads of this program no longer run side by side, and the hand-offs do not spin. Work
// split between the main thread and a worker only gains while this is false.
bool ProcessorsBusy();
