// SPDX-License-Identifier: MIT
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileRead.h"
#include "FolderListing.h"

// Lists folders on two threads for a walk that takes the listings one by one, in the order the
// folders were added. The walk's own thread lists folders too, and a helper thread lists the
// folders queued after the one the walk is waiting for, so the second processor does half of
// the examining of entries (one fstatat each) that makes up most of a walk. Each folder is
// listed whole by one thread through FindFirst/FindNext, so its entries come in the system's
// order; the walk sees exactly what a listing on its own thread would have given.
//
// Add, Take and the destructor are called by the walk's thread only.
class ListingAhead {
public:
    // One folder's listing: what FindFirst returned and every entry up to the end, those it
    // could not examine included (faUnexamined).
    struct Listing {
        std::u16string Pattern;  // the folder followed by "*.*"
        int Result = 0;          // FindFirst's result
        // How the listing ended: EndOfListing, the errno of a failure to read the folder on,
        // or 0 when it was cut short (the walk is ending).
        int End = 0;
        std::vector<TSearchRec> Entries;
        std::exception_ptr Error;  // a failure of the lister itself (out of memory)
        std::atomic<bool> Done{false};
    };

    // With `stop`, a listing in hand is cut short once *stop is set (the walk is ending and will
    // take no more listings).
    explicit ListingAhead(const std::atomic<bool>* stop = nullptr);
    ~ListingAhead();
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;

    // Queues a folder to be listed; its number is the count of folders added before it.
    void Add(std::u16string pattern);
    // The listing of folder `index`, listing it (or folders after it) on this thread while it
    // is not done. Folders must be taken in order; a taken listing stays valid until the next
    // Take. Rethrows a failure of the lister. Once the walk's stop request is set, a listing
    // not done yet may come back as an empty one whose Result is ECANCELED.
    const Listing& Take(std::size_t index);

private:
    Listing* ClaimNext();
    // Lists on the calling thread; `folders` is that thread's own, for folders whose paths are
    // too long to be opened whole.
    void List(Listing& listing, FolderCache& folders);
    bool Stopped() const { return Stop != nullptr && Stop->load(std::memory_order_relaxed); }
    void HelperLoop();

    std::mutex Lock;
    // Guarded by Lock: the queue (each listing's fields belong to the thread that claimed it
    // until Done is set), how far it has been claimed, and whether the helper is to end.
    std::vector<std::unique_ptr<Listing>> Listings;
    std::size_t Claimed = 0;
    bool Stopping = false;
    std::condition_variable Work;       // a folder was added, or Stopping was set
    std::atomic<std::size_t> Added{0};  // Listings.size(), for the helper to poll without Lock
    // Set by the destructor: a listing in hand is cut short, since nobody will take it.
    std::atomic<bool> Ending{false};
    const std::atomic<bool>* const Stop;  // the walk's own request to end; may be null
    Listing Cancelled;                    // what Take gives once the walk is asked to end
    FolderCache OwnFolders;               // the walk's thread's, for List
    std::thread Helper;                   // started when a second folder is waiting
};
