#include "CollectFiles.h"

#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "FolderListing.h"
#include "ListingAhead.h"

namespace {

// The identity of a folder in DirList and the index of the folder it was found in (-1 for the
// folder the walk starts from). Kept parallel to DirList, so the ancestors of any folder of the
// walk can be followed up to the start.
struct WalkedFolder {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool Known = false;  // false when the identity could not be had
    int Parent = -1;
};

bool IsDotEntry(const std::u16string& name) {
    return (name.size() == 1 && name[0] == u'.') ||
           (name.size() == 2 && name[0] == u'.' && name[1] == u'.');
}

class Walk {
public:
    Walk(TStringList& fileList, TStringList& dirList, int32_t sizeLimit, const CodePage& codePage)
        : Files(fileList), Dirs(dirList), Limit(sizeLimit), Page(codePage) {}

    // Lists the starting folder; its own entries are joined as narrow text.
    void ListStart(const std::string& narrowFolder) {
        Page.AppendWide(narrowFolder, Pattern);
        Start.Known = FolderIdentity(Pattern, Start.Device, Start.Inode);
        // Folders already in the list when the walk began are walked as well; they have no
        // ancestors on this walk.
        for (int i = 0; i < Dirs.Count(); ++i) {
            WalkedFolder folder;
            folder.Known = FolderIdentity(std::u16string(Dirs[i]), folder.Device, folder.Inode);
            Folders.push_back(folder);
        }
        Pattern += u"*.*";
        if (FindFirst(Pattern, faAnyFile, Rec) != 0) return;
        std::string narrowPath;
        do {
            if (IsDotEntry(Rec.Name)) continue;
            const bool isFolder = (Rec.Attr & faDirectory) != 0;
            if (isFolder ? IsOnWalk(-1) : Rec.Size > Limit) continue;
            narrowPath.assign(narrowFolder);
            Page.AppendNarrow(Rec.Name, narrowPath);
            if (isFolder) narrowPath += '/';
            Path.clear();
            Page.AppendWide(narrowPath, Path);
            Append(isFolder, -1);
        } while (FindNext(Rec) == 0);
        FindClose(Rec);
    }

    // Lists every folder of DirList, including those appended meanwhile; deeper names are
    // joined in wide text. The listings are made on two threads (ListingAhead) and taken here
    // in DirList order.
    void ListSubfolders() {
        ListingAhead ahead;
        Ahead = &ahead;
        for (int i = 0; i < Dirs.Count(); ++i) ahead.Add(std::u16string(Dirs[i]) + u"*.*");
        for (int i = 0; i < Dirs.Count(); ++i) {
            const ListingAhead::Listing& listing = ahead.Take(static_cast<std::size_t>(i));
            if (listing.Result != 0) continue;
            const std::u16string_view folder = Dirs[i];
            for (const TSearchRec& entry : listing.Entries) {
                if (IsDotEntry(entry.Name)) continue;
                const bool isFolder = (entry.Attr & faDirectory) != 0;
                Rec.Device = entry.Device;
                Rec.Inode = entry.Inode;
                if (isFolder ? IsOnWalk(i) : entry.Size > Limit) continue;
                Path.clear();
                Path.reserve(folder.size() + entry.Name.size() + 1);
                Path.append(folder);
                Path.append(entry.Name);
                if (isFolder) Path += u'/';
                Append(isFolder, i);
            }
        }
        Ahead = nullptr;
    }

private:
    void Append(bool isFolder, int parent) {
        if (!isFolder) {
            Files.Add(Path);
            return;
        }
        Dirs.Add(Path);
        Folders.push_back({Rec.Device, Rec.Inode, true, parent});
        if (Ahead != nullptr) Ahead->Add(Path + u"*.*");
    }

    // True when the folder entry in Rec is, by device and inode, the folder `listed` (an index
    // of DirList, or -1 for the start) or one of its ancestors on the walk.
    bool IsOnWalk(int listed) const {
        for (int i = listed; i >= 0; i = Folders[static_cast<std::size_t>(i)].Parent)
            if (Same(Folders[static_cast<std::size_t>(i)])) return true;
        return Same(Start);
    }
    bool Same(const WalkedFolder& folder) const {
        return folder.Known && folder.Device == Rec.Device && folder.Inode == Rec.Inode;
    }

    TStringList& Files;
    TStringList& Dirs;
    const int64_t Limit;  // the size limit widened with its sign
    const CodePage& Page;
    WalkedFolder Start;
    std::vector<WalkedFolder> Folders;  // parallel to Dirs
    TSearchRec Rec;                     // reused for every entry
    ListingAhead* Ahead = nullptr;      // the listings of ListSubfolders while it runs
    std::u16string Pattern;             // reused for every listing
    std::u16string Path;                // reused for every entry
};

}  // namespace

void CollectFiles(TStringList& fileList, TStringList& dirList, int32_t sizeLimit,
                  bool includeSubfolders, const std::string& folder, const CodePage& codePage) {
    std::string narrowFolder = folder;
    if (narrowFolder.empty() || narrowFolder.back() != '/') narrowFolder += '/';
    Walk walk(fileList, dirList, sizeLimit, codePage);
    walk.ListStart(narrowFolder);
    if (includeSubfolders) walk.ListSubfolders();
}
