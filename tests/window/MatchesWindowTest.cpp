// SPDX-License-Identifier: MIT
// Show Matches driven as a user would: a search fills the result list, the context menu or the
// Actions menu opens a matches window for the selected row, and its lines, numbers, marks,
// context, gap rows, accessible texts, keys and note are checked.
#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <memory>
#include <string>

#include "CodePage.h"
#include "MatchesModel.h"
#include "MatchesWindow.h"
#include "WindowFixture.h"

class MatchesWindowTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    void Search(const QString& text) {
        StartSearch(QString::fromStdString(Folder->Path()), text);
        QVERIFY(WaitUntilIdle());
    }

    // Selects the row of the file named `name` by a click.
    int SelectRow(const QString& name) {
        for (int row = 0; row < List()->RowCount(); ++row) {
            if (ToQString(List()->Text(row, 1)).endsWith("/" + name)) {
                QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  List()->visualRect(List()->RowIndex(row)).center());
                return row;
            }
        }
        qFatal("no row for %s", qPrintable(name));
    }

    // The matches windows open now, oldest first.
    QList<MatchesWindow*> Windows() const { return Form->findChildren<MatchesWindow*>(); }

    // A window's rows as "N:text" (marks in brackets), "N-text" for context, "--" for a gap.
    static QStringList Rows(MatchesWindow* window) {
        const QAbstractItemModel* model = FindControl<QListView>(window, "Lines")->model();
        QStringList rows;
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            const auto kind = index.data(MatchesModel::KindRole).toInt();
            const QString text = index.data().toString();
            if (kind == MatchesModel::GapRow) {
                rows << text;
                continue;
            }
            QString shown;
            int at = 0;
            const QList<int> marks = index.data(MatchesModel::MarksRole).value<QList<int>>();
            for (int k = 0; k < marks.size(); k += 2) {
                shown += text.mid(at, marks[k] - at) + "[" + text.mid(marks[k], marks[k + 1]) + "]";
                at = marks[k] + marks[k + 1];
            }
            shown += text.mid(at);
            rows << QString::number(index.data(MatchesModel::NumberRole).toInt()) +
                        (kind == MatchesModel::MatchRow ? ":" : "-") + shown;
        }
        return rows;
    }

private slots:
    void init() {
        Folder = std::make_unique<TempFolder>();
        Folder->Write("a.txt",
                      "one\nNeedle two\nthree\r\nfour\nfive\nsix\r\nseven\neight\tneedle NEEDLE\n"
                      "caf\xC3\xA9\n");
        std::string utf16 = "\xFF\xFE";
        for (char16_t unit : std::u16string(u"x\r\n\u00E9 needle\r\ny"))
            utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        Folder->Write("b.txt", utf16);
        Folder->Write("c.txt", "no match here\n");
        MakeForm();
        Form->resize(600, 500);
        QVERIFY(ShowForm());
        Search("needle");
        QCOMPARE(List()->RowCount(), 2);
    }

    void cleanup() { CloseForm(); }

    // The context menu's item on a UTF-8 row: lines, numbers, marks, context and the gap; the
    // window is titled with the path and is not modal.
    void contextMenuShowsTheRowsLines() {
        const int row = SelectRow("a.txt");
        const QPoint at = List()->visualRect(List()->RowIndex(row)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, List()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(List()->viewport(), &event);
        auto* menu = Control<QMenu>("PopupMenu1");
        QVERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(Control<QAction>("ShowMatches1")).center());
        QTRY_COMPARE(Windows().size(), 1);
        MatchesWindow* window = Windows().front();
        QCOMPARE(window->windowTitle(), QString::fromStdString(*Folder / "a.txt"));
        QVERIFY(!window->isModal());
        QVERIFY(window->isWindow());
        QCOMPARE(Rows(window),
                 (QStringList{"1-one", "2:[Needle] two", "3-three", "4-four", "--", "6-six",
                              "7-seven", "8:eight   [needle] [NEEDLE]", "9-caf\u00E9"}));
        QCOMPARE(window->NoteText(), QString());
    }

    // The Actions menu's item on a UTF-16 row, with a second window open beside the first.
    void actionsMenuShowsAUtf16Row() {
        SelectRow("a.txt");
        Control<QAction>("ShowMatches2")->trigger();
        SelectRow("b.txt");
        Control<QAction>("ShowMatches2")->trigger();
        QCOMPARE(Windows().size(), 2);
        MatchesWindow* window = Windows().back();
        QCOMPARE(window->windowTitle(), QString::fromStdString(*Folder / "b.txt"));
        QCOMPARE(Rows(window), (QStringList{"1-x", "2:\u00E9 [needle]", "3-y"}));
    }

    // Several rows selected: the first of them, top down, whichever was clicked first.
    void firstSelectedRow() {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          List()->visualRect(List()->RowIndex(1)).center());
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          List()->visualRect(List()->RowIndex(0)).center());
        QCOMPARE(List()->SelectedRows().size(), std::size_t{2});
        Control<QAction>("ShowMatches2")->trigger();
        QCOMPARE(Windows().size(), 1);
        QCOMPARE(Windows().front()->windowTitle(), ToQString(List()->Text(0, 1)));
    }

    // Each line is read with its number; a gap row says that lines are left out.
    void screenReadersReadTheNumbers() {
        SelectRow("a.txt");
        Control<QAction>("ShowMatches1")->trigger();
        MatchesWindow* window = Windows().front();
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(int(frame->role()), int(QAccessible::Window));
        QCOMPARE(frame->text(QAccessible::Name), QString::fromStdString(*Folder / "a.txt"));
        auto* lines = FindControl<QListView>(window, "Lines");
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(lines);
        QVERIFY(list != nullptr);
        QCOMPARE(list->text(QAccessible::Name), QString("Matching lines"));
        QStringList read;
        for (int i = 0; i < list->childCount(); ++i)
            read << list->child(i)->text(QAccessible::Name);
        QCOMPARE(read.mid(0, 5),
                 (QStringList{"Line 1, context: one", "Line 2: Needle two",
                              "Line 3, context: three", "Line 4, context: four", "Lines skipped"}));
        QCOMPARE(read[7], QString("Line 8: eight\tneedle NEEDLE"));
    }

    // Arrows and Page Down move through the lines; Escape closes the window, which goes away.
    void keyboard() {
        SelectRow("a.txt");
        Control<QAction>("ShowMatches1")->trigger();
        QPointer<MatchesWindow> window = Windows().front();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* lines = FindControl<QListView>(window, "Lines");
        QTRY_VERIFY(lines->hasFocus());
        QCOMPARE(lines->currentIndex().row(), 0);
        QTest::keyClick(lines, Qt::Key_Down);
        QTest::keyClick(lines, Qt::Key_Down);
        QCOMPARE(lines->currentIndex().row(), 2);
        QTest::keyClick(lines, Qt::Key_PageDown);
        QCOMPARE(lines->currentIndex().row(), lines->model()->rowCount() - 1);
        QTest::keyClick(lines, Qt::Key_Escape);
        QTRY_VERIFY(window.isNull());
        QVERIFY(Form->isVisible());
    }

    // A file changed since the search, and one gone: the note says so above the lines.
    void noteWhenTheFileChanged() {
        Folder->Write("a.txt", "needle\n");
        SelectRow("a.txt");
        Control<QAction>("ShowMatches1")->trigger();
        MatchesWindow* window = Windows().front();
        QCOMPARE(Rows(window), QStringList{"1:[needle]"});
        QCOMPARE(window->NoteText(),
                 QString("The file no longer holds what the search counted: the search counted "
                         "2 lines, the file now holds 1."));
        QVERIFY(FindControl<QLabel>(window, "Note")->isVisible());

        std::filesystem::remove(*Folder / "b.txt");
        SelectRow("b.txt");
        Control<QAction>("ShowMatches1")->trigger();
        QVERIFY(Windows().back()->NoteText().startsWith("The file cannot be read now: "));
        QCOMPARE(Rows(Windows().back()), QStringList{});
    }

    // A path holding "[*]" keeps it in the title the desktop shows.
    void titleKeepsEveryCharacterOfThePath() {
        MatchesWindow window(Form.get(), u"/no such folder/x[*]y.txt", "needle", CodePage::Utf8(),
                             524288, 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowHandle()->title(), QString("/no such folder/x[*]y.txt"));
    }

    // The text is that of the search that added the row, not what the box holds now.
    void theRowsSearchText() {
        Control<QLineEdit>("Edit2")->setText("three");
        SelectRow("a.txt");
        Control<QAction>("ShowMatches1")->trigger();
        QCOMPARE(Rows(Windows().front()).mid(0, 2), (QStringList{"1-one", "2:[Needle] two"}));
    }
};

QTEST_MAIN(MatchesWindowTest)
#include "MatchesWindowTest.moc"
