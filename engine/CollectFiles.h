#pragma once
#include <cstdint>
#include <string>

#include "CodePage.h"
#include "TStringList.h"

// Lists `folder` and, breadth first, every folder below it when `includeSubfolders` is set;
// appends to `fileList` every regular file whose size is at most `sizeLimit` (compared as
// signed 64-bit numbers) and to `dirList` every folder met, as a path ending in "/". The folder
// and the names of its own entries are joined as narrow text in `codePage`; deeper names are
// joined in wide text. A folder that cannot be listed contributes nothing. A folder that is, by
// device and inode, the folder being listed or one of its ancestors on the walk is not entered.
// Runs on the calling thread, with a helper thread that lists folders alongside and has ended
// when it returns; reports nothing and throws nothing of its own.
void CollectFiles(TStringList& fileList, TStringList& dirList, int32_t sizeLimit,
                  bool includeSubfolders, const std::string& folder, const CodePage& codePage);
