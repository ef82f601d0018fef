// SPDX-License-Identifier: MIT
// The cost of one Synchronize round trip: a worker queues an empty step and waits until the main
// thread has run it. Timed on the worker, from the call to its return. Each iteration is a batch
// of hand-offs and reports the median hand-off of its batch: on a shared machine a batch now and
// then loses the processor for a whole time slice, which says nothing about the hand-off itself
// (the batch means are shown as the counter mean_us). A fixed number of iterations, so the
// library does not size its runs by the reported time.
//
//   build-c/SyncBench --benchmark_filter=Polling     main thread loops in CheckSynchronize(spin)
//   build-c/SyncBench --benchmark_filter=Sleeping    main thread sleeps between hand-offs

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "TThread.h"

namespace {

constexpr int BatchSize = 1000;

// A worker that runs batches of empty Synchronize calls on request.
class HandOffWorker : public TThread {
public:
    HandOffWorker() {
        FreeOnTerminate = true;
        Start();
    }
    // Main thread.
    void RequestBatch() {
        BatchDone.store(false, std::memory_order_relaxed);
        Command.store(RunBatch, std::memory_order_release);
    }
    bool Done() const { return BatchDone.load(std::memory_order_acquire); }
    void Quit() { Command.store(Stop, std::memory_order_release); }
    // Main thread, after Done().
    double MedianSeconds() {
        auto middle = Durations.begin() + BatchSize / 2;
        std::nth_element(Durations.begin(), middle, Durations.end());
        return *middle;
    }
    double MeanSeconds() const { return Total / BatchSize; }

protected:
    void Execute() override {
        const std::function<void()> empty = [] {};
        for (;;) {
            int command;
            while ((command = Command.load(std::memory_order_acquire)) == Idle)
                std::this_thread::yield();
            if (command == Stop) return;
            Command.store(Idle, std::memory_order_relaxed);
            Total = 0;
            for (double& duration : Durations) {
                const auto start = std::chrono::steady_clock::now();
                Synchronize(empty);
                duration =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                Total += duration;
            }
            BatchDone.store(true, std::memory_order_release);
        }
    }

private:
    static constexpr int Idle = 0, RunBatch = 1, Stop = 2;
    std::atomic<int> Command{Idle};
    std::atomic<bool> BatchDone{false};
    std::vector<double> Durations = std::vector<double>(BatchSize);
    double Total = 0;
};

void Finish(HandOffWorker* worker) {
    worker->Quit();
    while (RunningThreadCount() > 0) std::this_thread::yield();
}

// Runs the batches; `pump` is what the main thread does until a batch is done.
template <typename Pump>
void RunBatches(benchmark::State& state, Pump pump) {
    auto* worker = new HandOffWorker();
    double meanSum = 0;
    for (auto _ : state) {
        worker->RequestBatch();
        while (!worker->Done()) pump();
        state.SetIterationTime(worker->MedianSeconds());
        meanSum += worker->MeanSeconds();
    }
    state.counters["mean_us"] = meanSum * 1e6 / static_cast<double>(state.iterations());
    Finish(worker);
}

// The main thread keeps polling (as the CLI does, and the window during a run).
void BM_SynchronizeRoundTripPolling(benchmark::State& state) {
    const int spin = static_cast<int>(state.range(0));
    RunBatches(state, [spin] { CheckSynchronize(spin); });
}
BENCHMARK(BM_SynchronizeRoundTripPolling)
    ->Arg(200)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The main thread sleeps in WaitForSynchronize and runs each step without spinning: every
// hand-off pays for waking it.
void BM_SynchronizeRoundTripSleeping(benchmark::State& state) {
    RunBatches(state, [] {
        WaitForSynchronize(1);
        CheckSynchronize(0);
    });
}
BENCHMARK(BM_SynchronizeRoundTripSleeping)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
