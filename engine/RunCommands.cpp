// SPDX-License-Identifier: MIT
#include "RunCommands.h"

#include "FolderListing.h"
#include "FolderWalk.h"
#include "IntegerText.h"
#include "LinePattern.h"
#include "LineReplacement.h"
#include "NumberFormat.h"
#include "SearchThread.h"
#include "StringReplaceThread.h"

std::u16string ExpressionRefusal(const std::u16string& text, const std::u16string* newText,
                                 bool ignoreCase, const CodePage& codePage) {
    try {
        const LinePattern pattern(codePage.ToWide(codePage.ToNarrow(text)), ignoreCase, true);
        if (newText != nullptr)
            LineReplacement(pattern, codePage.ToWide(codePage.ToNarrow(*newText)));
    } catch (const EInvalidExpression& error) {
        return CodePage::Utf8().ToWide(error.Message());
    }
    return {};
}

bool StartSearchRun(RunHost& host, const std::u16string& folder, const std::u16string& text,
                    bool includeSubfolders, const std::u16string& sizeLimitText,
                    const WalkWait& waitForWalk, const WalkOptions& walkOptions) {
    if (!DirectoryExists(folder) || host.Search.Busy() || text.empty()) return false;
    const CodePage& codePage = host.NarrowCodePage();
    const std::string narrowFolder = codePage.ToNarrow(folder);
    const std::string narrowText = codePage.ToNarrow(text);
    const bool regex = host.RegexChecked();
    if (regex) {
        const std::u16string refusal = ExpressionRefusal(text, nullptr, true, codePage);
        if (!refusal.empty()) {
            host.SetStatusText(refusal);
            return false;
        }
    }
    host.SetProgressPosition(0);
    host.SetStatusText(u"Preparing...");
    host.RepaintAll();
    const int32_t sizeLimit = StrToInt(sizeLimitText);
    // Requested from here on, so that Stop ends the walk.
    host.Search.Request();
    FolderWalk walk(sizeLimit, includeSubfolders, narrowFolder, codePage, walkOptions);
    if (!waitForWalk(walk)) return true;
    // A walk cut short by Stop (or by the end of a search run taken meanwhile) makes a search
    // stopped before its first file.
    const bool stopped = !host.Search.Requested();
    const TStringList noFiles;
    const TStringList& fileList = stopped ? noFiles : walk.FileList();
    // What the walk could not list or examine is named as a file that cannot be read is, before
    // the search begins; a stopped search names nothing more.
    if (!stopped)
        for (const WalkError& error : walk.Errors()) host.FileSkipped(error.Path, error.Reason);
    if (!stopped) host.SetStatusText(u"Searching...");
    host.SetProgressMax(fileList.Count());
    host.SetTotalFilesCaption(FormatGrouped(fileList.Count()));
    // Owns itself: it copies the list, starts at once and deletes itself when done.
    new SearchThread(host, fileList, narrowText, sizeLimit, regex);
    return true;
}

bool StartReplaceRun(RunHost& host, const TStringList& fileList, const std::u16string& oldText,
                     const std::u16string& newText) {
    const CodePage& codePage = host.NarrowCodePage();
    if (!ReplaceTextsSurvive(oldText, newText, codePage)) return false;
    const bool regex = host.RegexChecked();
    if (regex) {
        const std::u16string refusal =
            ExpressionRefusal(oldText, &newText, !host.CaseSensitiveChecked(), codePage);
        if (!refusal.empty()) {
            host.SetStatusText(refusal);
            return false;
        }
    }
    host.SetProgressPosition(0);
    host.SetStatusText(u"Preparing...");
    host.RepaintAll();
    host.SetProgressMax(fileList.Count());
    host.SetTotalFilesCaption(FormatGrouped(fileList.Count()));
    host.Replace.Request();
    // Owns itself: it copies the list, starts at once and deletes itself when done.
    new StringReplaceThread(host, fileList, oldText, newText, regex);
    return true;
}
