// SPDX-License-Identifier: MIT
// Preview Replace from the Actions menu on small files: what each file would get, the changes of
// the selected file with a check box for each replacement, and Replace Checked, which writes
// exactly the checked replacements into files still as previewed and can be undone. The undo
// journals go to a temporary XDG_STATE_HOME.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "ReplacePreviewDialog.h"
#include "WindowFixture.h"

class ReplacePreviewDialogTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    std::string Two, One, None, Nul;

    // Opens the preview for the rows of the result list and waits until it has found what it
    // would do.
    ReplacePreviewDialog* Preview() {
        // A dialog closed before is deleted first.
        if (!QTest::qWaitFor([&] {
                return Form->findChild<ReplacePreviewDialog*>("ReplacePreviewDialog") == nullptr;
            }))
            qFatal("the last preview stays");
        Control<QAction>("PreviewReplace1")->trigger();
        auto* dialog = Form->findChild<ReplacePreviewDialog*>("ReplacePreviewDialog");
        if (dialog == nullptr) qFatal("no preview");
        if (!QTest::qWaitFor(
                [&] { return dialog->CurrentStage() == ReplacePreviewDialog::Stage::Ready; },
                20000))
            qFatal("the preview did not end");
        return dialog;
    }
    static QTreeWidget* Files(ReplacePreviewDialog* dialog) {
        return FindControl<QTreeWidget>(dialog, "PreviewFiles");
    }
    static QListWidget* Changes(ReplacePreviewDialog* dialog) {
        return FindControl<QListWidget>(dialog, "PreviewChanges");
    }
    // Each row of the file list as "checked|file name|finding" ("-" where it has no check box).
    static QStringList FileRows(ReplacePreviewDialog* dialog) {
        QStringList rows;
        QTreeWidget* files = Files(dialog);
        for (int i = 0; i < files->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = files->topLevelItem(i);
            const QString check = (item->flags() & Qt::ItemIsUserCheckable)
                                      ? (item->checkState(0) == Qt::Checked ? "x" : "o")
                                      : "-";
            rows << check + '|' + item->text(0).section('/', -1) + '|' + item->text(1);
        }
        return rows;
    }
    // Clicks Replace Checked and waits until the write has ended.
    static void ReplaceChecked(ReplacePreviewDialog* dialog) {
        FindControl<QPushButton>(dialog, "ReplaceCheckedButton")->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return dialog->CurrentStage() == ReplacePreviewDialog::Stage::Done; }, 20000));
    }

private slots:
    void init() {
        UseTemporaryStateHome();
        Folder = std::make_unique<TempFolder>();
        Two = Folder->Write("two.txt", "needle 1\r\nkeep\nneedle 2 needle 3\n");
        One = Folder->Write("one.txt", "a needle\n");
        None = Folder->Write("none.txt", "nothing\n");
        Nul = Folder->Write("nul.txt", std::string("needle\0", 7));
        MakeForm();
        for (const std::string& file : {Two, One, None, Nul})
            Form->AppendRow(u"1", ToWide(QString::fromStdString(file)), u"1");
        Control<QLineEdit>("Edit3")->setText("needle");
        Control<QLineEdit>("Edit4")->setText("pin");
        QVERIFY(ShowForm());
    }

    void cleanup() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->close();
        QTest::qWait(0);
        QVERIFY(WaitForWorkers());
        CloseForm();
    }

    // The preview lists each file with what a replace would do to it, shows the selected file's
    // changed lines with their line numbers and a check box for each replacement, and leaves
    // the window's status and progress alone.
    void showsWhatTheReplaceWouldDo() {
        ReplacePreviewDialog* dialog = Preview();
        QCOMPARE(FileRows(dialog),
                 (QStringList{"x|two.txt|3", "x|one.txt|1", "-|none.txt|no change: no occurrence",
                              "-|nul.txt|cannot replace: not written back: its text ends early "
                              "at a NUL"}));
        QVERIFY(!(Files(dialog)->topLevelItem(2)->foreground(0).color() ==
                  Files(dialog)->topLevelItem(0)->foreground(0).color()));
        QStringList rows;
        for (int i = 0; i < Changes(dialog)->count(); ++i)
            rows << Changes(dialog)->item(i)->data(Qt::AccessibleTextRole).toString();
        QCOMPARE(rows, (QStringList{
                           "Line 1, before: needle 1", "Line 1, after: pin 1",
                           "Line 1, column 1: replace \u201Cneedle\u201D with \u201Cpin\u201D",
                           "Line 3, before: needle 2 needle 3", "Line 3, after: pin 2 pin 3",
                           "Line 3, column 1: replace \u201Cneedle\u201D with \u201Cpin\u201D",
                           "Line 3, column 10: replace \u201Cneedle\u201D with \u201Cpin\u201D"}));
        QVERIFY(!Files(dialog)->accessibleName().isEmpty());
        QVERIFY(!Changes(dialog)->accessibleName().isEmpty());
        QCOMPARE(Status(), QString());
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), 0);
        QCOMPARE(Folder->Read(Two), std::string("needle 1\r\nkeep\nneedle 2 needle 3\n"));
    }

    // One replacement unchecked: Replace Checked writes exactly the others, and Undo Last
    // Replace takes them back.
    void writesTheCheckedReplacements() {
        ReplacePreviewDialog* dialog = Preview();
        QListWidgetItem* second = Changes(dialog)->item(5);  // line 3, column 1
        second->setCheckState(Qt::Unchecked);
        QCOMPARE(Changes(dialog)->item(4)->data(Qt::AccessibleTextRole).toString(),
                 QString("Line 3, after: needle 2 pin 3"));
        ReplaceChecked(dialog);
        QCOMPARE(Folder->Read(Two), std::string("pin 1\r\nkeep\nneedle 2 pin 3\n"));
        QCOMPARE(Folder->Read(One), std::string("a pin\n"));
        QCOMPARE(Folder->Read(None), std::string("nothing\n"));
        QCOMPARE(FileRows(dialog)[0], QString("-|two.txt|replaced 2"));
        QCOMPARE(FileRows(dialog)[1], QString("-|one.txt|replaced 1"));
        dialog->close();

        Form->UndoLastReplace1Click();
        QMessageBox* box = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (box = Form->findChild<QMessageBox*>("UndoOutcomeBox")) != nullptr; },
            20000));
        QVERIFY2(box->text().contains("2 files restored"), qPrintable(box->text()));
        box->close();
        QCOMPARE(Folder->Read(Two), std::string("needle 1\r\nkeep\nneedle 2 needle 3\n"));
        QCOMPARE(Folder->Read(One), std::string("a needle\n"));
    }

    // A file unchecked is not written; a file changed after the preview is left and named.
    void leavesFilesChangedSinceThePreview() {
        ReplacePreviewDialog* dialog = Preview();
        Folder->Write("two.txt", "needle changed\n");
        ReplaceChecked(dialog);
        QCOMPARE(Folder->Read(Two), std::string("needle changed\n"));
        QCOMPARE(Folder->Read(One), std::string("a pin\n"));
        QCOMPARE(FileRows(dialog)[0], QString("-|two.txt|left: changed since the preview"));
        QVERIFY2(FindControl<QLabel>(dialog, "PreviewSummary")
                     ->text()
                     .contains("1 files changed since the preview were left"),
                 qPrintable(FindControl<QLabel>(dialog, "PreviewSummary")->text()));
    }

    // Cancel while the preview runs ends it and closes the dialog; the window's run and
    // status are left alone.
    void cancelEndsAPreviewUnderWay() {
        for (int i = 0; i < 400; ++i)
            Form->AppendRow(u"1",
                            ToWide(QString::fromStdString(
                                Folder->Write("many/f" + std::to_string(i) + ".txt", "needle\n"))),
                            u"1");
        Control<QAction>("PreviewReplace1")->trigger();
        auto* dialog = Form->findChild<ReplacePreviewDialog*>("ReplacePreviewDialog");
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->CurrentStage(), ReplacePreviewDialog::Stage::Previewing);
        QVERIFY(FindControl<QProgressBar>(dialog, "PreviewProgress")->maximum() == 404);
        FindControl<QPushButton>(dialog, "CancelButton")->click();
        QTRY_VERIFY(Form->findChild<ReplacePreviewDialog*>("ReplacePreviewDialog") == nullptr);
        QCOMPARE(Folder->Read(One), std::string("a needle\n"));
        QCOMPARE(Form->Replace.ReplaceRunning, 0);
        QCOMPARE(Status(), QString());
    }

    void uncheckedFilesAndCancelWriteNothing() {
        ReplacePreviewDialog* dialog = Preview();
        Files(dialog)->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        ReplaceChecked(dialog);
        QCOMPARE(Folder->Read(Two), std::string("needle 1\r\nkeep\nneedle 2 needle 3\n"));
        QCOMPARE(Folder->Read(One), std::string("a pin\n"));
        dialog->close();

        dialog = Preview();
        FindControl<QPushButton>(dialog, "CancelButton")->click();
        QTRY_VERIFY(Form->findChild<ReplacePreviewDialog*>("ReplacePreviewDialog") == nullptr);
        QCOMPARE(Folder->Read(Two), std::string("needle 1\r\nkeep\nneedle 2 needle 3\n"));
    }
};

QTEST_MAIN(ReplacePreviewDialogTest)
#include "ReplacePreviewDialogTest.moc"
