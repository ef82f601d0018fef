// SPDX-License-Identifier: MIT
// Set Limit Size through the real input box, Help with a stand-in for the desktop's opener, and
// Exit, with and without a search running, inside the application's event loop.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

#include "FakePrograms.h"
#include "QuitWatch.h"
#include "WindowFixture.h"

namespace {

const QString DefaultCaption = "Orvanta v1.3 (File Size Limit Set to 524,288)";

// The window, able to run a user's command at the moment a search is in the middle of its run.
class ExitingForm : public TForm1 {
public:
    void SetCurrentFileCaption(const std::u16string& caption) override {
        TForm1::SetCurrentFileCaption(caption);
        if (std::exchange(OnFirstFile, nullptr) != nullptr) FirstFile();
    }
    void SetFirstFileHandler(std::function<void()> handler) {
        FirstFile = std::move(handler);
        OnFirstFile = &FirstFile;
    }

private:
    std::function<void()> FirstFile;
    std::function<void()>* OnFirstFile = nullptr;
};

}  // namespace

class LimitHelpExitTest : public QObject, private WindowFixture<ExitingForm> {
    Q_OBJECT

private:
    // Chooses Set Limit Size and answers the box: types `typed` over the selected text and
    // presses OK, or Cancel when `cancel`. The box's text as it opened.
    QString SetLimit(const QString& typed, bool cancel = false) {
        QString shown;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (box == nullptr || box->objectName() != "InputQuery") return;
            auto* edit = box->findChild<QLineEdit*>("InputQueryEdit");
            shown = edit->text();
            if (typed.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                QTest::keyClicks(edit, typed);
            box->findChild<QPushButton*>(cancel ? "CancelButton" : "OkButton")->click();
        });
        Control<QAction>("SetLimitSize1")->trigger();
        return shown;
    }

private slots:
    void initTestCase() {
        // The start-up caption groups with the locale's separator; this locale has none, so a
        // comma is used.
        qputenv("LC_ALL", "C.UTF-8");
    }

    void init() { QVERIFY(OpenForm()); }

    void cleanup() {
        QVERIFY(WaitForWorkers());
        CloseForm();
    }

    void setLimitSize_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("limit");    // SizeLimitText afterwards
        QTest::addColumn<QString>("caption");  // what follows "Set to " in the caption

        QTest::newRow("decimal: shown as typed") << "1048576" << false << "1048576"
                                                 << "1048576";
        QTest::newRow("grouped: rejected") << "1,048,576" << false << "524288"
                                           << "524,288";
        QTest::newRow("dollar hexadecimal") << "$100000" << false << "$100000"
                                            << "$100000";
        QTest::newRow("0x hexadecimal") << "0x100000" << false << "0x100000"
                                        << "0x100000";
        QTest::newRow("leading space kept") << " 1048576" << false << " 1048576"
                                            << " 1048576";
        QTest::newRow("trailing space: rejected") << "1048576 " << false << "524288"
                                                  << "524,288";
        QTest::newRow("largest 32-bit value") << "2147483647" << false << "2147483647"
                                              << "2147483647";
        QTest::newRow("one beyond: rejected") << "2147483648" << false << "524288"
                                              << "524,288";
        QTest::newRow("zero") << "0" << false << "0"
                              << "0";
        QTest::newRow("minus one") << "-1" << false << "-1"
                                   << "-1";
        QTest::newRow("empty: rejected") << "" << false << "524288"
                                         << "524,288";
        QTest::newRow("Cancel after editing") << "1048576" << true << "524288"
                                              << "524,288";
    }

    void setLimitSize() {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, limit);
        QFETCH(QString, caption);
        QCOMPARE(Form->windowTitle(), DefaultCaption);

        QCOMPARE(SetLimit(typed, cancel), QString("524288"));
        QCOMPARE(Form->SizeLimitText, limit);
        QCOMPARE(Form->windowTitle(), "Orvanta v1.3 (File Size Limit Set to " + caption + ")");
        QCOMPARE(Status(), QString());
    }

    // The box opens with the limit in force as typed; a rejected entry after an accepted one
    // brings back the default, and Cancel keeps what was accepted.
    void limitSurvivesUntilTheNextEntry() {
        SetLimit("$100000");
        QCOMPARE(SetLimit("99", /*cancel=*/true), QString("$100000"));
        QCOMPARE(Form->SizeLimitText, QString("$100000"));
        QCOMPARE(Form->windowTitle(), QString("Orvanta v1.3 (File Size Limit Set to $100000)"));
        QCOMPARE(SetLimit("lots"), QString("$100000"));
        QCOMPARE(Form->SizeLimitText, QString("524288"));
        QCOMPARE(Form->windowTitle(), DefaultCaption);
    }

    void nextSearchAppliesTheLimit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("collected");  // "Total Files" of the next search

        // The folder holds files of 0, 16 and 17 bytes.
        QTest::newRow("16 bytes") << "16"
                                  << "2";
        QTest::newRow("16 bytes in hexadecimal") << "$10"
                                                 << "2";
        QTest::newRow("zero: empty files only") << "0"
                                                << "1";
        QTest::newRow("minus one: no file") << "-1"
                                            << "0";
        QTest::newRow("rejected: the default limit") << "16 bytes"
                                                     << "3";
    }

    void nextSearchAppliesTheLimit() {
        QFETCH(QString, typed);
        QFETCH(QString, collected);
        TempFolder folder;
        folder.Write("empty.txt", "");
        folder.Write("sixteen.txt", "needle in a hay\n");
        folder.Write("seventeen.txt", "needle in a hay.\n");

        SetLimit(typed);
        StartSearch(QString::fromStdString(folder.Path()) + '/', "needle");
        QCOMPARE(Control<QLabel>("Label4")->text(), collected);
    }

    void helpOpensTheHelpPage() {
        FakePrograms programs;
        programs.Add("xdg-open");
        const QString caption = Form->windowTitle();
        Control<QAction>("Help2")->trigger();
        const auto starts = programs.WaitForStarts(1);
        QCOMPARE(starts.size(), std::size_t(1));
        QCOMPARE(starts[0].Program, QString("xdg-open"));
        QCOMPARE(starts[0].Arguments, QStringList{ORVANTA_HELP_URL});
        QVERIFY(QString(ORVANTA_HELP_URL).startsWith("http"));
        QVERIFY(QString(ORVANTA_HELP_URL).endsWith("/forms/general/"));
        QCOMPARE(Form->windowTitle(), caption);
        QCOMPARE(Status(), QString());
    }

    // Without a browser Help says nothing and changes nothing.
    void helpWithoutABrowserIsSilent() {
        FakePrograms programs;  // an empty PATH of its own
        const QString caption = Form->windowTitle();
        QString box;
        QTimer::singleShot(0, this, [&] {  // a box would hold the command up until closed
            if (QWidget* modal = QApplication::activeModalWidget()) {
                box = modal->objectName();
                modal->close();
            }
        });
        Control<QAction>("Help2")->trigger();
        QApplication::processEvents();
        QCOMPARE(box, QString());
        QCOMPARE(Form->windowTitle(), caption);
        QCOMPARE(Status(), QString());
    }

    void exitWhileNothingRuns() {
        QuitWatch watch;
        int searchRunning = -1;
        QTimer::singleShot(0, this, [&] {
            Control<QAction>("Exit1")->trigger();
            searchRunning = Form->Search.SearchRunning;
            if (!watch.Seen) QApplication::exit(2);  // Exit did not end the loop
        });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(watch.Seen);
        QCOMPARE(searchRunning, 0);
        QCOMPARE(Status(), QString());
    }

    // Exit in the middle of a search stops it and ends the loop; the stopped worker then ends
    // after the file in hand.
    void exitWhileASearchRuns() {
        TempFolder folder;
        constexpr int Files = 40;
        for (int i = 0; i < Files; ++i)
            folder.Write("f" + std::to_string(i) + ".txt", "a needle\n");
        Control<QLineEdit>("Edit1")->setText(QString::fromStdString(folder.Path()) + '/');
        Control<QLineEdit>("Edit2")->setText("needle");

        QuitWatch watch;
        int searchRunning = -1;
        QString status;
        Form->SetFirstFileHandler([&] {
            Control<QAction>("Exit1")->trigger();
            searchRunning = Form->Search.SearchRunning;
            status = Status();
            if (!watch.Seen) QApplication::exit(2);  // Exit did not end the loop
        });
        QTimer::singleShot(0, this, [&] { QTest::mouseClick(Control("Button1"), Qt::LeftButton); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(watch.Seen);
        QCOMPARE(searchRunning, 0);
        QCOMPARE(status, QString("Stoping..."));

        QVERIFY(WaitForWorkers());
        QVERIFY(List()->RowCount() < Files);
    }
};

QTEST_MAIN(LimitHelpExitTest)
#include "LimitHelpExitTest.moc"
