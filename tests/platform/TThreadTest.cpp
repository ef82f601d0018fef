// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Exception.h"
#include "TThread.h"
#include "ThreadSeam.h"

namespace {

// A thread whose Execute runs a given body; the body reaches Synchronize through Sync.
class BodyThread : public TThread {
public:
    using Body = std::function<void(BodyThread&)>;
    BodyThread(Body body, bool freeOnTerminate, std::atomic<bool>* destroyed = nullptr,
               std::thread::id* destroyedOn = nullptr)
        : TheBody(std::move(body)), Destroyed(destroyed), DestroyedOn(destroyedOn) {
        FreeOnTerminate = freeOnTerminate;
        Start();
    }
    ~BodyThread() override {
        if (DestroyedOn) *DestroyedOn = std::this_thread::get_id();
        if (Destroyed) Destroyed->store(true);
    }
    void Sync(const std::function<void()>& step) { Synchronize(step); }
    void Sync(const std::function<void()>& step, const std::function<void()>& meanwhile) {
        Synchronize(step, meanwhile);
    }

protected:
    void Execute() override { TheBody(*this); }

private:
    Body TheBody;
    std::atomic<bool>* Destroyed;
    std::thread::id* DestroyedOn;
};

// Runs queued steps on this thread until every worker has ended.
bool PumpUntilNoThreads(int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        CheckSynchronize(50);
        if (RunningThreadCount() == 0) {
            CheckSynchronize();
            return true;
        }
        WaitForSynchronize(1);
    }
    return false;
}

TEST(ThreadTest, SynchronizeRunsTheStepOnTheMainThreadWhileTheWorkerWaits) {
    const std::thread::id mainId = std::this_thread::get_id();
    std::thread::id stepRanOn;
    std::thread::id workerId;
    int value = 0;  // main thread only, and the worker after its step ran
    int seenByWorker = -1;
    new BodyThread(
        [&](BodyThread& self) {
            workerId = std::this_thread::get_id();
            self.Sync([&] {
                stepRanOn = std::this_thread::get_id();
                value = 42;
            });
            seenByWorker = value;
        },
        true);
    ASSERT_TRUE(PumpUntilNoThreads());
    EXPECT_EQ(stepRanOn, mainId);
    EXPECT_NE(workerId, mainId);
    EXPECT_EQ(seenByWorker, 42);
}

TEST(ThreadTest, AnExceptionOfTheStepIsRaisedAgainInTheWorker) {
    std::string caught;
    bool wentOn = false;
    new BodyThread(
        [&](BodyThread& self) {
            try {
                self.Sync([] { throw std::runtime_error("step failed"); });
            } catch (const std::runtime_error& e) {
                caught = e.what();
            }
            self.Sync([&] { wentOn = true; });
        },
        true);
    ASSERT_TRUE(PumpUntilNoThreads());
    EXPECT_EQ(caught, "step failed");
    EXPECT_TRUE(wentOn);
}

// The worker's own job runs on its thread while the step runs: here the step waits until the
// job has run, which can only end if the two overlap.
TEST(ThreadTest, TheWorkersJobRunsOnItsThreadWhileTheStepRuns) {
    std::atomic<bool> jobRan{false};
    std::thread::id jobRanOn, workerId;
    bool stepSawJob = false;
    new BodyThread(
        [&](BodyThread& self) {
            workerId = std::this_thread::get_id();
            self.Sync(
                [&] {
                    const auto deadline =
                        std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (!jobRan.load() && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::yield();
                    stepSawJob = jobRan.load();
                },
                [&] {
                    jobRanOn = std::this_thread::get_id();
                    jobRan.store(true);
                });
        },
        true);
    ASSERT_TRUE(PumpUntilNoThreads(30000));
    EXPECT_TRUE(stepSawJob);
    EXPECT_EQ(jobRanOn, workerId);
}

// Failures of the step and of the worker's job: the step's is raised first, the job's only
// after the step has run; either way the worker goes on.
TEST(ThreadTest, FailuresOfTheStepAndOfTheWorkersJobAreRaisedInTheWorker) {
    struct Case {
        bool stepFails, jobFails;
        std::string caught;
    };
    for (const Case& c : {Case{true, true, "step"}, Case{false, true, "job"},
                          Case{true, false, "step"}, Case{false, false, ""}}) {
        std::string caught;
        bool stepRan = false, wentOn = false;
        new BodyThread(
            [&](BodyThread& self) {
                try {
                    self.Sync(
                        [&] {
                            stepRan = true;
                            if (c.stepFails) throw std::runtime_error("step");
                        },
                        [&] {
                            if (c.jobFails) throw std::runtime_error("job");
                        });
                } catch (const std::runtime_error& e) {
                    caught = e.what();
                }
                self.Sync([&] { wentOn = true; });
            },
            true);
        ASSERT_TRUE(PumpUntilNoThreads());
        EXPECT_EQ(caught, c.caught) << c.stepFails << c.jobFails;
        EXPECT_TRUE(stepRan);
        EXPECT_TRUE(wentOn);
    }
}

TEST(ThreadTest, FreeOnTerminateDeletesTheObjectOnItsOwnThreadAfterExecute) {
    std::atomic<bool> destroyed{false};
    std::thread::id destroyedOn;
    std::thread::id workerId;
    std::atomic<bool> release{false};
    new BodyThread(
        [&](BodyThread&) {
            workerId = std::this_thread::get_id();
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        true, &destroyed, &destroyedOn);
    EXPECT_EQ(RunningThreadCount(), 1);
    EXPECT_FALSE(destroyed.load());
    release.store(true);
    ASSERT_TRUE(PumpUntilNoThreads());
    // The count falls only after the object is gone.
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(destroyedOn, workerId);
}

TEST(ThreadTest, WithoutFreeOnTerminateTheOwnerDeletesAfterWaitFor) {
    std::atomic<bool> destroyed{false};
    int ran = 0;
    auto* thread = new BodyThread([&](BodyThread&) { ran = 1; }, false, &destroyed);
    thread->WaitFor();
    EXPECT_TRUE(thread->Finished());
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(destroyed.load());
    delete thread;
    EXPECT_TRUE(destroyed.load());
    ASSERT_TRUE(PumpUntilNoThreads());
}

TEST(ThreadTest, AnExceptionThatEscapesExecuteEndsTheThreadQuietly) {
    std::atomic<bool> destroyed{false};
    new BodyThread([](BodyThread&) { throw std::runtime_error("escaped"); }, true, &destroyed);
    ASSERT_TRUE(PumpUntilNoThreads());
    EXPECT_TRUE(destroyed.load());
}

// Several workers hand over many steps at once: every step runs once, on the main thread, in the
// order each worker queued them, and the plain counters they touch need no lock.
TEST(ThreadTest, ManyHandOffsFromSeveralWorkersRunInOrderOnTheMainThread) {
    constexpr int workers = 3;
    constexpr int stepsEach = 3000;
    std::vector<std::vector<int>> seen(workers);  // main thread only
    int total = 0;                                // main thread only
    std::vector<int> workerSums(workers, 0);      // each worker its own slot
    for (int w = 0; w < workers; ++w) {
        new BodyThread(
            [&, w](BodyThread& self) {
                for (int k = 0; k < stepsEach; ++k) {
                    int echoed = -1;
                    self.Sync([&] {
                        seen[static_cast<std::size_t>(w)].push_back(k);
                        ++total;
                        echoed = k;
                    });
                    workerSums[static_cast<std::size_t>(w)] += echoed;
                }
            },
            true);
    }
    ASSERT_TRUE(PumpUntilNoThreads(60000));
    EXPECT_EQ(total, workers * stepsEach);
    std::vector<int> expected(stepsEach);
    for (int k = 0; k < stepsEach; ++k) expected[static_cast<std::size_t>(k)] = k;
    for (int w = 0; w < workers; ++w) {
        EXPECT_EQ(seen[static_cast<std::size_t>(w)], expected) << "worker " << w;
        EXPECT_EQ(workerSums[static_cast<std::size_t>(w)], stepsEach * (stepsEach - 1) / 2);
    }
}

TEST(ThreadTest, WaitForSynchronizeWakesForAQueuedStepAndTimesOutWithoutOne) {
    EXPECT_FALSE(WaitForSynchronize(5));

    std::atomic<bool> go{false};
    bool ran = false;
    new BodyThread(
        [&](BodyThread& self) {
            while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            self.Sync([&] { ran = true; });
        },
        true);
    go.store(true);
    // The main thread sleeps in WaitForSynchronize until the worker queues its step.
    ASSERT_TRUE(WaitForSynchronize(20000));
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(ran);
    ASSERT_TRUE(PumpUntilNoThreads());
    EXPECT_FALSE(CheckSynchronize());
}

TEST(ThreadTest, TheWakeUpFunctionIsCalledWhenTheMainThreadIsNotPolling) {
    std::atomic<int> wakeUps{0};
    SetSynchronizeWakeUp([&] { wakeUps.fetch_add(1); });
    bool ran = false;
    new BodyThread([&](BodyThread& self) { self.Sync([&] { ran = true; }); }, true);
    // Nobody polls: the worker asks for a wake-up right after it queued its step.
    ASSERT_TRUE(WaitForSynchronize(20000));
    for (int i = 0; i < 20000 && wakeUps.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(wakeUps.load(), 1);
    ASSERT_TRUE(PumpUntilNoThreads());
    EXPECT_TRUE(ran);
    SetSynchronizeWakeUp(nullptr);
}

}  // namespace

// When the system cannot create a thread, Start says why in the platform's words and leaves the
// object unstarted and uncounted; once the system can again, Start succeeds.
TEST(ThreadTest, AThreadTheSystemCannotCreateRaisesThreadCreationError) {
    struct Case {
        const char* Name;
        int Error;
        const char* Message;
    };
    const Case cases[] = {
        {"out of resources", EAGAIN, "Thread creation error: Resource temporarily unavailable"},
        {"not allowed", EPERM, "Thread creation error: Operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        static int failWith;
        failWith = c.Error;
        std::atomic<bool> ran{false};
        BodyThread* thread = nullptr;
        {
            ThreadSeamGuard guard;
            ThreadCreation().CreateThread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                               void*) { return failWith; };
            try {
                thread = new BodyThread([&](BodyThread&) { ran = true; }, false);
                FAIL() << "no error";
            } catch (const EThread& e) {
                EXPECT_STREQ(e.what(), c.Message);
            }
            EXPECT_EQ(RunningThreadCount(), 0);
        }
        thread = new BodyThread([&](BodyThread&) { ran = true; }, false);
        thread->WaitFor();
        EXPECT_TRUE(ran);
        delete thread;
    }
}
