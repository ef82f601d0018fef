// SPDX-License-Identifier: MIT
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "LinePattern.h"
#include "RunThread.h"
#include "SearchAhead.h"
#include "Utf8LineCounter.h"

// The worker of a search: counts, in each file of FileList, the lines that contain SearchText
// ignoring case, and adds a row for every file with at least one. With `regex`, SearchText is a
// regular expression the command has found valid, and a line counts when it holds a match.
// Created on the main thread; starts itself and deletes itself when done. `sizeLimit` is the limit
// the command gave CollectFiles: no file is read past it, and one that holds more than it now (it
// grew since the walk, or yields more than the size it reports) is skipped as one that cannot be
// read.
class SearchThread : public RunThread {
public:
    SearchThread(RunHost& host, const TStringList& fileList, const std::string& searchText,
                 int32_t sizeLimit, bool regex = false);

protected:
    void AddResult();
    bool ClaimRun() override { return Host.Search.Claim(Ticket); }
    int32_t RunningField() const override { return Host.Search.SearchRunning; }
    void ReleaseRun() override { Host.Search.End(); }
    std::u16string DoneText() const override { return u"Search Done."; }
    void PrepareFile(int i) override;
    void ProcessFile(int i, TStringList& lines) override;
    bool TakeProcessedAhead(int i, std::exception_ptr& error) override;
    void FileStep() override;
    void ResetFileState() override { MatchCount = 0; }

private:
    std::string SearchText;  // narrow, as given
    int32_t SizeLimit;       // the walk's size limit, in bytes
    // SearchText widened and upper-cased (or compiled) once for the whole run; used on every
    // counting thread at once.
    LinePattern Matcher;
    // The same test on the bytes of a file without a byte-order mark, where the run's code page
    // is UTF-8 and the text upper-cased is ASCII; null otherwise. Used on every counting thread.
    std::unique_ptr<Utf8LineCounter> Counter;
    // The lines of file i that hold the text, in its bytes; on any counting thread.
    int32_t CountMatches(int i, std::string_view bytes, SearchAhead::Scratch& scratch) const;
    // Takes file i's outcome: its count into MatchCount, or its failure.
    void TakeOutcome(int i, std::exception_ptr& error);
    // The reading and counting of the files, on the worker and on helpers beside it.
    // Made once Counter is: the helpers count from the start.
    std::unique_ptr<SearchAhead> Ahead;
    // When the worker last handed files over (worker thread).
    std::chrono::steady_clock::time_point LastHandOff;
    int32_t MatchCount = 0;  // matching lines of the current file
    uint32_t Ticket = 0;     // this worker's ticket for its Claim (SearchRun)
};
