// TForm1: the search and replace commands, Stop, the two replace options and the folder browser.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "CollectFiles.h"
#include "FolderBrowser.h"
#include "FolderListing.h"
#include "IntegerText.h"
#include "NumberFormat.h"
#include "SearchThread.h"
#include "StringReplaceThread.h"
#include "TForm1.h"
#include "TListView.h"
#include "TStringList.h"

// Search: goes on only when the folder exists, no search is busy and there is a text to search
// for; otherwise it does nothing at all. The folder is scanned here, on the window thread; the
// worker searches the files and reports through its steps.
void TForm1::Button1Click() {
    if (!DirectoryExists(ToWide(Edit1->text())) || SearchBusy != 0 || Edit2->text().isEmpty())
        return;
    const CodePage& codePage = NarrowCodePage();
    TStringList fileList;
    TStringList dirList;
    SetProgressPosition(0);
    SetStatusText(u"Preparing...");
    // The scan blocks the window thread, so the display is brought up to date before it.
    ForceRepaint();
    const int32_t sizeLimit = StrToInt(ToWide(SizeLimitText));
    CollectFiles(fileList, dirList, sizeLimit, CheckBox1->isChecked(),
                 codePage.ToNarrow(ToWide(Edit1->text())), codePage);
    SetStatusText(u"Searching...");
    SetProgressMax(fileList.Count());
    SetTotalFilesCaption(FormatGrouped(fileList.Count()));
    SearchRunning = 1;
    // Owns itself: it copies the list, starts at once and deletes itself when done.
    new SearchThread(*this, fileList, codePage.ToNarrow(ToWide(Edit2->text())), sizeLimit);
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
    ReplaceRunning = 1;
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
    if (SearchRunning == 1) {
        SearchRunning = 0;
        SetStatusText(u"Stoping...");
    }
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
