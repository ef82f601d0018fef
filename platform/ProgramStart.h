// SPDX-License-Identifier: MIT
#pragma once
#include <string>
#include <vector>

// Starting outside programs. Arguments go to the program as an argument list, never through a
// shell. The started program is not waited for.

enum class StartResult { Started, NotFound, Failed };

// Looks `program` up on PATH, as given and then without a trailing ".exe", and starts it with
// `arguments`. NotFound when neither form is on PATH.
StartResult StartProgram(const std::string& program, const std::vector<std::string>& arguments);

// Opens a file with the desktop's default opener (xdg-open).
StartResult OpenWithDefaultApplication(const std::string& path);

// Opens a web address in the desktop's default browser (xdg-open).
StartResult OpenUrl(const std::string& url);
