// SPDX-License-Identifier: MIT
#pragma once
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "RunCommands.h"
#include "RunHost.h"

class AnchorLayout;
class FolderWalk;
class MatchesWindow;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class TListView;
class TProgressBar;
class TStatusBar;

// Orvanta's one window. It owns every control, both menus, the result list and the window's
// fields for its whole life, turns the user's commands into search and replace runs, and stands
// for the window towards the workers (RunHost): their steps write the progress bar, the two
// labels, the status text and the result rows through it.
//
// Everything here runs on the window thread: construction, every handler, and the workers'
// steps, which reach the window through Synchronize. No lock is needed.
//
// The window must outlive the workers it starts (they hold a reference to it); the program
// ends the process without destroying it while a worker still runs.
class TForm1 : public QMainWindow, public RunHost {
    Q_OBJECT
public:
    // Builds the window with its controls and menus at 96 dpi sizes, places it centred on the
    // desktop and sets the global Form1 to it before anything else.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the user knows them; each Qt object's objectName is the same name.
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // the folder to search
    QPushButton* Button2 = nullptr;
    TListView* ListView1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Edit3 = nullptr;  // the text to replace
    QLabel* Label8 = nullptr;
    QLineEdit* Edit4 = nullptr;  // the replacement
    QPushButton* Button3 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;  // the text to search for
    QPushButton* Button1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;  // number of files of the run
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;  // the file in hand
    QCheckBox* CheckBox1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TProgressBar* ProgressBar1 = nullptr;  // lies over panel 0 of StatusBar1

    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* NewSearch1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Actions1 = nullptr;
    QAction* Search1 = nullptr;
    QAction* Replace1 = nullptr;
    QAction* PreviewReplace1 = nullptr;
    QAction* UndoLastReplace1 = nullptr;
    QAction* N3 = nullptr;
    QAction* Clear2 = nullptr;
    QAction* RunSelected1 = nullptr;
    QAction* ShowMatches2 = nullptr;
    QAction* RemoveSelected2 = nullptr;
    QAction* StopSearch2 = nullptr;
    QAction* N2 = nullptr;
    QAction* SetLimitSize1 = nullptr;
    QMenu* SearchOptions1 = nullptr;
    QAction* FileNames1 = nullptr;
    QAction* SkipVersionControlFolders1 = nullptr;
    QAction* RegularExpression1 = nullptr;
    QMenu* StringReplaceOptions1 = nullptr;
    QAction* CaseSensitive1 = nullptr;
    QAction* ReplaceAll1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Help2 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* View1 = nullptr;
    QAction* ShowMatches1 = nullptr;
    QAction* RemoveSelected1 = nullptr;
    QAction* StopSearch1 = nullptr;

    // The window's own fields (the run-control fields come from RunHost).
    bool SortAscending = true;  // direction of the next sort of the result list
    QString SizeLimitText =
        DefaultSizeLimitText;  // the file-size limit in bytes, as the user typed it
    // The globs of File Names, as the user typed them ("*.c;*.h;!*.min.js"); empty at every
    // start: the search keeps every file.
    QString FileNamesText;
    // True while the Search command waits for its folder walk: the window paints and takes
    // Stop, Exit and closing, and every other command does nothing (TakesCommand).
    bool Walking = false;

    // Layout.
    void FormResize();
    void StatusBar1DrawPanel(TStatusBar* statusBar, int panel, const QRect& rect);

    // Search and replace commands.
    void Button1Click();  // Search
    void Search1Click();
    void Edit2KeyPress(QChar& key);
    void Button3Click();  // Replace
    void Replace1Click();
    void Edit4KeyPress(QChar& key);
    void Edit3KeyPress(QChar& key);
    void StopSearch1Click();  // the Stop step
    void StopSearch2Click();
    void CaseSensitive1Click();
    void ReplaceAll1Click();
    void Button2Click();  // Browse

    // Result list.
    void ListView1ColumnClick(int column);
    // Negative when row item1 of ListView1 comes first, positive when row item2 does, 0 when
    // they are equal, for a sort by column `sortColumn` in the direction of SortAscending.
    int ListView1Compare(int item1, int item2, int sortColumn) const;
    void ListView1DblClick();
    void RemoveSelected1Click();
    void RemoveSelected2Click();
    void Clear1Click();
    void Clear2Click();
    void NewSearch1Click();
    void View1Click();
    void RunSelected1Click();
    // Show Matches: a matches window for the first selected row; nothing without a selection.
    void ShowMatches1Click();
    void ShowMatches2Click();
    // Opens, and returns, a matches window for `row` of ListView1: its path, the text, size
    // limit and Regular Expression option of the search that added the row (the box's text, the
    // limit and the option as they stand now for a row that no search of this window added), and
    // the row's count. An expression that is none opens nothing: the status text says why, and
    // the result is null.
    MatchesWindow* ShowMatches(int row);

    // Preview and undo of a replace.
    void PreviewReplace1Click();  // TForm1Preview.cpp
    void UndoLastReplace1Click();
    // True while Undo Last Replace has a worker restoring files.
    bool Undoing = false;
    // Search options: the file names a search keeps, whether it walks version-control
    // folders, and whether the texts are regular expressions. None is saved; each is off at
    // every start. The first two are read by the next Search command; Regular Expression by the
    // next Search, Replace, Preview Replace, and Show Matches of a row no search of this window
    // added (RegexChecked).
    void FileNames1Click();
    void SkipVersionControlFolders1Click();
    void RegularExpression1Click();

    // Size limit, help and exit.
    void SetLimitSize1Click();
    void Help2Click();
    void Exit1Click();

    // RunHost: the display the workers' steps write.
    const CodePage& NarrowCodePage() const override;
    int ProgressPosition() const override;
    void SetProgressPosition(int position) override;
    void SetProgressMax(int maximum) override;
    void SetTotalFilesCaption(const std::u16string& caption) override;
    void SetCurrentFileCaption(const std::u16string& caption) override;
    void SetStatusText(const std::u16string& text) override;
    int RowCount() const override;
    void AppendRow(const std::u16string& number, const std::u16string& path,
                   const std::u16string& count) override;
    // The labels, the status text and the progress bar are current when this returns, except
    // that a repaint asked for within one frame (16 ms) of the last forced one is folded into a
    // repaint at the end of that frame, as are new rows: a run of many small files is not slowed
    // down by one repaint per file.
    void RepaintNow() override;
    // ForceRepaint.
    void RepaintAll() override { ForceRepaint(); }
    bool ReplaceAllChecked() const override;
    bool CaseSensitiveChecked() const override;
    // The check mark of "&Regular Expression" in Search Options.
    bool RegexChecked() const override;
    // A search counts on every processor; the window's thread only takes the counts.
    int CountingHelpers() const override { return OneFewerThanProcessors(); }
    int ReplaceHelpers(int files) const override { return PreparingHelpersFor(files); }

protected:
    // Enter in Edit2, Edit3 and Edit4 (the OnKeyPress handlers); a button's Alt+letter that
    // the menu bar shares.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first show places the window (PlaceOnDesktop).
    void showEvent(QShowEvent* event) override;
    // A new palette (a light or dark theme) gives the counters their colour again.
    void changeEvent(QEvent* event) override;

private:
    void BuildControls(QWidget* client);
    void BuildMenus();
    void NameControls();
    void FitCaptions(QWidget* client);
    void ApplyCounterColour();
    void ConnectHandlers();
    void PlaceOnDesktop();
    // Repaints the whole window before returning, whatever the time since the last repaint.
    void ForceRepaint();
    // Repaints, before returning, the controls the display operations changed since the last
    // repaint: a run's steps change a few small controls, and repainting only those is a
    // fraction of the cost of the whole window.
    void RepaintChanged();
    // Undo Last Replace is enabled only while no replace runs or is requested and no undo is
    // under way; set each time the Actions menu opens and when an undo ends.
    void UpdateUndoItem();
    // Opens the file of every selected row, top down, in an outside editor.
    void ViewSelectedFiles();
    // Runs the window's event loop until `walk` has ended, or SearchRunning was set to 0 (Stop),
    // which stops the walk; Walking is set meanwhile, and Label4 counts the files collected so
    // far. A walk that ends within a few milliseconds ends without any event being handled.
    // False when the application's event loop was asked to end meanwhile (Exit, the window
    // closed).
    bool WaitForWalk(FolderWalk& walk);
    // False for every command but Stop and Exit while Walking.
    bool TakesCommand(void (TForm1::*handler)()) const;
    // Runs a handler; an error that escapes it is shown in the error box (Qt cannot carry an
    // exception through its event loop).
    template <class Handler>
    void Guarded(Handler&& handler) noexcept;
    void ShowHandlerError(std::exception_ptr error) noexcept;

    // Panel 1 of the status bar (the status text) is 100 wide at 96 dpi, or wider where the
    // longest usual status text needs it (FitCaptions); panel 0 takes the rest.
    int StatusPanel1Width = 100;
    // The width the status text in force needs, indents included, where it is more than panel 1
    // gives (a refused expression's reason); 0 otherwise. FormResize widens panel 1 to it.
    int StatusTextWidth = 0;
    // The room the size grip takes off the right of panel 1.
    int StatusGripWidth() const;
    // How many times the status text was set: a Search command that did not go on but set it
    // refused its expression (StartSearchRun writes nothing else then).
    uint32_t StatusTextWrites = 0;
    // The last Search command refused its expression; its reason is the status text.
    bool SearchRefused = false;
    AnchorLayout* ClientAnchors = nullptr;
    AnchorLayout* GroupBox1Anchors = nullptr;
    QElapsedTimer LastForcedRepaint;    // since the last forced repaint
    QTimer* FrameEndRepaint = nullptr;  // the folded repaint at the end of a frame
    // Controls changed by the display operations and not yet repainted.
    enum ChangedControl {
        ChangedLabel4 = 1,
        ChangedLabel6 = 2,
        ChangedStatus = 4,
        ChangedRows = 8
    };
    int Changed = 0;
    bool Placed = false;  // placed at its first show
    // What each Search command that went on looked for, as its worker holds it: the text narrow
    // in the code page, the size limit, and whether the text is an expression. A row keeps, as
    // its tag, 1 + the index of the search that was started last when it was added (0: none
    // was), so Show Matches looks for what counted the row, whatever the boxes and options hold
    // now. One search runs at a time, so that is the search of the row (but where two Search
    // commands come so close that the first one's worker takes the run: the second one's text
    // is then noted).
    struct RowSearch {
        std::string Text;
        int32_t SizeLimit = 0;
        bool Regex = false;  // Text is a regular expression
    };
    std::vector<RowSearch> RowSearches;
    uint32_t RowSearchTag = 0;  // the tag of rows added now
};

// The one window of the application; set by TForm1's constructor, cleared by its destructor.
extern TForm1* Form1;

// The caption that states a size limit: "Orvanta v1.3 (File Size Limit Set to " + shown + ")".
QString LimitCaption(const QString& shownLimit);
// The caption for a limit text at start-up or after a rejected entry: the value read as an
// integer text (524288 when it is none), grouped with the locale's thousands separator.
QString DefaultLimitCaption(const QString& limitText);

// The comparison of two result rows by one column (0 "Num", 1 "File Name", 2 "Total Finds"),
// given the two rows' texts in that column. Numbers compare by value (a text that is no integer
// counts as 0), as the difference of the two, limited to the 32-bit range; paths compare by the
// locale's collation ignoring case. Descending swaps the two rows.
int CompareResultKeys(int column, bool ascending, std::u16string_view key1,
                      std::u16string_view key2);

// What Undo Last Replace says of `outcome`: how many files were restored, left (changed since
// the replace) and failed, then one line for each file left or failed.
QString UndoOutcomeText(int restored, int left, int failed,
                        const std::vector<std::string>& messages);

// Conversions between Qt's text and the engine's wide text (both UTF-16).
std::u16string ToWide(const QString& text);
QString ToQString(std::u16string_view text);

template <class Handler>
void TForm1::Guarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ShowHandlerError(std::current_exception());
    }
}
