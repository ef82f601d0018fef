// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "RunHost.h"
#include "TStringList.h"
#include "WalkOptions.h"

class FolderWalk;

// The Search and Replace commands, once a front end has read its values: the window from its
// boxes, check box and menu marks, the CLI from its arguments, the tests directly. Each shows
// "Preparing...", prepares the progress display, requests the run of its kind and makes one
// worker, which starts itself, reports through the host's steps and deletes itself when done.
// Both return before the worker's BeginRun; the caller neither waits for the worker nor deletes
// it. Main thread only; the host must outlive the worker.

// Waits, on the main thread, until `walk` has ended or the search is no longer requested (Stop,
// which must then stop the walk), showing the files collected meanwhile as the caption of
// Label4. False when the program is ending and the command is to do nothing more. The window
// runs its event loop meanwhile; the CLI only waits.
using WalkWait = std::function<bool(FolderWalk& walk)>;

// The file-size limit a search starts with, in bytes, and as the text the user would type: the
// window's Set Limit Size box, its caption's fallback and the CLI's --size-limit take it from
// here.
constexpr int32_t DefaultSizeLimit = 524288;
constexpr const char* DefaultSizeLimitText = "524288";

// Why the Regular Expression option refuses these texts, in one line: "Invalid expression: "
// and the engine's message, or "Invalid replacement: " and what is wrong with `newText` (a
// group the expression lacks, a stray "$"); empty when they can be used. `text` is compiled as
// the run would compile it: narrowed in `codePage` and widened again. `newText` is null for a
// search.
std::u16string ExpressionRefusal(const std::u16string& text, const std::u16string* newText,
                                 bool ignoreCase, const CodePage& codePage);

// Why a command would do nothing at all with its values, in one line (UTF-8); empty when it
// would go on. The commands ask here and nowhere else; a front end that names the reason (the
// CLI) asks first, before it reads or shows anything. `Shown`: the window shows the reason as
// its status text (an expression's); the other conditions make its commands do nothing,
// silently.
struct CommandRefusal {
    std::string Reason;
    bool Shown = false;
    explicit operator bool() const { return !Reason.empty(); }
};
// The Search command's conditions: `folder` is a folder ("no such folder: FOLDER"), `text` is
// not empty ("the search text is empty"), no search is busy ("a search is running"), and with
// `regex`, an expression (ExpressionRefusal, ignoring case).
CommandRefusal SearchRefusal(const std::u16string& folder, const std::u16string& text,
                             bool searchBusy, bool regex, const CodePage& codePage);
// The Replace command's conditions: neither text holds a line break, which no line can hold
// ("the old or the new text holds a line break (CR or LF); nothing was replaced"), `codePage`
// holds both texts (ReplaceTextsSurvive: "the old or the new text has characters that PAGE
// cannot hold; nothing was replaced"), and with `regex`, an expression and a template of its
// groups (ExpressionRefusal, matching case as `caseSensitive` says).
CommandRefusal ReplaceRefusal(const std::u16string& oldText, const std::u16string& newText,
                              bool regex, bool caseSensitive, const CodePage& codePage);

// Search: does nothing at all when SearchRefusal refuses its values (an expression's reason
// becomes the status text); returns whether it went on. Then "Preparing...", the request of the
// search, the walk of `folder` (and, with `includeSubfolders`, of the folders below it) for the
// files within the size limit, on a thread of its own while `waitForWalk` waits, then each folder
// the walk could not list and each entry it could not examine to the host's FileSkipped,
// "Searching...", the number of files as progress maximum and Label4, and the worker, which
// searches them for `text`. A walk cut short by Stop makes a search stopped before its first file:
// no "Searching...", and a worker without files, which ends with "Search Done.". The folder and the
// text are narrowed in the host's code page. `sizeLimitText` is read as an integer text after
// "Preparing..." (EConvertError when it is none; a front end that must fail before any display
// checks it first). A failure of the walk itself is raised here. `walkOptions` leave files out by
// name and version-control folders out of the walk (WalkOptions); the defaults leave out nothing.
// With the host's Regular Expression option, `text` is an expression.
bool StartSearchRun(RunHost& host, const std::u16string& folder, const std::u16string& text,
                    bool includeSubfolders, const std::u16string& sizeLimitText,
                    const WalkWait& waitForWalk, const WalkOptions& walkOptions = WalkOptions());

// Replace: does nothing at all when ReplaceRefusal refuses its texts with the host's options
// (an expression's reason becomes the status text); returns whether it went on.
// Then "Preparing...", the number of files as progress maximum and Label4, the request of the
// replace and the worker, which replaces `oldText` by `newText` in every file of `fileList`, in
// its order. The Replace command does not look at ReplaceBusy: a command during a run makes a
// worker that is refused.
bool StartReplaceRun(RunHost& host, const TStringList& fileList, const std::u16string& oldText,
                     const std::u16string& newText);
