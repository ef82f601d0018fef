// SPDX-License-Identifier: MIT
// TForm1: Preview Replace.
#include <QAction>
#include <QLineEdit>

#include "CodePage.h"
#include "DialogPlacement.h"
#include "RegexPattern.h"
#include "ReplacePreviewDialog.h"
#include "TForm1.h"
#include "TListView.h"
#include "TStringList.h"

// Preview Replace: the files of every row, top down, and the texts and options as they stand
// now, in a dialog that works out the replace without writing and writes what the user checks.
// The dialog leaves the window's run, status bar and list alone; it deletes itself when closed.
// With Regular Expression, texts that cannot be used open nothing: the status text says why, as
// the Replace command's would.
void TForm1::PreviewReplace1Click() {
    TStringList fileList;
    for (int row = 0; row < ListView1->RowCount(); ++row)
        fileList.Add(std::u16string(ListView1->Text(row, 1)));
    ReplacePreviewDialog* dialog = nullptr;
    try {
        dialog = new ReplacePreviewDialog(this, fileList, ToWide(Edit3->text()),
                                          ToWide(Edit4->text()), ReplaceAllChecked(),
                                          CaseSensitiveChecked(), NarrowCodePage(), RegexChecked());
    } catch (const EInvalidExpression& error) {
        SetStatusText(CodePage::Utf8().ToWide(error.Message()));
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    CentreOnOwnerScreen(dialog, this);
    dialog->open();
}
