// SPDX-License-Identifier: MIT
// The window while the Search command walks its folder: it keeps painting, counts the files
// collected so far in Label4, takes Stop, Exit and closing, and no other command. A stand-in
// listing that sleeps as it opens each folder makes the walk slow.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "FileSeam.h"
#include "NumberFormat.h"
#include "QuitWatch.h"
#include "WindowFixture.h"

namespace {

std::atomic<int> FolderOpenings{0};
std::atomic<int> OpeningMilliseconds{0};

DIR* SlowFdOpenDir(int fd) {
    ++FolderOpenings;
    std::this_thread::sleep_for(std::chrono::milliseconds(OpeningMilliseconds.load()));
    return fdopendir(fd);
}

// The window with every status text and every Label4 caption recorded in order, and its
// Label4 paints counted.
class RecordingForm : public TForm1 {
public:
    void SetStatusText(const std::u16string& text) override {
        StatusLog << ToQString(text);
        TForm1::SetStatusText(text);
    }
    void SetTotalFilesCaption(const std::u16string& caption) override {
        if (Walking) WalkCaptions << ToQString(caption);
        TForm1::SetTotalFilesCaption(caption);
    }

    QStringList StatusLog;
    QStringList WalkCaptions;  // written while Walking
};

// Counts the paint events of one control.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* control) { control->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

}  // namespace

class SearchWalkTest : public QObject, private WindowFixture<RecordingForm> {
    Q_OBJECT

private:
    // The walks here are slow on purpose: every wait for a run allows this long.
    static constexpr int WaitMs = 30000;
    std::unique_ptr<FileSeamGuard> RestoreSeam;

    QString Label4() const { return Control<QLabel>("Label4")->text(); }
    QString Log() const { return Form->StatusLog.join(" | "); }

    // `folders` folders of `files` files, each holding "needle"; every folder takes
    // `milliseconds` to open. Returns the number of files.
    int MakeSlowTree(int folders, int files, int milliseconds) {
        for (int d = 0; d < folders; ++d)
            for (int f = 0; f < files; ++f)
                Folder->Write("d" + std::to_string(d) + "/f" + std::to_string(f), "needle\n");
        OpeningMilliseconds = milliseconds;
        FolderOpenings = 0;
        Seam().FdOpenDir = SlowFdOpenDir;
        Control<QLineEdit>("Edit1")->setText(QString::fromStdString(Folder->Path()));
        Control<QLineEdit>("Edit2")->setText("needle");
        return folders * files;
    }

    // Runs `action` once, on the window's thread, as soon as the walk has counted some files.
    void WhenWalking(std::function<void()> action) {
        auto* poll = new QTimer(Form.get());
        QObject::connect(poll, &QTimer::timeout, Form.get(), [this, poll, action] {
            if (!Form->Walking || Form->WalkCaptions.isEmpty()) return;
            poll->stop();
            poll->deleteLater();
            action();
        });
        poll->start(1);
    }

private slots:
    void initTestCase() { qputenv("LC_ALL", "C.UTF-8"); }

    void init() {
        QVERIFY(OpenForm());
        Folder = std::make_unique<TempFolder>();
        RestoreSeam = std::make_unique<FileSeamGuard>();
        Form->AppendRow(u"1", u"/a/row/from/before", u"3");
    }

    void cleanup() {
        // The walks and the workers must end before the seam and the window go.
        QVERIFY(WaitForWorkers(WaitMs));
        RestoreSeam.reset();
        CloseForm();
    }

    // While the walk runs the window paints, Label4 counts up in the number format, and every
    // command other than Stop and Exit does nothing; then the search runs as usual.
    void theWindowStaysAliveWhileItWalks() {
        const int files = MakeSlowTree(40, 30, 20);
        PaintCounter paints(Control<QLabel>("Label4"));
        int ticks = 0;
        QTimer frame;
        QObject::connect(&frame, &QTimer::timeout, [&] { ticks += Form->Walking ? 1 : 0; });
        frame.start(16);

        bool walking = false;
        QString statusDuringWalk;
        int paintsAtCommands = 0;
        WhenWalking([&] {
            walking = Form->Walking;
            paintsAtCommands = paints.Paints;
            // Every other command, as the user would give it.
            for (const char* item : {"Search1", "Replace1", "Clear2", "NewSearch1",
                                     "RemoveSelected2", "CaseSensitive1", "ReplaceAll1"})
                Control<QAction>(item)->trigger();
            QTest::mouseClick(Control("Button1"), Qt::LeftButton);
            QTest::mouseClick(Control("Button3"), Qt::LeftButton);
            Control<QLineEdit>("Edit2")->setFocus();
            QTest::keyClick(Control("Edit2"), Qt::Key_Return);
            statusDuringWalk = Status();
        });
        QTest::mouseClick(Control("Button1"), Qt::LeftButton);
        frame.stop();

        QVERIFY(walking);
        QCOMPARE(statusDuringWalk, QString("Preparing..."));
        QCOMPARE(Form->StatusLog.mid(0, 2), (QStringList{"Preparing...", "Searching..."}));
        QCOMPARE(List()->RowCount(), 1);
        QCOMPARE(Form->Replace.ReplaceRunning, 0);
        QCOMPARE(Form->ReplaceAllChecked(), true);
        QCOMPARE(Form->CaseSensitiveChecked(), false);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY(paints.Paints > paintsAtCommands);
        // Counts in the number format, never down, never past the total.
        QVERIFY(!Form->WalkCaptions.isEmpty());
        int last = 0;
        for (const QString& caption : Form->WalkCaptions) {
            const int count = QString(caption).remove(',').toInt();
            QCOMPARE(caption, ToQString(FormatGrouped(count)));
            QVERIFY(count >= last && count <= files);
            last = count;
        }
        QCOMPARE(Label4(), ToQString(FormatGrouped(files)));

        QVERIFY(WaitUntilIdle(WaitMs));
        QCOMPARE(Log(), QString("Preparing... | Searching... | Search Done."));
        QCOMPARE(List()->RowCount(), 1 + files);
    }

    // Stop ends the walk at once; the search ends as one stopped before its first file: the
    // same texts, the list as it was, no file searched.
    void stopEndsTheWalk_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("texts");
        QTest::newRow("context menu") << "StopSearch1"
                                      << "Preparing... | Stoping...";
        QTest::newRow("Actions menu") << "StopSearch2"
                                      << "Preparing... | Stoping... | Stopped...";
    }

    void stopEndsTheWalk() {
        QFETCH(QString, item);
        QFETCH(QString, texts);
        const int files = MakeSlowTree(100, 5, 100);  // seconds to walk
        int openingsAtStop = 0;
        WhenWalking([&] {
            Control<QAction>(item.toLatin1().constData())->trigger();
            openingsAtStop = FolderOpenings;
        });
        QTest::mouseClick(Control("Button1"), Qt::LeftButton);
        QCOMPARE(Log(), texts);
        QCOMPARE(Form->Search.SearchRunning, 0);
        QVERIFY(WaitForWorkers(WaitMs));
        // The walk's thread and its helper may each finish the folder in hand.
        QVERIFY2(FolderOpenings - openingsAtStop <= 2,
                 qPrintable(QString::number(FolderOpenings - openingsAtStop)));
        QVERIFY(FolderOpenings < 100);

        QVERIFY(WaitUntilIdle(WaitMs));
        QCOMPARE(Log(), texts + " | Search Done.");
        QCOMPARE(List()->RowCount(), 1);
        QVERIFY(List()->Text(0, 1) == u"/a/row/from/before");
        QCOMPARE(Label4(), QString("0"));
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), 0);

        // The next search walks and searches as usual.
        OpeningMilliseconds = 0;
        Form->StatusLog.clear();
        QTest::mouseClick(Control("Button1"), Qt::LeftButton);
        QVERIFY(WaitUntilIdle(WaitMs));
        QCOMPARE(Log(), QString("Preparing... | Searching... | Search Done."));
        QCOMPARE(List()->RowCount(), 1 + files);
    }

    // Exit and closing the window end the application's event loop at once, walk or not; no
    // search starts.
    void exitAndClosingEndTheApplication_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("Exit") << false;
        QTest::newRow("closing the window") << true;
    }

    void exitAndClosingEndTheApplication() {
        QFETCH(bool, close);
        MakeSlowTree(100, 5, 100);
        QuitWatch watch;
        bool commandReturned = false;
        int openingsAtEnd = 0;
        WhenWalking([&] {
            if (close)
                Form->close();
            else
                Control<QAction>("Exit1")->trigger();
            openingsAtEnd = FolderOpenings;
        });
        QTimer::singleShot(0, Form.get(), [&] {
            QTest::mouseClick(Control("Button1"), Qt::LeftButton);
            commandReturned = true;
            if (!watch.Seen) QApplication::exit(2);  // the walk ended some other way
        });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(watch.Seen);
        QVERIFY(commandReturned);
        QCOMPARE(Form->Search.SearchBusy, 0);
        QCOMPARE(Form->StatusLog.value(0), QString("Preparing..."));
        QVERIFY(!Form->StatusLog.contains("Searching..."));
        QVERIFY(WaitForWorkers(WaitMs));
        QVERIFY(FolderOpenings - openingsAtEnd <= 2);
        QCOMPARE(List()->RowCount(), 1);
    }
};

QTEST_MAIN(SearchWalkTest)
#include "SearchWalkTest.moc"
