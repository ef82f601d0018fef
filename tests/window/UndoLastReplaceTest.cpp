// SPDX-License-Identifier: MIT
// Undo Last Replace from the Actions menu: the newest replace's files come back on a thread of
// the item's own, and a message box says how many were restored, left and failed. The undo
// journals go to a temporary XDG_STATE_HOME.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <memory>

#include "WindowFixture.h"

class UndoLastReplaceTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    // Replaces `oldText` by `newText` in `files` through the Replace item.
    void ReplaceIn(const std::vector<std::string>& files, const QString& oldText,
                   const QString& newText) {
        Form->Clear2Click();
        for (const std::string& file : files)
            Form->AppendRow(u"1", ToWide(QString::fromStdString(file)), u"1");
        Control<QLineEdit>("Edit3")->setText(oldText);
        Control<QLineEdit>("Edit4")->setText(newText);
        Control<QAction>("Replace1")->trigger();
        QVERIFY(WaitUntilIdle());
    }

    // Opens the Actions menu (which enables or disables its items) and closes it again.
    void OpenActionsMenu() {
        auto* actions = Control<QMenu>("Actions1");
        actions->popup(Form->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(actions->isVisible());
        actions->hide();
    }

    // Chooses Undo Last Replace and returns the text of the box it shows, closing the box.
    QString Undo() {
        OpenActionsMenu();
        Control<QAction>("UndoLastReplace1")->trigger();
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    box = Form->findChild<QMessageBox*>("UndoOutcomeBox");
                    return box != nullptr && box->isVisible();
                },
                20000))
            return "no box";
        const QString text = box->text();
        box->close();
        QTest::qWait(0);
        return text;
    }

private slots:
    void init() {
        UseTemporaryStateHome();
        Folder = std::make_unique<TempFolder>();
        QVERIFY(OpenForm());
    }

    void cleanup() {
        QVERIFY(WaitUntilIdle());
        CloseForm();
    }

    void nothingToUndo() { QCOMPARE(Undo(), QString("There is no replace to undo.")); }

    // The replace is undone once; a file changed since the replace is left and named.
    void restoresWhatTheReplaceWrote() {
        const std::string kept = Folder->Write("kept.txt", "one needle\n");
        const std::string edited = Folder->Write("edited.txt", "two needles\n");
        ReplaceIn({kept, edited}, "needle", "pin");
        QCOMPARE(Folder->Read(kept), std::string("one pin\n"));
        Folder->Write("edited.txt", "edited since\n");

        const QString text = Undo();
        QVERIFY2(text.startsWith("Undo Last Replace: 1 file restored, 1 file left (changed since "
                                 "the replace), 0 files failed."),
                 qPrintable(text));
        QVERIFY2(text.contains("\n" + QString::fromStdString(edited) + ": "), qPrintable(text));
        QCOMPARE(Folder->Read(kept), std::string("one needle\n"));
        QCOMPARE(Folder->Read(edited), std::string("edited since\n"));

        QCOMPARE(Undo(), QString("The last replace was undone already."));
    }

    // While a replace runs or is requested the item is disabled and does nothing.
    void disabledWhileAReplaceRuns() {
        const std::string file = Folder->Write("a.txt", "needle\n");
        ReplaceIn({file}, "needle", "pin");
        Form->Replace.ReplaceRunning = 1;
        OpenActionsMenu();
        QVERIFY(!Control<QAction>("UndoLastReplace1")->isEnabled());
        Form->UndoLastReplace1Click();
        QTest::qWait(100);
        QVERIFY(Form->findChild<QMessageBox*>("UndoOutcomeBox") == nullptr);
        QCOMPARE(Folder->Read(file), std::string("pin\n"));

        Form->Replace.ReplaceRunning = 0;
        QVERIFY(Undo().contains("1 file restored"));
        QCOMPARE(Folder->Read(file), std::string("needle\n"));
    }
};

QTEST_MAIN(UndoLastReplaceTest)
#include "UndoLastReplaceTest.moc"
