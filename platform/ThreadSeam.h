// SPDX-License-Identifier: MIT
#pragma once
#include <pthread.h>

// TThread creates its threads through this table, so that tests can make thread creation fail
// the way the system does (an error number such as EAGAIN). The default is pthread_create.
// Tests replace the entry and put it back (ThreadSeamGuard); production code never changes it.
// Read on the thread that starts a worker; change it only while no worker is being started.
struct ThreadSeam {
    int (*CreateThread)(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*),
                        void* argument);
};

ThreadSeam& ThreadCreation();

// Restores the table when it goes out of scope.
class ThreadSeamGuard {
public:
    ThreadSeamGuard() : Saved(ThreadCreation()) {}
    ~ThreadSeamGuard() { ThreadCreation() = Saved; }
    ThreadSeamGuard(const ThreadSeamGuard&) = delete;
    ThreadSeamGuard& operator=(const ThreadSeamGuard&) = delete;

private:
    ThreadSeam Saved;
};
