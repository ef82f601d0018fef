// SPDX-License-Identifier: MIT
// TForm1: the result list: sorting, removing and clearing rows, and viewing the files.
#include <QLineEdit>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "CodePage.h"
#include "IntegerText.h"
#include "MatchesWindow.h"
#include "ProgramStart.h"
#include "RegexPattern.h"
#include "TForm1.h"
#include "TListView.h"
#include "TStatusBar.h"
#include "TextCompare.h"

int CompareResultKeys(int column, bool ascending, std::u16string_view key1,
                      std::u16string_view key2) {
    if (!ascending) std::swap(key1, key2);
    if (column == 1) return CompareTextIgnoreCase(key1, key2);
    // The difference of two 32-bit values, kept within 32 bits whatever the texts hold.
    const int64_t difference =
        static_cast<int64_t>(StrToIntDef(key1, 0)) - static_cast<int64_t>(StrToIntDef(key2, 0));
    return static_cast<int>(std::clamp<int64_t>(difference, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
}

int TForm1::ListView1Compare(int item1, int item2, int sortColumn) const {
    return CompareResultKeys(sortColumn, SortAscending, ListView1->Text(item1, sortColumn),
                             ListView1->Text(item2, sortColumn));
}

// Flips the direction, then reorders all rows by the clicked column. Rows that compare equal
// keep their order. The selection and the current row stay with their rows.
void TForm1::ListView1ColumnClick(int column) {
    SortAscending = !SortAscending;
    if (ListView1->RowCount() < 2) return;
    ListView1->SortRows(
        [this, column](int item1, int item2) { return ListView1Compare(item1, item2, column); });
}

// Deletes the selected rows, last to first, with one redraw at the end.
void TForm1::RemoveSelected1Click() {
    const std::vector<int> selected = ListView1->SelectedRows();
    if (selected.empty()) return;
    ListView1->RemoveRows(selected);
}

void TForm1::RemoveSelected2Click() { RemoveSelected1Click(); }

void TForm1::Clear1Click() { ListView1->Clear(); }

void TForm1::Clear2Click() {
    ListView1->Clear();
    SetStatusText(u"");
}

void TForm1::NewSearch1Click() {
    ListView1->Clear();
    SetStatusText(u"New Search.");
}

// For each selected row, top down: "notepad++.exe", else "notepad.exe", else the desktop's
// default opener, with the path as the one argument (never through a shell). Whether an editor
// started is not looked at.
void TForm1::ViewSelectedFiles() {
    std::vector<std::string> paths;
    for (int row : ListView1->SelectedRows()) paths.push_back(PathToBytes(ListView1->Text(row, 1)));
    for (const std::string& path : paths) {
        if (StartProgram("notepad++.exe", {path}) != StartResult::NotFound) continue;
        if (StartProgram("notepad.exe", {path}) != StartResult::NotFound) continue;
        OpenWithDefaultApplication(path);
    }
}

void TForm1::View1Click() { ViewSelectedFiles(); }

void TForm1::RunSelected1Click() { View1Click(); }

void TForm1::ListView1DblClick() { ViewSelectedFiles(); }

void TForm1::ShowMatches1Click() {
    const std::vector<int> selected = ListView1->SelectedRows();
    if (!selected.empty()) ShowMatches(selected.front());
}

void TForm1::ShowMatches2Click() { ShowMatches1Click(); }

MatchesWindow* TForm1::ShowMatches(int row) {
    const uint32_t tag = ListView1->Tag(row);
    RowSearch search;
    if (tag > 0 && tag <= RowSearches.size()) {
        search = RowSearches[tag - 1];
    } else {
        search.Text = NarrowCodePage().ToNarrow(ToWide(Edit2->text()));
        search.SizeLimit = StrToIntDef(ToWide(SizeLimitText), DefaultSizeLimit);
        search.Regex = RegexChecked();
    }
    MatchesWindow* window = nullptr;
    try {
        window = new MatchesWindow(this, std::u16string(ListView1->Text(row, 1)), search.Text,
                                   NarrowCodePage(), search.SizeLimit,
                                   StrToIntDef(ListView1->Text(row, 2), -1), search.Regex);
    } catch (const EInvalidExpression& error) {
        SetStatusText(CodePage::Utf8().ToWide(error.Message()));
        return nullptr;
    }
    window->show();
    return window;
}
