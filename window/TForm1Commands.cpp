// TForm1: the search and replace commands, Stop, the two replace options and the folder browser.
#include <QAction>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <string>

#include "FolderBrowser.h"
#include "FolderListing.h"
#include "FolderWalk.h"
#include "IntegerText.h"
#include "NumberFormat.h"
#include "SearchThread.h"
#include "StringReplaceThread.h"
#include "TForm1.h"
#include "TListView.h"
#include "TStringList.h"

namespace {

// How long the Search command waits for a walk before it runs the event loop: less than a
// frame, and enough for a small tree, which thus ends as if walked on the window's thread.
constexpr std::chrono::milliseconds FirstWalkWait(10);
// How often the event loop looks at the walk meanwhile: the count in Label4 is repainted at
// most once a frame (RepaintNow), and the search starts within this time of the walk's end.
constexpr int WalkTick = 4;

}  // namespace

// Search: goes on only when the folder exists, no search is busy and there is a text to search
// for; otherwise it does nothing at all. The folder is walked on a thread of its own while the
// window's event loop runs (WaitForWalk); the worker then searches the files and reports
// through its steps.
void TForm1::Button1Click() {
    if (!DirectoryExists(ToWide(Edit1->text())) || Search.Busy() || Edit2->text().isEmpty())
        return;
    const CodePage& codePage = NarrowCodePage();
    // Read now: the boxes take typing while the folder is walked.
    const std::string folder = codePage.ToNarrow(ToWide(Edit1->text()));
    const std::string searchText = codePage.ToNarrow(ToWide(Edit2->text()));
    SetProgressPosition(0);
    SetStatusText(u"Preparing...");
    ForceRepaint();
    const int32_t sizeLimit = StrToInt(ToWide(SizeLimitText));
    // The search is requested from here on, so that Stop ends the walk.
    Search.Request();
    FolderWalk walk(sizeLimit, CheckBox1->isChecked(), folder, codePage);
    // The application is ending: the walk is let go and nothing more is done.
    if (!WaitForWalk(walk)) return;
    // A walk cut short by Stop (or by the end of a search run taken meanwhile) makes a search
    // stopped before its first file: the worker gets no file and ends with "Search Done.".
    const bool stopped = !Search.Requested();
    const TStringList noFiles;
    const TStringList& fileList = stopped ? noFiles : walk.FileList();
    if (!stopped) SetStatusText(u"Searching...");
    SetProgressMax(fileList.Count());
    SetTotalFilesCaption(FormatGrouped(fileList.Count()));
    // Owns itself: it copies the list, starts at once and deletes itself when done.
    new SearchThread(*this, fileList, searchText, sizeLimit);
}

void TForm1::Search1Click() {
    Button1Click();
    SetStatusText(u"Searching...");
}

void TForm1::Edit2KeyPress(QChar& key) {
    if (key == QChar(13)) Button1Click();
}

// Replace: the files of every row, top down as they stand now. A text to replace or a
// replacement that the narrow code page cannot hold would be written into the files as a
// look-alike or "?", so such a command does nothing at all.
void TForm1::Button3Click() {
    const CodePage& codePage = NarrowCodePage();
    const std::u16string oldText = ToWide(Edit3->text());
    const std::u16string newText = ToWide(Edit4->text());
    if (!ReplaceTextsSurvive(oldText, newText, codePage)) return;
    SetProgressPosition(0);
    SetStatusText(u"Preparing...");
    ForceRepaint();
    TStringList fileList;
    for (int row = 0; row < ListView1->RowCount(); ++row)
        fileList.Add(std::u16string(ListView1->Text(row, 1)));
    SetProgressMax(fileList.Count());
    SetTotalFilesCaption(FormatGrouped(fileList.Count()));
    Replace.Request();
    // Owns itself: it copies the list, starts at once and deletes itself when done.
    new StringReplaceThread(*this, fileList, codePage.ToNarrow(oldText),
                            codePage.ToNarrow(newText));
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
