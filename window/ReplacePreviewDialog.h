// SPDX-License-Identifier: MIT
#pragma once
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "ReplacePreview.h"
#include "TStringList.h"

class CodePage;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// Preview Replace: what a replace with the given texts and options would do to each file of a
// list, found on a thread of the dialog's own while a progress bar follows it (Cancel ends it),
// without writing anything and without touching the main window's run or display.
//
// The file list shows every file that would change, checked, with its number of replacements;
// the files that would not change, greyed, with why; and those that cannot be replaced, with
// the error. The selected file's changes are shown as its changed lines before and after, the
// replaced text marked, each replacement with a check box of its own. "Replace Checked" writes
// exactly the checked replacements of the checked files, on another thread, through the
// replace's locked write-back with an undo journal of its own (Undo Last Replace takes it back),
// into files that still hold the bytes previewed; a file changed since is left as it is and
// named. Cancel writes nothing.
//
// Runs on the window thread; its workers own copies of what they need and share with it only
// a block of results (Work) that the dialog reads once a worker has ended, and two counters.
class ReplacePreviewDialog : public QDialog {
    Q_OBJECT
public:
    // Starts the preview at once. `codePage` must outlive the dialog and its workers. With
    // `regex`, `oldText` is a regular expression and `newText` a template of its groups, and each
    // replacement shows the text it puts in; texts that cannot be used throw EInvalidExpression
    // (ReplacePreview's) before the dialog has anything in it.
    ReplacePreviewDialog(QWidget* owner, const TStringList& fileList, const std::u16string& oldText,
                         const std::u16string& newText, bool replaceAll, bool caseSensitive,
                         const CodePage& codePage, bool regex = false);
    ~ReplacePreviewDialog() override;

    // What the dialog is doing, for its buttons and for tests.
    enum class Stage { Previewing, Ready, Writing, Done };
    Stage CurrentStage() const { return Now; }

    // The file list's columns.
    enum Column { FileColumn = 0, FindingColumn = 1 };

public slots:
    // Cancel: ends a preview under way and closes, writing nothing; while writing, the write
    // ends after the file in hand and the dialog stays to show what was written.
    void reject() override;

private:
    struct Work;

    void StartPreview();
    void PreviewEnded();
    void ShowFile(int file);
    // Rebuilds the "after" row of line `line` of the shown file from its chosen occurrences.
    void ShowLineAfter(int line);
    void ReplaceChecked();
    void WriteEnded();
    void ShowProgress();

    const TStringList FileList;
    const std::u16string OldText;
    const std::u16string NewText;
    const bool ReplaceAll;
    const bool CaseSensitive;
    const CodePage& Narrow;
    const bool Regex;
    // The preview's engine, made first; handed to the preview's worker, which owns it from then.
    std::shared_ptr<ReplacePreview> Previewer;

    Stage Now = Stage::Previewing;
    std::shared_ptr<Work> Shared;  // the block a worker fills; read here once it has ended
    // The preview's findings, taken from the worker when it ended, and the occurrences
    // chosen in each file (by number, as ReplacePreview numbers them).
    std::vector<ReplacePreview::File> Files;
    std::vector<std::vector<bool>> Chosen;
    int ShownFile = -1;
    std::vector<QListWidgetItem*> AfterRows;  // the "after" row of each line of the shown file

    QLabel* Summary = nullptr;
    QTreeWidget* FileView = nullptr;
    QListWidget* DiffView = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* ReplaceButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QTimer* ProgressTick = nullptr;
};
