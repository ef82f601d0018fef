// SPDX-License-Identifier: MIT
// The search and replace commands driven as a user would: buttons, menu items and Enter, on
// small folders on disk, with the workers' steps reaching the window through the event loop.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <set>

#include "CodePage.h"
#include "FolderBrowser.h"
#include "WindowFixture.h"

namespace {

// The window with every status text recorded in order, and a narrow code page a test can pick.
class RecordingForm : public TForm1 {
public:
    void SetStatusText(const std::u16string& text) override {
        StatusLog << ToQString(text);
        TForm1::SetStatusText(text);
    }
    const CodePage& NarrowCodePage() const override { return *Page; }

    QStringList StatusLog;
    const CodePage* Page = &CodePage::System();
};

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

class SearchReplaceCommandsTest : public QObject, private WindowFixture<RecordingForm> {
    Q_OBJECT

private:
    QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(name); }
    QProgressBar* Progress() const { return Control<QProgressBar>("ProgressBar1"); }
    QString LabelText(const char* name) const { return Control<QLabel>(name)->text(); }
    // The status texts in the order they were written, for a comparison that shows them all.
    static QString Texts(const QStringList& texts) { return texts.join(" | "); }
    QString Log() const { return Texts(Form->StatusLog); }

    // The rows as "number|path|count", as a set: files of one folder come in the order the
    // system lists them.
    std::set<QString> Rows() const {
        std::set<QString> rows;
        for (int i = 0; i < List()->RowCount(); ++i) {
            rows.insert(ToQString(List()->Text(i, 0)) + '|' + ToQString(List()->Text(i, 1)) + '|' +
                        ToQString(List()->Text(i, 2)));
        }
        return rows;
    }

    QStringList Paths() const {
        QStringList paths;
        for (int i = 0; i < List()->RowCount(); ++i) paths << ToQString(List()->Text(i, 1));
        return paths;
    }

    // A folder of `count` files that each hold "needle" once.
    void MakeManyMatches(int count) {
        for (int i = 0; i < count; ++i)
            Folder->Write("many/f" + std::to_string(i) + ".txt", "a needle here\n");
    }

private slots:
    void init() {
        QVERIFY(OpenForm());
        Folder = std::make_unique<TempFolder>();
    }

    void cleanup() {
        QVERIFY(WaitForWorkers());
        CloseForm();
    }

    // The run's position is kept file by file; the bar shows it within one frame, without
    // another step to bring it there, and shows the ends of the range at once.
    void progressBarFollowsTheRunWithinAFrame() {
        Form->SetProgressMax(1000);
        for (int position = 1; position <= 500; ++position) {
            Form->SetProgressPosition(position);
            Form->RepaintNow();
        }
        QCOMPARE(Form->ProgressPosition(), 500);
        QTRY_COMPARE_WITH_TIMEOUT(Progress()->value(), 500, 200);
        Form->SetProgressPosition(1000);
        QCOMPARE(Progress()->value(), 1000);
        Form->SetProgressPosition(0);
        QCOMPARE(Progress()->value(), 0);
        QCOMPARE(Form->ProgressPosition(), 0);
    }

    // Search from the button: the texts in order, the display during and after the run, and
    // one row per file with matches.
    void searchFromTheButton_data() {
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("files");
        QTest::addColumn<QStringList>("rows");  // "path|count", relative to the fixture
        QTest::newRow("with subfolders")
            << true << "tree" << 4 << QStringList{"tree/a.txt|2", "tree/sub/b.txt|1"};
        QTest::newRow("without subfolders") << false << "tree" << 2 << QStringList{"tree/a.txt|2"};
        QTest::newRow("empty folder") << true << "empty" << 0 << QStringList{};
    }

    void searchFromTheButton() {
        QFETCH(bool, subfolders);
        QFETCH(QString, folder);
        QFETCH(int, files);
        QFETCH(QStringList, rows);
        Folder->Write("tree/a.txt", "Hello world\r\nnothing\nsay HELLO\n");
        Folder->Write("tree/c.txt", "no match\n");
        Folder->Write("tree/sub/b.txt", "hello");
        Folder->Write("tree/sub/d.txt", "hell o\n");
        Folder->MakeFolder("empty");

        Control<QCheckBox>("CheckBox1")->setChecked(subfolders);
        StartSearch(Q(*Folder / folder.toStdString()) + '/', "hello");
        // The command has returned; the worker has not yet run a step.
        QCOMPARE(Log(), Texts({"Preparing...", "Searching..."}));
        QCOMPARE(LabelText("Label4"), QString::number(files));
        QCOMPARE(Progress()->maximum(), files);
        QCOMPARE(Progress()->value(), 0);
        QCOMPARE(Form->Search.SearchRunning, 1);

        QVERIFY(WaitUntilIdle());
        QCOMPARE(Log(), Texts({"Preparing...", "Searching...", "Search Done."}));
        QCOMPARE(Status(), QString("Search Done."));
        QCOMPARE(LabelText("Label4"), QString("0"));
        QCOMPARE(LabelText("Label6"), QString("0"));
        QCOMPARE(Progress()->value(), 0);
        std::set<QString> expected;
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList parts = rows[i].split('|');
            expected.insert(Q(*Folder / parts[0].toStdString()) + '|' + parts[1]);
        }
        std::set<QString> found;
        for (const QString& row : Rows()) found.insert(row.section('|', 1));
        QCOMPARE(found, expected);
        // Rows are numbered 1, 2, ... in the order they were added.
        for (int i = 0; i < List()->RowCount(); ++i)
            QCOMPARE(ToQString(List()->Text(i, 0)), QString::number(i + 1));
    }

    // The Actions menu's Search runs the same command, then shows "Searching..." in every case.
    void searchFromTheMenu() {
        Folder->Write("a.txt", "needle\n");
        Edit("Edit1")->setText(Q(Folder->Path()));
        Edit("Edit2")->setText("needle");
        Control<QAction>("Search1")->trigger();
        QCOMPARE(Log(), Texts({"Preparing...", "Searching...", "Searching..."}));
        QVERIFY(WaitUntilIdle());
        QCOMPARE(Paths(), QStringList{Q(*Folder / "a.txt")});
    }

    // A search that cannot go on does nothing and says nothing; from the Actions menu it still
    // shows "Searching...".
    void refusedSearch_data() {
        QTest::addColumn<QString>("folder");  // relative to the fixture; "" for the empty text
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("fromMenu");
        for (bool fromMenu : {false, true}) {
            const char* how = fromMenu ? "menu: " : "button: ";
            QTest::newRow(qPrintable(how + QString("missing folder")))
                << "missing/"
                << "needle" << false << fromMenu;
            QTest::newRow(qPrintable(how + QString("a file, not a folder")))
                << "a.txt"
                << "needle" << false << fromMenu;
            QTest::newRow(qPrintable(how + QString("empty folder text")))
                << ""
                << "needle" << false << fromMenu;
            QTest::newRow(qPrintable(how + QString("empty search text")))
                << "."
                << "" << false << fromMenu;
            QTest::newRow(qPrintable(how + QString("a search is busy")))
                << "."
                << "needle" << true << fromMenu;
        }
    }

    void refusedSearch() {
        QFETCH(QString, folder);
        QFETCH(QString, text);
        QFETCH(bool, busy);
        QFETCH(bool, fromMenu);
        Folder->Write("a.txt", "needle\n");
        Control<TStatusBar>("StatusBar1")->SetPanelText(1, "before");
        Form->Search.SearchBusy = busy ? 1 : 0;
        Edit("Edit1")->setText(folder.isEmpty() ? QString() : Q(*Folder / folder.toStdString()));
        Edit("Edit2")->setText(text);
        if (fromMenu)
            Control<QAction>("Search1")->trigger();
        else
            QTest::mouseClick(Control("Button1"), Qt::LeftButton);

        QCOMPARE(Log(), Texts(fromMenu ? QStringList{"Searching..."} : QStringList{}));
        QCOMPARE(Status(), fromMenu ? QString("Searching...") : QString("before"));
        QCOMPARE(Form->Search.SearchRunning, 0);
        QCOMPARE(RunningThreadCount(), 0);
        QCOMPARE(Progress()->maximum(), 100);
        QCOMPARE(LabelText("Label4"), QString("0"));
        QTest::qWait(20);
        QCOMPARE(List()->RowCount(), 0);
        Form->Search.SearchBusy = 0;
    }

    // Stop while the search is requested: the worker still takes the run, does its first file
    // and ends after it. The context menu shows "Stoping..."; the Actions menu replaces it at
    // once with "Stopped...".
    void stopDuringSearch_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("context menu")
            << "StopSearch1"
            << QStringList{"Preparing...", "Searching...", "Stoping...", "Search Done."};
        QTest::newRow("Actions menu") << "StopSearch2"
                                      << QStringList{"Preparing...", "Searching...", "Stoping...",
                                                     "Stopped...", "Search Done."};
    }

    void stopDuringSearch() {
        QFETCH(QString, item);
        QFETCH(QStringList, texts);
        MakeManyMatches(40);
        StartSearch(Q(*Folder / "many"), "needle");
        Control<QAction>(item.toLatin1().constData())->trigger();
        QCOMPARE(Form->Search.SearchRunning, 0);
        QVERIFY(WaitUntilIdle());
        QCOMPARE(Log(), Texts(texts));
        QCOMPARE(List()->RowCount(), 1);  // every file matches; only the first was read
        QCOMPARE(LabelText("Label4"), QString("0"));
        QCOMPARE(Progress()->value(), 0);
    }

    // Stop with no search to go on: the context menu changes nothing; the Actions menu only
    // shows "Stopped...".
    void stopWithoutSearch() {
        Control<TStatusBar>("StatusBar1")->SetPanelText(1, "before");
        Control<QAction>("StopSearch1")->trigger();
        QCOMPARE(Status(), QString("before"));
        QCOMPARE(Form->Search.SearchRunning, 0);
        Control<QAction>("StopSearch2")->trigger();
        QCOMPARE(Log(), Texts({"Stopped..."}));
        QCOMPARE(Form->Search.SearchRunning, 0);
    }

    // Two Search commands before the first worker's first step: the run is done once.
    void enterTwiceGivesOneRun() {
        MakeManyMatches(5);
        Edit("Edit1")->setText(Q(*Folder / "many"));
        Edit("Edit2")->setText("needle");
        Edit("Edit2")->setFocus();
        QTest::keyClick(Edit("Edit2"), Qt::Key_Return);
        QTest::keyClick(Edit("Edit2"), Qt::Key_Enter);
        QVERIFY(WaitUntilIdle());
        QCOMPARE(Log(), Texts({"Preparing...", "Searching...", "Preparing...", "Searching...",
                               "Search Done."}));
        QCOMPARE(List()->RowCount(), 5);
        QCOMPARE(Paths().removeDuplicates(), 0);
        QCOMPARE(Edit("Edit2")->text(), QString("needle"));  // the key still reached the box
    }

    // Alt+S is the letter of "&Search" and of the menu bar's "&String Replace Options": the
    // button's wins, every time.
    void altSSearches() {
        Folder->Write("a.txt", "needle\n");
        Edit("Edit1")->setText(Q(Folder->Path()));
        Edit("Edit2")->setText("needle");
        Edit("Edit2")->setFocus();
        for (int press = 1; press <= 2; ++press) {
            QTest::keyClick(Form.get(), Qt::Key_S, Qt::AltModifier);
            QCOMPARE(Form->StatusLog.value(0), QString("Preparing..."));
            QVERIFY(WaitUntilIdle());
            QCOMPARE(List()->RowCount(), press);
            Form->StatusLog.clear();
        }
    }

    void otherKeysInTheSearchBoxStartNothing() {
        Folder->Write("a.txt", "needle\n");
        Edit("Edit1")->setText(Q(Folder->Path()));
        Edit("Edit2")->setFocus();
        QTest::keyClicks(Edit("Edit2"), "needle");
        QCOMPARE(Edit("Edit2")->text(), QString("needle"));
        QCOMPARE(Log(), Texts({}));
        QCOMPARE(RunningThreadCount(), 0);
    }

    void enterInTheReplaceBoxMovesToTheReplacement() {
        Edit("Edit3")->setFocus();
        QTRY_VERIFY(Edit("Edit3")->hasFocus());
        QTest::keyClick(Edit("Edit3"), Qt::Key_Return);
        QTRY_VERIFY(Edit("Edit4")->hasFocus());
        QCOMPARE(Log(), Texts({}));
        QCOMPARE(RunningThreadCount(), 0);
    }

    // Replace from the button, the menu and Enter, with the options of the String Replace
    // Options menu as the worker finds them at its first step. Each line keeps its own break,
    // the last one none.
    void replace_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("replaceAll");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("button, all, any case")
            << "button" << true << false << QByteArray("bye bye bye\r\nbye");
        QTest::newRow("menu, first only, any case")
            << "menu" << false << false << QByteArray("bye hello HELLO\r\nhello");
        QTest::newRow("enter, all, matching case")
            << "enter" << true << true << QByteArray("Hello bye HELLO\r\nbye");
        QTest::newRow("button, first only, matching case")
            << "button" << false << true << QByteArray("Hello bye HELLO\r\nhello");
    }

    void replace() {
        QFETCH(QString, how);
        QFETCH(bool, replaceAll);
        QFETCH(bool, caseSensitive);
        QFETCH(QByteArray, expected);
        const std::string first = Folder->Write("one.txt", "Hello hello HELLO\r\nhello");
        const std::string second = Folder->Write("two words.txt", "Hello hello HELLO\r\nhello");
        Form->AppendRow(u"1", ToWide(Q(first)), u"2");
        Form->AppendRow(u"2", ToWide(Q(second)), u"2");
        if (!replaceAll) Control<QAction>("ReplaceAll1")->trigger();
        if (caseSensitive) Control<QAction>("CaseSensitive1")->trigger();
        QCOMPARE(Form->ReplaceAllChecked(), replaceAll);
        QCOMPARE(Form->CaseSensitiveChecked(), caseSensitive);
        Edit("Edit3")->setText("hello");
        Edit("Edit4")->setText("bye");
        if (how == "button") {
            QTest::mouseClick(Control("Button3"), Qt::LeftButton);
        } else if (how == "menu") {
            Control<QAction>("Replace1")->trigger();
        } else {
            Edit("Edit4")->setFocus();
            QTest::keyClick(Edit("Edit4"), Qt::Key_Return);
        }
        QCOMPARE(Log(), Texts({"Preparing..."}));
        QCOMPARE(LabelText("Label4"), QString("2"));
        QCOMPARE(Progress()->maximum(), 2);
        QCOMPARE(Form->Replace.ReplaceRunning, 1);

        QVERIFY(WaitUntilIdle());
        QCOMPARE(Log(), Texts({"Preparing...", "Replace Done."}));
        QCOMPARE(QByteArray::fromStdString(Folder->Read(first)), expected);
        QCOMPARE(QByteArray::fromStdString(Folder->Read(second)), expected);
        QCOMPARE(LabelText("Label4"), QString("0"));
        QCOMPARE(Progress()->value(), 0);
        QCOMPARE(List()->RowCount(), 2);  // a replace leaves the list as it is
    }

    // With no rows the worker ends at once.
    void replaceWithAnEmptyList() {
        Edit("Edit3")->setText("a");
        Edit("Edit4")->setText("b");
        QTest::mouseClick(Control("Button3"), Qt::LeftButton);
        QCOMPARE(LabelText("Label4"), QString("0"));
        QCOMPARE(Progress()->maximum(), 0);
        QVERIFY(WaitUntilIdle());
        QCOMPARE(Log(), Texts({"Preparing...", "Replace Done."}));
    }

    // A text the narrow code page cannot hold would reach the files as a look-alike or "?":
    // such a replace does nothing at all.
    void replaceRefusesTextsTheCodePageCannotHold_data() {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::newRow("replacement") << "hello" << QString::fromUtf8("\u65e5\u672c");
        QTest::newRow("text to replace") << QString::fromUtf8("h\u0100llo") << "bye";
    }

    void replaceRefusesTextsTheCodePageCannotHold() {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        Form->Page = &CodePage::Windows1252();
        const std::string file = Folder->Write("one.txt", "hello\n");
        Form->AppendRow(u"1", ToWide(Q(file)), u"1");
        Control<TStatusBar>("StatusBar1")->SetPanelText(1, "before");
        Edit("Edit3")->setText(oldText);
        Edit("Edit4")->setText(newText);
        QTest::mouseClick(Control("Button3"), Qt::LeftButton);
        QCOMPARE(Log(), Texts({}));
        QCOMPARE(Status(), QString("before"));
        QCOMPARE(Form->Replace.ReplaceRunning, 0);
        QCOMPARE(RunningThreadCount(), 0);
        QCOMPARE(LabelText("Label4"), QString("0"));
        QTest::qWait(20);
        QCOMPARE(Folder->Read(file), std::string("hello\n"));
    }

    // Toggling an option twice restores its check mark.
    void optionsToggle_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("atStart");
        QTest::newRow("Case Sensitive") << "CaseSensitive1" << false;
        QTest::newRow("Replace All") << "ReplaceAll1" << true;
    }

    void optionsToggle() {
        QFETCH(QString, item);
        QFETCH(bool, atStart);
        auto* action = Control<QAction>(item.toLatin1().constData());
        QCOMPARE(action->isChecked(), atStart);
        action->trigger();
        QCOMPARE(action->isChecked(), !atStart);
        action->trigger();
        QCOMPARE(action->isChecked(), atStart);
        QCOMPARE(Log(), Texts({}));
    }

    // Browse: a confirmed folder becomes the folder text with one trailing "/"; Cancel keeps
    // the text.
    void browse_data() {
        QTest::addColumn<QString>("chosen");  // "" for the fixture folder
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirm a folder") << "" << true;
        QTest::newRow("confirm the root") << "/" << true;
        QTest::newRow("cancel") << "" << false;
    }

    void browse() {
        QFETCH(QString, chosen);
        QFETCH(bool, confirm);
        const QString folder = chosen.isEmpty() ? Q(Folder->MakeFolder("picked")) : chosen;
        Edit("Edit1")->setText("unchanged");
        bool selected = false;
        bool seen = false;
        // Drives the dialog once it shows (the button's handler waits in its event loop).
        std::function<void()> drive = [&] {
            auto* dialog = qobject_cast<FolderBrowserDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                QTimer::singleShot(10, drive);
                return;
            }
            seen = true;
            selected = dialog->SelectPath(folder);
            if (confirm)
                dialog->accept();
            else
                dialog->reject();
        };
        QTimer::singleShot(0, drive);
        QTest::mouseClick(Control("Button2"), Qt::LeftButton);
        QVERIFY(seen);
        QVERIFY(selected);
        const QString expected = folder == "/" ? QString("/") : folder + '/';
        QCOMPARE(Edit("Edit1")->text(), confirm ? expected : QString("unchanged"));
    }
};

QTEST_MAIN(SearchReplaceCommandsTest)
#include "SearchReplaceCommandsTest.moc"
