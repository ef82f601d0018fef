// SPDX-License-Identifier: MIT
#pragma once
#include <string>

// A folder that a walk could not list, or an entry of a folder that it could not examine, and
// why ("cannot list: Permission denied"). A walk names these rather than leave them out in
// silence: a front end tells the user that the search was not complete.
struct WalkError {
    std::u16string Path;  // the folder without its trailing "/", or the entry's path
    std::string Reason;
};
