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

CommandRefusal SearchRefusal(const std::u16string& folder, const std::u16string& text,
                             bool searchBusy, bool regex, const CodePage& codePage) {
    if (!DirectoryExists(folder)) return {"no such folder: " + PathToBytes(folder)};
    if (text.empty()) return {"the search text is empty"};
    if (searchBusy) return {"a search is running"};
    if (regex) {
        const std::u16string refusal = ExpressionRefusal(text, nullptr, true, codePage);
        if (!refusal.empty()) return {CodePage::Utf8().ToNarrow(refusal), true};
    }
    return {};
}

CommandRefusal ReplaceRefusal(const std::u16string& oldText, const std::u16string& newText,
                              bool regex, bool caseSensitive, const CodePage& codePage) {
    // A line break would never match, or would put a bare line break into a file whose lines
    // end otherwise.
    const auto holdsBreak = [](const std::u16string& text) {
        return text.find_first_of(u"\r\n") != std::u16string::npos;
    };
    if (holdsBreak(oldText) || holdsBreak(newText))
        return {"the old or the new text holds a line break (CR or LF); nothing was replaced"};
    // Narrowed texts that come back altered would replace other text than the one asked for,
    // or write look-alikes into the files.
    if (!ReplaceTextsSurvive(oldText, newText, codePage))
        return {"the old or the new text has characters that " + std::string(codePage.Name()) +
                " cannot hold; nothing was replaced"};
    if (regex) {
        const std::u16string refusal =
            ExpressionRefusal(oldText, &newText, !caseSensitive, codePage);
        if (!refusal.empty()) return {CodePage::Utf8().ToNarrow(refusal), true};
    }
    return {};
}

bool StartSearchRun(RunHost& host, const std::u16string& folder, const std::u16string& text,
                    bool includeSubfolders, const std::u16string& sizeLimitText,
                    const WalkWait& waitForWalk, const WalkOptions& walkOptions) {
    const CodePage& codePage = host.NarrowCodePage();
    const bool regex = host.RegexChecked();
    if (const CommandRefusal refusal =
            SearchRefusal(folder, text, host.Search.Busy(), regex, codePage)) {
        if (refusal.Shown) host.SetStatusText(CodePage::Utf8().ToWide(refusal.Reason));
        return false;
    }
    const std::string narrowFolder = codePage.ToNarrow(folder);
    const std::string narrowText = codePage.ToNarrow(text);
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
    const bool regex = host.RegexChecked();
    if (const CommandRefusal refusal =
            ReplaceRefusal(oldText, newText, regex, host.CaseSensitiveChecked(), codePage)) {
        if (refusal.Shown) host.SetStatusText(CodePage::Utf8().ToWide(refusal.Reason));
        return false;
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
