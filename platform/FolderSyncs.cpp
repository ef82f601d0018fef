// SPDX-License-Identifier: MIT
#include "FolderSyncs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "FileSeam.h"

namespace {

std::string ErrorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// Syncs `fd`; the system's message when that fails (a folder that cannot be synced at all,
// EINVAL, is no failure).
std::string SyncFolder(int fd) {
    if (Seam().Fsync(fd) == 0 || errno == EINVAL) return {};
    return ErrorText(errno);
}

}  // namespace

FolderSyncs::Failure FolderSyncs::FailureOf(const std::string& path, const std::string& error) {
    return {path, path + ": replaced, but its folder cannot be synced: " + error};
}

FolderSyncs::~FolderSyncs() { Finish(); }

void FolderSyncs::Add(const std::string& folder, int folderFd, const std::string& path,
                      std::unique_ptr<WriteBackInHand> inHand) {
    // A descriptor is made for every file, and closed at once where the folder waits already:
    // the same calls for every file, whatever the syncing thread has done meanwhile.
    const int fd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        // No descriptor to be had: synced here and now, as a lone write-back would.
        const std::string error = SyncFolder(folderFd);
        std::lock_guard hold(Lock);
        if (!error.empty()) Failures.push_back(FailureOf(path, error));
        return;
    }
    std::unique_lock hold(Lock);
    auto found = Waiting.find(folder);
    if (found == Waiting.end()) {
        // So many folders wait that their descriptors would pass a bound: the syncs catch up
        // first.
        Changed.wait(hold, [this] { return Waiting.size() < MostWaiting; });
        found = Waiting.emplace(folder, Pending{}).first;
        found->second.Fd = fd;
    } else {
        Seam().Close(fd);  // the folder's first descriptor serves
    }
    found->second.Paths.push_back(path);
    found->second.InHand.push_back(std::move(inHand));
    if (!Syncer.joinable()) {
        try {
            Syncer = std::thread(&FolderSyncs::Loop, this);
        } catch (const std::system_error&) {
            // No thread to be had: this folder is synced here, now.
            Pending pending = std::move(found->second);
            Waiting.erase(found);
            hold.unlock();
            std::vector<Failure> failed;
            Sync(pending, failed);
            hold.lock();
            Failures.insert(Failures.end(), failed.begin(), failed.end());
            return;
        }
    }
    Changed.notify_all();
}

void FolderSyncs::Sync(Pending& pending, std::vector<Failure>& failed) {
    const std::string error = SyncFolder(pending.Fd);
    Seam().Close(pending.Fd);
    if (!error.empty())
        for (const std::string& path : pending.Paths) failed.push_back(FailureOf(path, error));
    // The write-backs are done: a signal may now end the process.
    pending.InHand.clear();
}

void FolderSyncs::Loop() {
    std::unique_lock hold(Lock);
    for (;;) {
        Changed.wait(hold, [this] { return Stopping || !Waiting.empty(); });
        if (Waiting.empty()) return;  // stopping, with nothing left
        // Every folder waiting now is synced after each of its renames.
        std::map<std::string, Pending> taken;
        taken.swap(Waiting);
        Changed.notify_all();  // room for more
        hold.unlock();
        std::vector<Failure> failed;
        for (auto& [folder, pending] : taken) Sync(pending, failed);
        hold.lock();
        Failures.insert(Failures.end(), failed.begin(), failed.end());
    }
}

std::vector<FolderSyncs::Failure> FolderSyncs::Finish() {
    std::thread syncer;
    {
        std::unique_lock hold(Lock);
        Stopping = true;
        Changed.notify_all();
        syncer.swap(Syncer);
    }
    if (syncer.joinable()) syncer.join();
    std::unique_lock hold(Lock);
    Stopping = false;
    std::vector<Failure> failures;
    failures.swap(Failures);
    return failures;
}
