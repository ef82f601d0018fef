// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "CodePage.h"
#include "TStringList.h"
#include "WalkControl.h"
#include "WalkError.h"
#include "WalkOptions.h"

// Lists `folder` and, breadth first, every folder below it when `includeSubfolders` is set;
// appends to `fileList` every regular file whose size is at most `sizeLimit` (compared as
// signed 64-bit numbers) and to `dirList` every folder met, as a path ending in "/". The folder
// and the names of its own entries are joined as narrow text in `codePage`; deeper names are
// joined in wide text. Folders are reached whatever the length of their paths.
//
// A folder that cannot be listed (access refused, an I/O error), or an entry of one that cannot
// be examined, contributes nothing, and is appended to `errors`, when given, with its reason, in
// walk order; a folder whose listing fails part way keeps the entries read before. The starting
// folder is one of these. Broken links, and entries gone meanwhile, are no errors: they are
// neither files nor folders.
//
// Each folder is met at most once, known by device and inode whatever path leads to it (a link,
// a bind mount, two links to one place): the first path met in breadth-first order is kept, and
// a folder met again (the start and the folders already in `dirList` included) is left out. So
// links cannot make a walk endless, and links that fan out cannot multiply it. A folder on one
// of the kernel's virtual file systems (OnKernelFileSystem) is left out too, unless `folder` is
// itself on one.
//
// `options` leave out files by name and version-control folders (WalkOptions); a folder left
// out is not in `dirList` either. The defaults leave out nothing.
//
// With a `control`, the walk keeps its FilesCollected up to date and ends early, with the lists
// as far as they got, once its StopRequested is set.
//
// Runs on the calling thread, with a helper thread that lists folders alongside and has ended
// when it returns; reports nothing and throws nothing of its own.
void CollectFiles(TStringList& fileList, TStringList& dirList, int32_t sizeLimit,
                  bool includeSubfolders, const std::string& folder, const CodePage& codePage,
                  WalkControl* control = nullptr, std::vector<WalkError>* errors = nullptr,
                  const WalkOptions& options = WalkOptions());
