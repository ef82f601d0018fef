// SPDX-License-Identifier: MIT
#pragma once
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "RunHost.h"
#include "TThread.h"

// A host that turns every display call into a line of text, so a test compares a run with a
// literal list. Rows are kept as well, for the Replace command's path list.
class RecordingHost : public RunHost {
public:
    explicit RecordingHost(const CodePage& codePage = CodePage::System()) : Page(codePage) {}

    const CodePage& NarrowCodePage() const override { return Page; }
    int ProgressPosition() const override { return Position; }
    void SetProgressPosition(int position) override {
        Position = position;
        Log.push_back("position " + std::to_string(position));
        if (AtPosition) AtPosition(position);
    }
    void SetProgressMax(int maximum) override {
        Max = maximum;
        Log.push_back("max " + std::to_string(maximum));
    }
    void SetTotalFilesCaption(const std::u16string& caption) override {
        Log.push_back("label4 " + Utf8(caption));
    }
    void SetCurrentFileCaption(const std::u16string& caption) override {
        Log.push_back("label6 " + Utf8(caption));
    }
    void SetStatusText(const std::u16string& text) override {
        Status = Utf8(text);
        Log.push_back("status " + Status);
    }
    int RowCount() const override { return static_cast<int>(Rows.size()); }
    void AppendRow(const std::u16string& number, const std::u16string& path,
                   const std::u16string& count) override {
        Rows.push_back({Utf8(number), Utf8(path), Utf8(count)});
        Log.push_back("row " + Utf8(number) + " " + Utf8(path) + " " + Utf8(count));
    }
    void RepaintNow() override { Log.push_back("repaint"); }
    bool ReplaceAllChecked() const override { return ReplaceAll; }
    bool CaseSensitiveChecked() const override { return CaseSensitive; }
    bool RegexChecked() const override { return Regex; }
    int CountingHelpers() const override { return Helpers; }
    int ReplaceHelpers(int) const override { return Helpers; }
    void FileSkipped(const std::u16string& path, const std::string& reason) override {
        Skipped.push_back(Utf8(path) + ": " + reason);
    }
    void FileNote(const std::string& note) override { Notes.push_back(note); }
    bool KeepsUndo() const override { return KeepUndo; }

    // Runs queued steps on this (main) thread until both kinds of run are idle and no worker is
    // left, or until `timeoutMs` has passed. Returns true when everything ended.
    bool RunUntilIdle(int timeoutMs = 20000) {
        for (int waited = 0; waited < timeoutMs;) {
            CheckSynchronize();
            if (RunningThreadCount() == 0) {
                CheckSynchronize();
                return true;
            }
            if (!WaitForSynchronize(1)) ++waited;
        }
        return false;
    }

    static std::string Utf8(const std::u16string& text) { return PathToBytes(text); }

    struct Row {
        std::string Number, Path, Count;
    };
    const CodePage& Page;
    std::vector<std::string> Log;
    std::vector<Row> Rows;
    std::vector<std::string> Skipped;
    std::vector<std::string> Notes;
    // Off unless a test turns it on: a run then keeps its undo under $XDG_STATE_HOME.
    bool KeepUndo = false;
    std::string Status;
    int Position = 0;
    int Max = 100;
    bool ReplaceAll = true;
    bool CaseSensitive = false;
    bool Regex = false;
    // Called by every SetProgressPosition, after it is logged: a test's command given between
    // one file's steps and the next, as a click on the window's Stop button would be.
    std::function<void(int)> AtPosition;
    // How many helpers count a search's files beside its worker, or prepare a replace's files
    // ahead of it; hosts made while a test sets HelpersByDefault start with that value.
    static inline int HelpersByDefault = 0;
    int Helpers = HelpersByDefault;
};

// The parts of an expected log one after another.
inline std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The lines the progress step of the run's file `i` (RunThread::ShowProgress) writes to a
// RecordingHost: the bar at `position`, the current-file caption "(i)  name" with the name
// after the last '/' of `path` (an index below 1,000, so without a group separator), the
// repaint.
inline std::vector<std::string> FileStep(int i, std::string_view path, int position) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return {"position " + std::to_string(position),
            "label6 (" + std::to_string(i) + ")  " + std::string(name), "repaint"};
}
// The same where the bar counted the i files before it from 0, as in a run nothing interrupts.
inline std::vector<std::string> FileStep(int i, std::string_view path) {
    return FileStep(i, path, i + 1);
}

// Main thread: runs queued steps one batch at a time until `done` holds (checked after every
// batch) or `timeoutMs` has passed. Returns whether `done` came to hold.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        CheckSynchronize(0);
        if (done()) return true;
        WaitForSynchronize(1);
    }
    return false;
}
