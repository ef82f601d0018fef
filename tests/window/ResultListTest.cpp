// SPDX-License-Identifier: MIT
// The result list driven as a user would: header clicks sort it, the menus remove rows, clear it
// and open the selected files in an editor (stand-ins on PATH record every start).
#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "FakePrograms.h"
#include "WindowFixture.h"

class ResultListTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    // The texts of one column, top down.
    QStringList Column(int column) const {
        QStringList texts;
        for (int i = 0; i < List()->RowCount(); ++i) texts << ToQString(List()->Text(i, column));
        return texts;
    }

    // Rows given as "number|path|count", appended as a search's result step appends them.
    void AppendRows(const QStringList& rows) {
        for (const QString& row : rows) {
            const QStringList texts = row.split('|');
            Form->AppendRow(ToWide(texts[0]), ToWide(texts[1]), ToWide(texts[2]));
        }
    }

    void ClickHeader(int column) {
        QHeaderView* header = List()->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    QPoint RowCentre(int row) const { return List()->visualRect(List()->RowIndex(row)).center(); }

    // Selects the rows in the order given, the first by a click, the others by Ctrl+click.
    void SelectRows(const QList<int>& rows) {
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        for (int row : rows) {
            QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, RowCentre(row));
            modifiers = Qt::ControlModifier;
        }
    }

    // A right click on the list, then a click on `item` of the menu that opens.
    void ChooseFromContextMenu(QAction* item) {
        const QPoint at = RowCentre(0);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, List()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(List()->viewport(), &event);
        auto* menu = Control<QMenu>("PopupMenu1");
        QVERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(item).center());
    }

    void Search(const QString& folder) {
        StartSearch(folder, "needle");
        QVERIFY(WaitUntilIdle());
    }

private slots:
    void init() {
        MakeForm();
        Form->resize(600, 500);  // room for a dozen rows
        QVERIFY(ShowForm());
    }

    void cleanup() {
        QVERIFY(WaitForWorkers());
        CloseForm();
    }

    void headerClicksSort_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("numbers");  // the "Num" column afterwards, top down

        QStringList twelve;  // counts 5, 10, 2, 7, ...: a permutation of 1 to 12
        for (int n = 1; n <= 12; ++n)
            twelve << QString("%1|/data/file%2.txt|%3")
                          .arg(n)
                          .arg(n, 2, 10, QChar('0'))
                          .arg(n * 5 % 13);
        QTest::newRow("first click on Num: 12 first")
            << twelve << QList<int>{0}
            << QStringList{"12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"};
        QTest::newRow("then Total Finds: smallest count first")
            << twelve << QList<int>{0, 2}
            << QStringList{"8", "3", "11", "6", "1", "9", "4", "12", "7", "2", "10", "5"};
        QTest::newRow("then File Name: descending again")
            << twelve << QList<int>{0, 2, 1}
            << QStringList{"12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"};
        QTest::newRow("ascending by Num: 9 before 10 before 11")
            << QStringList{"10|/a|1", "9|/b|1", "11|/c|1", "2|/d|1"} << QList<int>{0, 0}
            << QStringList{"2", "9", "10", "11"};
        QTest::newRow("paths differing in case only are equal")
            << QStringList{"1|/x/B.txt|1", "2|/x/a.txt|1", "3|/x/b.TXT|1"} << QList<int>{1}
            << QStringList{"1", "3", "2"};
        QTest::newRow("paths differing in case only, ascending")
            << QStringList{"1|/x/B.txt|1", "2|/x/a.txt|1", "3|/x/b.TXT|1"} << QList<int>{1, 1}
            << QStringList{"2", "1", "3"};
        QTest::newRow("counts that are no integer count 0")
            << QStringList{"1|/a|5",  "2|/b|abc", "3|/c|-1", "4|/d| 3",
                           "5|/e|3 ", "6|/f|$10", "7|/g|"}
            << QList<int>{2} << QStringList{"6", "1", "4", "2", "5", "7", "3"};
        QTest::newRow("numbers that are no integer count 0")
            << QStringList{"x|/a|1", "3|/b|1", "-2|/c|1"} << QList<int>{0, 0}
            << QStringList{"-2", "x", "3"};
        QTest::newRow("extreme counts do not wrap around")
            << QStringList{"1|/a|2147483647", "2|/b|-2147483648", "3|/c|0"} << QList<int>{2, 2}
            << QStringList{"2", "3", "1"};
        QTest::newRow("one row: only the direction changes")
            << QStringList{"1|/a|1"} << QList<int>{0} << QStringList{"1"};
        QTest::newRow("empty list") << QStringList{} << QList<int>{1, 2} << QStringList{};
    }

    void headerClicksSort() {
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, numbers);
        AppendRows(rows);
        for (int column : clicks) ClickHeader(column);
        QCOMPARE(Column(0), numbers);
        QCOMPARE(Form->SortAscending, clicks.size() % 2 == 0);

        // A row found after the sort goes to the end, unsorted.
        AppendRows({"0|/later|0"});
        QCOMPARE(Column(0).last(), QString("0"));
    }

    // Numbers are the row count at the time a row is appended: a second search numbers on, and
    // after a removal a number can repeat.
    void rowsAreNumberedByTheRowCount() {
        TempFolder folder;
        for (const char* name : {"first/a.txt", "first/b.txt", "first/c.txt", "second/d.txt"})
            folder.Write(name, "a needle\n");
        const QString first = QString::fromStdString(folder / "first") + '/';
        const QString second = QString::fromStdString(folder / "second") + '/';

        Search(first);
        QCOMPARE(Column(0), (QStringList{"1", "2", "3"}));
        Search(second);
        QCOMPARE(Column(0), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(Column(1).last(), second + "d.txt");

        SelectRows({1});
        Control<QAction>("RemoveSelected2")->trigger();
        QCOMPARE(Column(0), (QStringList{"1", "3", "4"}));
        Search(second);
        QCOMPARE(Column(0), (QStringList{"1", "3", "4", "4"}));
    }

    // The selection moves with its rows when a sort reorders them: Remove Selected then takes
    // the rows the user chose, wherever they went.
    void selectionFollowsItsRowsThroughASort() {
        AppendRows({"1|/a|4", "2|/b|3", "3|/c|2", "4|/d|1"});
        SelectRows({0, 2});
        ClickHeader(0);  // descending: 4, 3, 2, 1
        QCOMPARE(Column(0), (QStringList{"4", "3", "2", "1"}));
        Control<QAction>("RemoveSelected2")->trigger();
        QCOMPARE(Column(1), (QStringList{"/d", "/b"}));
    }

    // A search that finds many files, quicker than the list is drawn: every row reaches the
    // list's view, numbered in order.
    void rowsOfALongSearchAllReachTheView() {
        TempFolder folder;
        constexpr int Files = 600;
        for (int i = 0; i < Files; ++i)
            folder.Write("f" + std::to_string(i) + ".txt", "a needle\n");
        Search(QString::fromStdString(folder.Path()) + '/');
        QTRY_COMPARE(List()->model()->rowCount(), Files);
        QCOMPARE(List()->RowCount(), Files);
        for (int row = 0; row < Files; ++row)
            QCOMPARE(List()->model()->data(List()->model()->index(row, 0)).toString(),
                     QString::number(row + 1));
    }

    void removeSelectedKeepsTheOtherRows_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("Actions menu") << "RemoveSelected2";
        QTest::newRow("context menu") << "RemoveSelected1";
    }

    void removeSelectedKeepsTheOtherRows() {
        QFETCH(QString, item);
        AppendRows({"1|/a|1", "2|/b|2", "3|/c|3", "4|/d|4", "5|/e|5"});
        Form->SetStatusText(u"Search Done.");
        SelectRows({4, 0, 2});
        if (item == "RemoveSelected1")
            ChooseFromContextMenu(Control<QAction>("RemoveSelected1"));
        else
            Control<QAction>(item.toLatin1())->trigger();
        QCOMPARE(Column(0), (QStringList{"2", "4"}));
        QCOMPARE(Column(1), (QStringList{"/b", "/d"}));
        QCOMPARE(Status(), QString("Search Done."));

        // Nothing selected: nothing happens.
        List()->clearSelection();
        Control<QAction>(item.toLatin1())->trigger();
        QCOMPARE(Column(0), (QStringList{"2", "4"}));
    }

    void clearsEmptyTheList_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("status");
        QTest::newRow("Clear from the context menu") << "Clear1"
                                                     << "Search Done.";
        QTest::newRow("Clear from the Actions menu") << "Clear2"
                                                     << "";
        QTest::newRow("New Search") << "NewSearch1"
                                    << "New Search.";
    }

    void clearsEmptyTheList() {
        QFETCH(QString, item);
        QFETCH(QString, status);
        AppendRows({"1|/a|1", "2|/b|2"});
        ClickHeader(0);
        Control<QLineEdit>("Edit1")->setText("/tmp/");
        Control<QLineEdit>("Edit2")->setText("needle");
        Form->SetTotalFilesCaption(u"7");
        Form->SetStatusText(u"Search Done.");

        if (item == "Clear1")
            ChooseFromContextMenu(Control<QAction>("Clear1"));
        else
            Control<QAction>(item.toLatin1())->trigger();
        QCOMPARE(List()->RowCount(), 0);
        QCOMPARE(Status(), status);
        QCOMPARE(Control<QLineEdit>("Edit1")->text(), QString("/tmp/"));
        QCOMPARE(Control<QLineEdit>("Edit2")->text(), QString("needle"));
        QCOMPARE(Control<QLabel>("Label4")->text(), QString("7"));
        QCOMPARE(Form->SortAscending, false);

        // The next row found is numbered 1 again.
        AppendRows({"1|/c|1"});
        QCOMPARE(Column(1), QStringList{"/c"});
    }

    void viewStartsAnEditorPerSelectedRowTopDown_data() {
        QTest::addColumn<QStringList>("installed");  // the stand-ins on PATH
        QTest::addColumn<QString>("item");           // the menu item chosen
        QTest::addColumn<QString>("program");        // the one started for each row

        QTest::newRow("Notepad++ from the context menu")
            << QStringList{"notepad++", "notepad"} << "View1"
            << "notepad++";
        QTest::newRow("Notepad++ from the Actions menu")
            << QStringList{"notepad++"} << "RunSelected1"
            << "notepad++";
        QTest::newRow("no Notepad++: Notepad") << QStringList{"notepad"} << "RunSelected1"
                                               << "notepad";
        QTest::newRow("no editor: the desktop's opener") << QStringList{"xdg-open"} << "View1"
                                                         << "xdg-open";
    }

    void viewStartsAnEditorPerSelectedRowTopDown() {
        QFETCH(QStringList, installed);
        QFETCH(QString, item);
        QFETCH(QString, program);
        FakePrograms programs;
        for (const QString& name : installed) programs.Add(name.toStdString());
        AppendRows({"1|/files/one.txt|1", "2|/files/two words.txt|1", "3|/files/skipped.txt|1",
                    "4|/files/it's \"quoted\" & more.txt|1", "5|/files/also skipped.txt|1"});
        SelectRows({3, 0, 1});

        if (item == "View1")
            ChooseFromContextMenu(Control<QAction>("View1"));
        else
            Control<QAction>(item.toLatin1())->trigger();
        const auto starts = programs.WaitForStarts(3);
        QCOMPARE(starts.size(), std::size_t(3));
        const QStringList expected = {"/files/one.txt", "/files/two words.txt",
                                      "/files/it's \"quoted\" & more.txt"};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            QCOMPARE(starts[i].Program, program);
            QCOMPARE(starts[i].Arguments, QStringList{expected[int(i)]});
        }
        // The list and the status text stay as they were.
        QCOMPARE(List()->RowCount(), 5);
        QCOMPARE(Status(), QString());
    }

    // With no row selected neither menu item nor a double click starts anything; a double click
    // on a row starts the editor for that row alone.
    void viewWithNothingSelectedStartsNothing() {
        FakePrograms programs;
        programs.Add("notepad++");
        AppendRows({"1|/files/one.txt|1", "2|/files/two.txt|1"});
        List()->clearSelection();

        Control<QAction>("RunSelected1")->trigger();
        ChooseFromContextMenu(Control<QAction>("View1"));
        const QPoint below =
            RowCentre(1) + QPoint(0, 10 * List()->visualRect(List()->RowIndex(1)).height());
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, below);
        QVERIFY(List()->SelectedRows().empty());

        // The last start tells when all earlier ones would have been recorded.
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(1));
        const auto starts = programs.WaitForStarts(1);
        QCOMPARE(starts.size(), std::size_t(1));
        QCOMPARE(starts[0].Arguments, QStringList{"/files/two.txt"});
    }
};

QTEST_MAIN(ResultListTest)
#include "ResultListTest.moc"
