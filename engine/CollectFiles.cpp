// SPDX-License-Identifier: MIT
#include "CollectFiles.h"

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "FileRead.h"
#include "FolderListing.h"
#include "KernelFileSystem.h"
#include "ListingAhead.h"

namespace {

// A folder's identity.
struct FolderKey {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const FolderKey&) const = default;
};

struct FolderKeyHash {
    std::size_t operator()(const FolderKey& key) const noexcept {
        // Inodes of one device are mostly small and dense; the multiplication spreads them.
        return static_cast<std::size_t>(
            (static_cast<uint64_t>(key.Inode) ^ (static_cast<uint64_t>(key.Device) << 32)) *
            0x9E3779B97F4A7C15ull);
    }
};

// The device of a folder whose identity could not be had: no real device has it, so every
// folder below it counts as reached across a mount.
constexpr dev_t UnknownDevice = static_cast<dev_t>(-1);

// How often, in files collected, a long folder brings the control's count up to date.
constexpr int ReportEvery = 1024;

bool IsDotEntry(const std::u16string& name) {
    return (name.size() == 1 && name[0] == u'.') ||
           (name.size() == 2 && name[0] == u'.' && name[1] == u'.');
}

// A folder of a version-control system's own data (WalkOptions::SkipVersionControl).
bool IsVersionControlFolder(std::u16string_view name) {
    static constexpr std::u16string_view Names[] = {u".git", u".hg",    u".svn",
                                                    u".bzr", u"_darcs", u"CVS"};
    for (const std::u16string_view folder : Names)
        if (name == folder) return true;
    return false;
}

// The system's message for `error`, after what could not be done.
std::string Reason(const char* what, int error) {
    char buffer[256];
    // The GNU form: returns the message, which may or may not live in `buffer`.
    return std::string(what) + ": " + strerror_r(error, buffer, sizeof buffer);
}

// A folder's path as it is named to the user: without the "/" that ends it in DirList.
std::u16string FolderName(std::u16string_view folder) {
    if (folder.size() > 1 && folder.back() == u'/') folder.remove_suffix(1);
    return std::u16string(folder);
}

class Walk {
public:
    Walk(TStringList& fileList, TStringList& dirList, int32_t sizeLimit, const CodePage& codePage,
         WalkControl* control, std::vector<WalkError>* errors, const WalkOptions& options)
        : Files(fileList),
          Dirs(dirList),
          Limit(sizeLimit),
          Page(codePage),
          Control(control),
          Errors(errors),
          Names(options.FileNames),
          FilterNames(!options.FileNames.KeepsEverything()),
          SkipVersionControl(options.SkipVersionControl) {}

    // Lists the starting folder; its own entries are joined as narrow text.
    void ListStart(const std::string& narrowFolder) {
        Page.AppendWide(narrowFolder, Pattern);
        dev_t startDevice = UnknownDevice;
        ino_t inode = 0;
        if (FolderIdentity(Pattern, startDevice, inode)) {
            Met.insert({startDevice, inode});
            // A user who names a folder of the kernel's file systems gets it, and what is below.
            SkipKernelFolders = !OnKernelFileSystem(Pattern, startDevice);
        } else {
            startDevice = UnknownDevice;
        }
        // Folders already in the list when the walk began are walked as well.
        for (int i = 0; i < Dirs.Count(); ++i) {
            dev_t device = UnknownDevice;
            if (FolderIdentity(std::u16string(Dirs[i]), device, inode))
                Met.insert({device, inode});
            else
                device = UnknownDevice;
            Devices.push_back(device);
        }
        const std::size_t folderLength = Pattern.size();
        Pattern += u"*.*";
        const int first = FindFirst(Pattern, faAnyFile | faUnexamined, Rec, &Folders);
        if (first != 0) {
            if (first != EndOfListing)
                Failed(FolderName(std::u16string_view(Pattern).substr(0, folderLength)),
                       Reason("cannot list", first));
            return;
        }
        std::string narrowPath;
        int next = 0;
        do {
            if (Stopped()) break;
            if (IsDotEntry(Rec.Name)) continue;
            if ((Rec.Attr & faUnexamined) != 0) {
                narrowPath.assign(narrowFolder);
                Page.AppendNarrow(Rec.Name, narrowPath);
                Failed(Page.ToWide(narrowPath), Reason("cannot examine", Rec.Error));
                continue;
            }
            const bool isFolder = (Rec.Attr & faDirectory) != 0;
            if (!Wanted(isFolder, Rec.Name)) continue;
            if (isFolder ? !MeetsFirstTime() : Rec.Size > Limit) continue;
            narrowPath.assign(narrowFolder);
            Page.AppendNarrow(Rec.Name, narrowPath);
            if (isFolder) narrowPath += '/';
            Path.clear();
            Page.AppendWide(narrowPath, Path);
            if (isFolder && !Enters(startDevice)) continue;
            Append(isFolder);
        } while ((next = FindNext(Rec)) == 0);
        FindClose(Rec);
        if (next != 0 && next != EndOfListing)
            Failed(FolderName(std::u16string_view(Pattern).substr(0, folderLength)),
                   Reason("cannot list", next));
        Report();
    }

    // Lists every folder of DirList, including those appended meanwhile; deeper names are
    // joined in wide text. The listings are made on two threads (ListingAhead) and taken here
    // in DirList order.
    void ListSubfolders() {
        ListingAhead ahead(Control != nullptr ? &Control->StopRequested : nullptr);
        Ahead = &ahead;
        for (int i = 0; i < Dirs.Count(); ++i) ahead.Add(std::u16string(Dirs[i]) + u"*.*");
        for (int i = 0; i < Dirs.Count() && !Stopped(); ++i) {
            const ListingAhead::Listing& listing = ahead.Take(static_cast<std::size_t>(i));
            const std::u16string_view folder = Dirs[i];
            if (listing.Result != 0) {
                if (listing.Result != EndOfListing && listing.Result != ECANCELED)
                    Failed(FolderName(folder), Reason("cannot list", listing.Result));
                continue;
            }
            const dev_t folderDevice = Devices[static_cast<std::size_t>(i)];
            for (const TSearchRec& entry : listing.Entries) {
                if (Stopped()) break;
                if (IsDotEntry(entry.Name)) continue;
                if ((entry.Attr & faUnexamined) != 0) {
                    Failed(std::u16string(folder) + entry.Name,
                           Reason("cannot examine", entry.Error));
                    continue;
                }
                const bool isFolder = (entry.Attr & faDirectory) != 0;
                if (!Wanted(isFolder, entry.Name)) continue;
                Rec.Device = entry.Device;
                Rec.Inode = entry.Inode;
                if (isFolder ? !MeetsFirstTime() : entry.Size > Limit) continue;
                Path.clear();
                Path.reserve(folder.size() + entry.Name.size() + 1);
                Path.append(folder);
                Path.append(entry.Name);
                if (isFolder) Path += u'/';
                if (isFolder && !Enters(folderDevice)) continue;
                Append(isFolder);
            }
            if (!Stopped() && listing.End != 0 && listing.End != EndOfListing)
                Failed(FolderName(folder), Reason("cannot list", listing.End));
            Report();
        }
        Ahead = nullptr;
    }

private:
    bool Stopped() const {
        return Control != nullptr && Control->StopRequested.load(std::memory_order_relaxed);
    }

    void Failed(std::u16string path, std::string reason) {
        if (Errors != nullptr) Errors->push_back({std::move(path), std::move(reason)});
    }

    void Report() {
        if (Control != nullptr)
            Control->FilesCollected.store(Files.Count(), std::memory_order_relaxed);
    }

    // False for an entry the options leave out: a file whose name the filter does not keep, a
    // version-control folder. Without options, true at the cost of two tests.
    bool Wanted(bool isFolder, const std::u16string& name) {
        if (isFolder) return !SkipVersionControl || !IsVersionControlFolder(name);
        if (!FilterNames) return true;
        NameBytes.clear();
        CodePage::Utf8().AppendNarrow(name, NameBytes);  // the name's bytes on disk
        return Names.Matches(NameBytes);
    }

    // Appends Path, and for a folder its identity from Rec.
    void Append(bool isFolder) {
        if (!isFolder) {
            Files.Add(Path);
            if (Files.Count() % ReportEvery == 0) Report();
            return;
        }
        Dirs.Add(Path);
        Devices.push_back(Rec.Device);
        if (Ahead != nullptr) Ahead->Add(Path + u"*.*");
    }

    // True the first time the walk meets the folder in Rec (by device and inode); it is then
    // known to the walk.
    bool MeetsFirstTime() { return Met.insert({Rec.Device, Rec.Inode}).second; }

    // False for the folder in Rec, at Path, when it lies on a kernel file system that the walk
    // leaves out. The type is looked up only where the folder's device is not the one of the
    // folder it was found in (a mount point, or a link across one), once per device.
    bool Enters(dev_t parentDevice) {
        if (!SkipKernelFolders || Rec.Device == parentDevice) return true;
        auto [known, inserted] = KernelDevices.try_emplace(Rec.Device, false);
        if (inserted) known->second = OnKernelFileSystem(Path, Rec.Device);
        return !known->second;
    }

    TStringList& Files;
    TStringList& Dirs;
    const int64_t Limit;  // the size limit widened with its sign
    const CodePage& Page;
    WalkControl* const Control;            // null: nobody watches
    std::vector<WalkError>* const Errors;  // null: nobody is told
    const FileNameFilter& Names;
    const bool FilterNames;         // false when Names keeps every file
    const bool SkipVersionControl;  // WalkOptions::SkipVersionControl
    std::string NameBytes;          // reused for every file name Names is asked about
    std::vector<dev_t> Devices;     // parallel to Dirs: each folder's device
    std::unordered_set<FolderKey, FolderKeyHash> Met;  // every folder met so far
    std::unordered_map<dev_t, bool> KernelDevices;     // devices looked up: on a kernel file system
    bool SkipKernelFolders = true;  // false when the start is on a kernel file system
    TSearchRec Rec;                 // reused for every entry
    ListingAhead* Ahead = nullptr;  // the listings of ListSubfolders while it runs
    FolderCache Folders;            // for the start's listing, when its path is long
    std::u16string Pattern;         // reused for every listing
    std::u16string Path;            // reused for every entry
};

}  // namespace

void CollectFiles(TStringList& fileList, TStringList& dirList, int32_t sizeLimit,
                  bool includeSubfolders, const std::string& folder, const CodePage& codePage,
                  WalkControl* control, std::vector<WalkError>* errors,
                  const WalkOptions& options) {
    std::string narrowFolder = folder;
    if (narrowFolder.empty() || narrowFolder.back() != '/') narrowFolder += '/';
    Walk walk(fileList, dirList, sizeLimit, codePage, control, errors, options);
    walk.ListStart(narrowFolder);
    if (includeSubfolders) walk.ListSubfolders();
}
