// SPDX-License-Identifier: MIT
// Search and Replace when the system cannot create the worker thread: the error box names the
// cause, the display stays as the command left it, and the next command of the kind starts.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <memory>

#include "ThreadSeam.h"
#include "WindowFixture.h"

class ThreadCreationErrorTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    // Clicks `button` and returns the text of the error box it shows (closed at once), or
    // "(no box)".
    QString ClickAndReadErrorBox(QWidget* button) {
        QString text = QStringLiteral("(no box)");
        QTimer::singleShot(0, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        return text;
    }

private slots:
    void init() {
        QVERIFY(OpenForm());
        Folder = std::make_unique<TempFolder>();
        Folder->Write("a.txt", "one needle\n");
        Folder->Write("b.txt", "two needles\n");
    }

    void cleanup() {
        QVERIFY(WaitForWorkers());
        CloseForm();
    }

    void commandShowsTheSystemsReason_data() {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("search, out of resources")
            << false << EAGAIN << "Thread creation error: Resource temporarily unavailable.";
        QTest::newRow("replace, out of resources")
            << true << EAGAIN << "Thread creation error: Resource temporarily unavailable.";
        QTest::newRow("search, not allowed")
            << false << EPERM << "Thread creation error: Operation not permitted.";
    }

    void commandShowsTheSystemsReason() {
        QFETCH(bool, replace);
        QFETCH(int, error);
        QFETCH(QString, text);
        static int failWith;
        failWith = error;

        Form->Edit1->setText(QString::fromStdString(Folder->Path()));
        Form->Edit2->setText("needle");
        Form->Edit3->setText("needle");
        Form->Edit4->setText("pin");
        if (replace) {
            QTest::mouseClick(Form->Button1, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(Status(), QString("Search Done."), 20000);
            QCOMPARE(Form->ListView1->RowCount(), 2);
        }
        QPushButton* button = replace ? Form->Button3 : Form->Button1;
        {
            ThreadSeamGuard guard;
            ThreadCreation().CreateThread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                               void*) { return failWith; };
            QCOMPARE(ClickAndReadErrorBox(button), text);
        }
        // What the command did before the worker stays; no worker owns the run.
        QCOMPARE(Status(), replace ? QString("Preparing...") : QString("Searching..."));
        QCOMPARE(Control<QLabel>("Label4")->text(), QString("2"));
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->maximum(), 2);
        QCOMPARE(replace ? Form->Replace.ReplaceRunning : Form->Search.SearchRunning, 1);
        QCOMPARE(replace ? int(Form->Replace.ReplaceBusy) : int(Form->Search.SearchBusy), 0);
        QCOMPARE(RunningThreadCount(), 0);
        QCOMPARE(Folder->Read("a.txt"), std::string("one needle\n"));

        // The system can create threads again: the next command of the kind runs.
        QCOMPARE(ClickAndReadErrorBox(button), QString("(no box)"));
        QTRY_COMPARE_WITH_TIMEOUT(
            Status(), replace ? QString("Replace Done.") : QString("Search Done."), 20000);
        if (replace) QCOMPARE(Folder->Read("a.txt"), std::string("one pin\n"));
    }
};

QTEST_MAIN(ThreadCreationErrorTest)
#include "ThreadCreationErrorTest.moc"
