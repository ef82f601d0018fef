// SPDX-License-Identifier: MIT
// TForm1: the search and replace commands, Stop, the search options, the two replace options and
// the folder browser.
#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <string>

#include "CodePage.h"
#include "FileNameFilter.h"
#include "FolderBrowser.h"
#include "FolderListing.h"
#include "FolderWalk.h"
#include "InputQuery.h"
#include "IntegerText.h"
#include "NumberFormat.h"
#include "RunCommands.h"
#include "TForm1.h"
#include "TListView.h"
#include "TStringList.h"
#include "WalkOptions.h"

namespace {

// How long the Search command waits for a walk before it runs the event loop: less than a
// frame, and enough for a small tree, which thus ends as if walked on the window's thread.
constexpr std::chrono::milliseconds FirstWalkWait(10);
// How often the event loop looks at the walk meanwhile: the count in Label4 is repainted at
// most once a frame (RepaintNow), and the search starts within this time of the walk's end.
constexpr int WalkTick = 4;

}  // namespace

// Search: the folder, the text and the options as they stand now (the boxes take typing while
// the folder is walked); the window's event loop runs while it is walked (WaitForWalk).
// The text, limit and Regular Expression option are noted for the rows of the run (RowSearches)
// before it starts; a command that does not go on leaves the note as it was. With Regular
// Expression, an expression that is none starts nothing: the status text says why
// (StartSearchRun), and SearchRefused is set.
void TForm1::Button1Click() {
    const std::u16string text = ToWide(Edit2->text());
    const std::u16string sizeLimitText = ToWide(SizeLimitText);
    const uint32_t previousTag = RowSearchTag;
    const uint32_t statusWrites = StatusTextWrites;
    SearchRefused = false;
    RowSearches.push_back(
        {NarrowCodePage().ToNarrow(text), StrToIntDef(sizeLimitText, 0), RegexChecked()});
    RowSearchTag = static_cast<uint32_t>(RowSearches.size());
    // The globs are matched as the bytes of names on disk: typed text goes there as UTF-8, as
    // file names do.
    WalkOptions walkOptions;
    walkOptions.FileNames = FileNameFilter::FromList(PathToBytes(ToWide(FileNamesText)));
    walkOptions.SkipVersionControl = SkipVersionControlFolders1->isChecked();
    bool wentOn = false;
    try {
        wentOn = StartSearchRun(
            *this, ToWide(Edit1->text()), text, CheckBox1->isChecked(), sizeLimitText,
            [this](FolderWalk& walk) { return WaitForWalk(walk); }, walkOptions);
    } catch (...) {
        RowSearches.pop_back();
        RowSearchTag = previousTag;
        throw;
    }
    if (!wentOn) {
        RowSearches.pop_back();
        RowSearchTag = previousTag;
        SearchRefused = StatusTextWrites != statusWrites;
    }
}

// The menu's Search says "Searching..." whatever the command did, but where it refused an
// expression: the reason stays.
void TForm1::Search1Click() {
    Button1Click();
    if (!SearchRefused) SetStatusText(u"Searching...");
}

void TForm1::Edit2KeyPress(QChar& key) {
    if (key == QChar(13)) Button1Click();
}

// Replace: the files of every row, top down as they stand now.
void TForm1::Button3Click() {
    TStringList fileList;
    for (int row = 0; row < ListView1->RowCount(); ++row)
        fileList.Add(std::u16string(ListView1->Text(row, 1)));
    StartReplaceRun(*this, fileList, ToWide(Edit3->text()), ToWide(Edit4->text()));
}

void TForm1::Replace1Click() { Button3Click(); }

void TForm1::Edit4KeyPress(QChar& key) {
    if (key == QChar(13)) Button3Click();
}

void TForm1::Edit3KeyPress(QChar& key) {
    if (key == QChar(13)) Edit4->setFocus();
}

// The Stop step: a search that is to go on stops after the file in hand.
void TForm1::StopSearch1Click() {
    if (Search.Stop()) SetStatusText(u"Stoping...");
}

void TForm1::StopSearch2Click() {
    StopSearch1Click();
    SetStatusText(u"Stopped...");
}

void TForm1::CaseSensitive1Click() { CaseSensitive1->setChecked(!CaseSensitive1->isChecked()); }

void TForm1::ReplaceAll1Click() { ReplaceAll1->setChecked(!ReplaceAll1->isChecked()); }

// File Names: the box opens with the globs in force; OK takes what was typed as it stands (an
// empty entry keeps every file again), Cancel changes nothing.
void TForm1::FileNames1Click() {
    QString text = FileNamesText;
    if (!InputQuery(this, QStringLiteral("File Names"),
                    QStringLiteral("Search only files whose names match, separated by \";\"\n"
                                   "(e.g. *.c;*.h;!*.min.js). A name is kept when it matches\n"
                                   "any glob without \"!\" (or there is none) and no glob with\n"
                                   "\"!\". Empty: every file. Folders are always searched."),
                    text))
        return;
    FileNamesText = text;
}

void TForm1::SkipVersionControlFolders1Click() {
    SkipVersionControlFolders1->setChecked(!SkipVersionControlFolders1->isChecked());
}

void TForm1::RegularExpression1Click() {
    RegularExpression1->setChecked(!RegularExpression1->isChecked());
}

// Browse: the chosen folder, ending in "/", becomes the folder to search.
void TForm1::Button2Click() {
    QString folder;
    if (SelectDirectory(this, QStringLiteral("Search Folder"), folder))
        Edit1->setText(ToQString(IncludeTrailingPathDelimiter(ToWide(folder))));
}

bool TForm1::WaitForWalk(FolderWalk& walk) {
    if (walk.WaitForEnd(FirstWalkWait)) return true;
    QEventLoop loop;
    QTimer tick;
    bool ended = false;
    int32_t shown = -1;
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!Search.Requested()) walk.Stop();
        if (!Search.Requested() || walk.WaitForEnd(std::chrono::milliseconds(0))) {
            ended = true;
            loop.quit();
            return;
        }
        const int32_t files = walk.FilesCollected();
        if (files == shown) return;
        shown = files;
        SetTotalFilesCaption(FormatGrouped(files));
        RepaintNow();
    });
    tick.start(WalkTick);
    Walking = true;
    loop.exec();
    Walking = false;
    return ended;
}

bool TForm1::TakesCommand(void (TForm1::*handler)()) const {
    return !Walking || handler == &TForm1::StopSearch1Click ||
           handler == &TForm1::StopSearch2Click || handler == &TForm1::Exit1Click;
}
