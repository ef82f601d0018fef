// SPDX-License-Identifier: MIT
#include "ListingAhead.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "TThread.h"

namespace {

// How long the helper looks for a new folder before it sleeps: folders of a walk come every
// few tens of microseconds, and waking a sleeping processor costs about as much.
constexpr auto HelperSpinTime = std::chrono::microseconds(200);

}  // namespace

ListingAhead::ListingAhead(const std::atomic<bool>* stop) : Stop(stop) {
    Cancelled.Result = ECANCELED;
    Cancelled.Done.store(true, std::memory_order_relaxed);
}

ListingAhead::~ListingAhead() {
    if (!Helper.joinable()) return;
    Ending.store(true, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> hold(Lock);
        Stopping = true;
    }
    Work.notify_one();
    Helper.join();
}

void ListingAhead::Add(std::u16string pattern) {
    auto listing = std::make_unique<Listing>();
    listing->Pattern = std::move(pattern);
    std::size_t waiting;
    {
        std::lock_guard<std::mutex> hold(Lock);
        Listings.push_back(std::move(listing));
        Added.store(Listings.size(), std::memory_order_release);
        waiting = Listings.size() - Claimed;
    }
    if (Helper.joinable()) {
        Work.notify_one();
    } else if (waiting >= 2) {
        // Without a second processor the helper would only take turns with this thread.
        if (std::thread::hardware_concurrency() >= 2) {
            try {
                Helper = std::thread(&ListingAhead::HelperLoop, this);
            } catch (const std::system_error&) {
                // No thread to be had: this thread lists everything.
            }
        }
    }
}

const ListingAhead::Listing& ListingAhead::Take(std::size_t index) {
    Listing* wanted;
    {
        std::lock_guard<std::mutex> hold(Lock);
        wanted = Listings[index].get();
        // The previous listing is no longer needed: free its entries.
        if (index > 0) Listings[index - 1]->Entries = std::vector<TSearchRec>();
    }
    for (int idle = 0; !wanted->Done.load(std::memory_order_acquire); ++idle) {
        // List the wanted folder, or one queued after it while the helper lists the wanted one.
        if (Listing* next = ClaimNext()) {
            List(*next, OwnFolders);
            continue;
        }
        // Asked to end: the wanted folder may never be listed now.
        if (Stopped()) return Cancelled;
        CpuRelax();
        // A helper that waits for a processor (a busy machine) gets this one now and then.
        if (idle % 1024 == 1023) std::this_thread::yield();
    }
    if (wanted->Error) std::rethrow_exception(wanted->Error);
    return *wanted;
}

ListingAhead::Listing* ListingAhead::ClaimNext() {
    std::lock_guard<std::mutex> hold(Lock);
    // A walk that ended early (it failed, or was asked to end) needs no more listings.
    if (Stopping || Stopped() || Claimed == Listings.size()) return nullptr;
    return Listings[Claimed++].get();
}

void ListingAhead::List(Listing& listing, FolderCache& folders) {
    TSearchRec rec;
    try {
        listing.Result = FindFirst(listing.Pattern, faAnyFile | faUnexamined, rec, &folders);
        if (listing.Result == 0) {
            for (;;) {
                listing.Entries.push_back(rec);
                listing.Entries.back().Handle = nullptr;  // the open listing stays with `rec`
                if (Ending.load(std::memory_order_relaxed) || Stopped()) break;
                const int next = FindNext(rec);
                if (next != 0) {
                    listing.End = next;
                    break;
                }
            }
        }
    } catch (...) {
        listing.Error = std::current_exception();
    }
    FindClose(rec);
    listing.Done.store(true, std::memory_order_release);
}

void ListingAhead::HelperLoop() {
    FolderCache folders;
    for (;;) {
        if (Listing* next = ClaimNext()) {
            List(*next, folders);
            continue;
        }
        // Everything added so far is claimed: look for a new folder for a moment, then sleep
        // until one is added.
        const std::size_t seen = Added.load(std::memory_order_acquire);
        const auto start = std::chrono::steady_clock::now();
        bool more = false;
        while (!more && std::chrono::steady_clock::now() - start < HelperSpinTime) {
            for (int i = 0; i < 64; ++i) CpuRelax();
            more = Added.load(std::memory_order_acquire) != seen;
        }
        if (more) continue;
        std::unique_lock<std::mutex> hold(Lock);
        Work.wait(hold, [this] { return Stopping || Claimed != Listings.size(); });
        if (Stopping) return;
    }
}
