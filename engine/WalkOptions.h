// SPDX-License-Identifier: MIT
#pragma once
#include "FileNameFilter.h"

// What a walk (CollectFiles) leaves out beyond its size limit. The defaults leave out nothing,
// so a walk made without options is the walk as it always was.
struct WalkOptions {
    // The files kept, by name; folders are walked whatever their names.
    FileNameFilter FileNames;
    // Folders named ".git", ".hg", ".svn", ".bzr", "_darcs" or "CVS" (exactly, case and all)
    // are neither listed nor walked: they hold version-control data, not the files of the tree.
    // The folder the walk starts from is walked whatever its name.
    bool SkipVersionControl = false;
};
