// SPDX-License-Identifier: MIT
#include "EndSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "WriteBackInHand.h"

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

// While the first signal waits for a write-back, the count of those in hand is looked at this
// often; a second signal is seen at once.
constexpr int SecondSignalPollMilliseconds = 2;

// The pipe from the handler to the watcher. Set before the handlers are installed.
std::atomic<int> SignalWriteFd{-1};
int SignalReadFd = -1;
// The first and the latest of the signals to arrive, 0 before; set by the handler.
std::atomic<int> FirstSignal{0};
std::atomic<int> LatestSignal{0};
// Written to standard error before a signal ends the process; set before the watcher starts.
const char* EndNote = nullptr;

static_assert(std::atomic<int>::is_always_lock_free, "the handler may touch only lock-free data");

extern "C" void OnEndSignal(int signal) {
    const int saved = errno;
    int none = 0;
    FirstSignal.compare_exchange_strong(none, signal);
    LatestSignal.store(signal);
    // At once, so that a write-back about to begin on this very thread does not.
    WriteBackInHand::StopNew();
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: a full pipe already holds more signals than the watcher needs.
    [[maybe_unused]] const ssize_t wrote = write(SignalWriteFd.load(), &number, 1);
    errno = saved;
}

// The next signal's number from the pipe; waits at most `milliseconds` (-1: for ever). 0 when
// none came.
int NextSignal(int milliseconds) {
    pollfd ready{SignalReadFd, POLLIN, 0};
    for (;;) {
        const int got = poll(&ready, 1, milliseconds);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        unsigned char number = 0;
        const ssize_t read = ::read(SignalReadFd, &number, 1);
        if (read == 1) return number;
        if (read < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The pipe cannot close while the process lives.
        std::abort();
    }
}

void WriteEndNote() {
    if (EndNote == nullptr) return;
    [[maybe_unused]] const ssize_t wrote = write(2, EndNote, std::strlen(EndNote));
}

[[noreturn]] void Watch() {
    NextSignal(-1);
    const int first = FirstSignal.load();
    for (;;) {
        const bool noneInHand = WriteBackInHand::WaitNoneInHand(0);
        // Looked at after the count: a second signal that came before the last write-back
        // ended, also one handled on that write-back's own thread just before, wins.
        const int second = NextSignal(noneInHand ? 0 : SecondSignalPollMilliseconds);
        if (second != 0) {
            WriteEndNote();
            WriteBackInHand::RemoveNamesAndExit(128 + second);
        }
        if (noneInHand) {
            WriteEndNote();
            _exit(128 + first);
        }
    }
}

// At a normal end of the process: a signal that came meanwhile still sets the exit status.
void ExitWithSignalCode() {
    if (LatestSignal.load() != 0) EndSignals::Exit(0);
}

}  // namespace

void EndSignals::Install(const char* endNote) {
    static std::once_flag installed;
    std::call_once(installed, [endNote] {
        EndNote = endNote;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
        SignalReadFd = ends[0];
        SignalWriteFd.store(ends[1]);
        try {
            std::thread(Watch).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the signals keep their default action.
            close(ends[0]);
            close(ends[1]);
            return;
        }
        std::atexit(ExitWithSignalCode);

        struct sigaction handler {};
        handler.sa_handler = OnEndSignal;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        for (const int signal : Signals) sigaddset(&handler.sa_mask, signal);
        for (const int signal : Signals) {
            struct sigaction before {};
            if (sigaction(signal, nullptr, &before) != 0) continue;
            if (before.sa_handler == SIG_IGN) continue;  // nohup and the like: keep it so
            sigaction(signal, &handler, nullptr);
        }
    });
}

void EndSignals::Exit(int code) {
    WriteBackInHand::StopNew();
    while (!WriteBackInHand::WaitNoneInHand(1000)) {
    }
    // As the watcher would: the status of the second signal where two came.
    const int signal = LatestSignal.load();
    if (signal != 0) WriteEndNote();
    _exit(signal != 0 ? 128 + signal : code);
}
