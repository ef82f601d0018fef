// SPDX-License-Identifier: MIT
// The rows of the result list: rows appended reach the views in one insertion, and sorting,
// removal and clearing take in the rows not yet announced, with Qt's model checker watching every
// change the views are told of.
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "ResultListModel.h"
#include "TForm1.h"

namespace {

// A model under Qt's checker, with its rows given as "number|path|count"; the first `shown` of
// them announced to the views, the others appended after.
struct ModelFixture {
    ResultListModel Model;
    std::unique_ptr<QAbstractItemModelTester> Tester;

    explicit ModelFixture(const QStringList& rows = {}, int shown = -1) {
        Model.SetColumns({"Num", "File Name", "Total Finds"});
        Tester = std::make_unique<QAbstractItemModelTester>(
            &Model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (shown < 0) shown = static_cast<int>(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            if (i == shown) Model.ShowAddedRows();
            Append(rows[i]);
        }
        if (shown == rows.size()) Model.ShowAddedRows();
    }

    void Append(const QString& row) {
        const QStringList texts = row.split('|');
        Model.AppendRow(ToWide(texts[0]), ToWide(texts[1]), ToWide(texts[2]));
    }

    // The texts of one column, top down, the rows not yet shown included.
    QStringList Column(int column) const {
        QStringList texts;
        for (int row = 0; row < Model.RowCount(); ++row)
            texts << ToQString(Model.Text(row, column));
        return texts;
    }

    // The same as the views read it.
    QStringList ShownColumn(int column) const {
        QStringList texts;
        for (int row = 0; row < Model.rowCount(); ++row)
            texts << Model.data(Model.index(row, column)).toString();
        return texts;
    }
};

// "1|/f1|1" ... up to `count`.
QStringList NumberedRows(int count) {
    QStringList rows;
    for (int n = 1; n <= count; ++n) rows << QString("%1|/f%1|%1").arg(n);
    return rows;
}

QStringList Numbers(const std::vector<int>& numbers) {
    QStringList texts;
    for (int n : numbers) texts << QString::number(n);
    return texts;
}

}  // namespace

class ResultListModelTest : public QObject {
    Q_OBJECT
private slots:
    void appendedRowsReachTheViewsInOneInsertion() {
        ModelFixture f;
        QSignalSpy inserted(&f.Model, &QAbstractItemModel::rowsInserted);
        for (const char* row : {"1|/a b/c.txt|7", "2|/d|", "3||12"}) f.Append(row);
        QCOMPARE(f.Model.RowCount(), 3);
        QCOMPARE(f.Model.rowCount(), 0);
        QCOMPARE(f.Column(1), (QStringList{"/a b/c.txt", "/d", ""}));
        QVERIFY(inserted.isEmpty());

        f.Model.ShowAddedRows();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 2);
        QCOMPARE(f.ShownColumn(0), (QStringList{"1", "2", "3"}));
        QCOMPARE(f.ShownColumn(2), (QStringList{"7", "", "12"}));
        QCOMPARE(f.Model.headerData(1, Qt::Horizontal).toString(), QString("File Name"));

        // Nothing new: nothing to announce.
        f.Model.ShowAddedRows();
        QCOMPARE(inserted.size(), 1);
        f.Append("4|/e|1");
        f.Append("5|/f|1");
        f.Model.ShowAddedRows();
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted[1][1].toInt(), 3);
        QCOMPARE(inserted[1][2].toInt(), 4);
        QCOMPARE(f.ShownColumn(1), (QStringList{"/a b/c.txt", "/d", "", "/e", "/f"}));
    }

    void sortTakesInRowsNotYetShownAndMovesIndexesWithTheirRows() {
        ModelFixture f({"3|/c|1", "1|/a|2", "4|/d|3", "2|/b|4"}, 2);
        const QPersistentModelIndex a(f.Model.index(1, 1));  // "/a", shown
        f.Model.Sort([&f](int row1, int row2) {
            return f.Model.Text(row1, 1).compare(f.Model.Text(row2, 1)) < 0;
        });
        QCOMPARE(f.ShownColumn(1), (QStringList{"/a", "/b", "/c", "/d"}));
        QCOMPARE(f.Column(0), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(a.row(), 0);
        QCOMPARE(a.column(), 1);

        // Rows that compare equal keep their order.
        f.Model.Sort([](int, int) { return false; });
        QCOMPARE(f.Column(0), (QStringList{"1", "2", "3", "4"}));
    }

    void removeRows_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("shown");  // rows announced before the removal
        QTest::addColumn<std::vector<int>>("removed");
        QTest::addColumn<QStringList>("left");  // the numbers left, top down

        QTest::newRow("one run in the middle")
            << 5 << 5 << std::vector<int>{1, 2} << Numbers({1, 4, 5});
        QTest::newRow("first and last") << 5 << 5 << std::vector<int>{0, 4} << Numbers({2, 3, 4});
        QTest::newRow("all") << 3 << 3 << std::vector<int>{0, 1, 2} << QStringList{};
        QTest::newRow("none") << 3 << 3 << std::vector<int>{} << Numbers({1, 2, 3});
        QTest::newRow("rows not yet shown among them")
            << 6 << 3 << std::vector<int>{1, 4} << Numbers({1, 3, 4, 6});
        // 50 runs of one row: the rows at odd indexes go, those numbered 1, 3, 5, ... stay.
        std::vector<int> oddRows;
        QStringList kept;
        for (int row = 0; row < 100; ++row) {
            if (row % 2 == 1)
                oddRows.push_back(row);
            else
                kept << QString::number(row + 1);
        }
        QTest::newRow("many runs apart") << 100 << 70 << oddRows << kept;
    }

    void removeRows() {
        QFETCH(int, rows);
        QFETCH(int, shown);
        QFETCH(std::vector<int>, removed);
        QFETCH(QStringList, left);
        ModelFixture f(NumberedRows(rows), shown);
        f.Model.RemoveRows(removed);
        QCOMPARE(f.Column(0), left);
        QCOMPARE(f.ShownColumn(0), left);
        QCOMPARE(f.Column(1).size(), left.size());
        for (int row = 0; row < left.size(); ++row)
            QCOMPARE(f.Column(1)[row], '/' + QString('f') + left[row]);
    }

    // A row that stays keeps its persistent indexes (the current row, the selection) when the
    // rows removed lie in a few runs.
    void rowsKeptKeepTheirIndexes() {
        ModelFixture f(NumberedRows(8));
        const QPersistentModelIndex sixth(f.Model.index(5, 2));
        f.Model.RemoveRows({0, 1, 3});
        QCOMPARE(sixth.row(), 2);
        QCOMPARE(sixth.data().toString(), QString("6"));
    }

    void clearRemovesEveryRowShownOrNot() {
        ModelFixture f(NumberedRows(4), 2);
        f.Model.Clear();
        QCOMPARE(f.Model.RowCount(), 0);
        QCOMPARE(f.Model.rowCount(), 0);
        f.Append("1|/again|1");
        f.Model.ShowAddedRows();
        QCOMPARE(f.ShownColumn(1), QStringList{"/again"});
    }
};

QTEST_MAIN(ResultListModelTest)
#include "ResultListModelTest.moc"
