// SPDX-License-Identifier: MIT
// Search Options > Regular Expression driven as a user would: the item itself (and what a screen
// reader gets of it), a search and a replace with the option on and off over a small fixture,
// texts the option refuses (nothing starts, the reason is the status text, whole), Show Matches
// marking an expression's matches and Preview Replace putting the groups in. The undo journals
// go to a temporary XDG_STATE_HOME.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "CodePage.h"
#include "MatchesModel.h"
#include "MatchesWindow.h"
#include "ReplacePreviewDialog.h"
#include "RunCommands.h"
#include "WindowFixture.h"

class RegexOptionTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    TStatusBar* Bar() const { return Control<TStatusBar>("StatusBar1"); }

    void SetRegex(bool on) {
        if (Form->RegularExpression1->isChecked() != on) Form->RegularExpression1->trigger();
        QCOMPARE(Form->RegexChecked(), on);
    }

    // Searches the fixture for `text` with Search, and returns the rows as "name:count", sorted.
    QStringList Search(const QString& text) {
        StartSearch(QString::fromStdString(Folder->Path()), text);
        if (!WaitUntilIdle()) return {"the search did not end"};
        QStringList rows;
        for (int row = 0; row < List()->RowCount(); ++row)
            rows << ToQString(List()->Text(row, 1)).section('/', -1) + ':' +
                        ToQString(List()->Text(row, 2));
        rows.sort();
        return rows;
    }

    int RowOf(const QString& name) const {
        for (int row = 0; row < List()->RowCount(); ++row)
            if (ToQString(List()->Text(row, 1)).endsWith('/' + name)) return row;
        qFatal("no row for %s", qPrintable(name));
    }

    // A matches window's lines as "N:text" with each mark in brackets.
    static QStringList MarkedLines(MatchesWindow* window) {
        const QAbstractItemModel* model = FindControl<QListView>(window, "Lines")->model();
        QStringList rows;
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            if (index.data(MatchesModel::KindRole).toInt() != MatchesModel::MatchRow) continue;
            const QString text = index.data().toString();
            const QList<int> marks = index.data(MatchesModel::MarksRole).value<QList<int>>();
            QString shown;
            int at = 0;
            for (int k = 0; k + 1 < marks.size(); k += 2) {
                shown += text.mid(at, marks[k] - at) + '[' + text.mid(marks[k], marks[k + 1]) + ']';
                at = marks[k] + marks[k + 1];
            }
            rows << QString::number(index.data(MatchesModel::NumberRole).toInt()) + ':' + shown +
                        text.mid(at);
        }
        return rows;
    }

    // What the engine says of `text` (and `newText` for a replace) with the option on.
    static QString Refusal(const QString& text, const QString* newText = nullptr) {
        const std::u16string wideNew = newText != nullptr ? ToWide(*newText) : std::u16string();
        return ToQString(ExpressionRefusal(ToWide(text), newText != nullptr ? &wideNew : nullptr,
                                           true, CodePage::System()));
    }

    // The status text is drawn whole: panel 1 holds it within its indents.
    bool StatusShownWhole() const {
        return Bar()->fontMetrics().horizontalAdvance(Status()) <= Bar()->PanelRect(1).width() - 6;
    }

private slots:
    void init() {
        UseTemporaryStateHome();
        Folder = std::make_unique<TempFolder>();
        Folder->Write("a.txt", "an error here\nerrno is set\nnothing\nerr or\n");
        Folder->Write("b.txt", "err(or|no) as typed\n");
        Folder->Write("c.txt", "ERROR in capitals\n");
        Folder->Write("mail.txt", "to ann@example and bob@host\n");
        QVERIFY(OpenForm());
    }

    void cleanup() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != Form.get() && widget->isVisible()) widget->close();
        QTest::qWait(0);
        QVERIFY(WaitUntilIdle());
        CloseForm();
    }

    // The third item of Search Options, with its own access letter, a check mark that is off at
    // every start and that the option follows; a screen reader gets a checkable menu item by its
    // caption.
    void theItemIsAnUncheckedCheckItemOfSearchOptions() {
        auto* item = Control<QAction>("RegularExpression1");
        QCOMPARE(item, Form->RegularExpression1);
        auto* menu = Control<QMenu>("SearchOptions1");
        QCOMPARE(menu->actions().indexOf(item), 2);
        // The accelerator rule leaves a caption as given only when its letter is free.
        QCOMPARE(item->text(), QString("&Regular Expression"));
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
        QVERIFY(!Form->RegexChecked());

        QAccessibleInterface* menuInterface = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(menuInterface != nullptr);
        QAccessibleInterface* reported = nullptr;
        for (int i = 0; i < menuInterface->childCount(); ++i)
            if (menuInterface->child(i)->text(QAccessible::Name) == "Regular Expression")
                reported = menuInterface->child(i);
        QVERIFY(reported != nullptr);
        QCOMPARE(int(reported->role()), int(QAccessible::MenuItem));
        QVERIFY(reported->state().checkable);
        QVERIFY(!reported->state().checked);

        // Chosen from the opened menu: the mark and the option turn on, and off again.
        Form->MainMenu1->setActiveAction(menu->menuAction());
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key_R);
        QVERIFY(item->isChecked());
        QVERIFY(Form->RegexChecked());
        QVERIFY(reported->state().checked);
        item->trigger();
        QVERIFY(!Form->RegexChecked());
    }

    // The same search text finds what the expression matches with the option on (case ignored,
    // as every search), and itself, literally, with it off.
    void searchTakesTheTextAsTheOptionSays_data() {
        QTest::addColumn<bool>("regex");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("expression") << true << "err(or|no)" << QStringList{"a.txt:2", "c.txt:1"};
        QTest::newRow("literal") << false << "err(or|no)" << QStringList{"b.txt:1"};
        QTest::newRow("anchored expression")
            << true << "^err" << QStringList{"a.txt:2", "b.txt:1", "c.txt:1"};
        QTest::newRow("expression of a literal") << true << "err or" << QStringList{"a.txt:1"};
    }
    void searchTakesTheTextAsTheOptionSays() {
        QFETCH(bool, regex);
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        SetRegex(regex);
        QCOMPARE(Search(text), found);
        QCOMPARE(Status(), QString("Search Done."));
    }

    // An invalid expression, from the button, the menu or Enter, starts nothing: no run, no
    // worker, the rows, counters and progress as they were, and the reason as the status text,
    // shown whole. The next search that can start runs as usual, and the status panel is back to
    // its width.
    void anInvalidExpressionStartsNoSearch_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Search button") << "button";
        QTest::newRow("Actions > Search") << "menu";
        QTest::newRow("Enter in Search For") << "enter";
    }
    void anInvalidExpressionStartsNoSearch() {
        QFETCH(QString, how);
        SetRegex(true);
        QCOMPARE(Search("err(or|no)").size(), 2);
        const int panelWidth = Bar()->PanelWidth(1);
        const int position = Control<QProgressBar>("ProgressBar1")->value();
        const QString total = Form->Label4->text();

        Control<QLineEdit>("Edit2")->setText("err(or");
        if (how == "button")
            QTest::mouseClick(Control("Button1"), Qt::LeftButton);
        else if (how == "menu")
            Control<QAction>("Search1")->trigger();
        else
            QTest::keyClick(Control<QLineEdit>("Edit2"), Qt::Key_Return);
        QVERIFY2(Status().startsWith("Invalid expression: "), qPrintable(Status()));
        QCOMPARE(Status(), Refusal("err(or"));
        QVERIFY(!Form->Search.Busy());
        QVERIFY(!Form->Search.Requested());
        QCOMPARE(RunningThreadCount(), 0);
        QCOMPARE(List()->RowCount(), 2);
        QCOMPARE(Form->Label4->text(), total);
        QCOMPARE(Control<QProgressBar>("ProgressBar1")->value(), position);
        QVERIFY2(StatusShownWhole(), qPrintable(Status()));
        QTest::qWait(50);  // nothing comes later
        QCOMPARE(RunningThreadCount(), 0);
        QVERIFY(Status().startsWith("Invalid expression: "));

        Control<QAction>("Clear2")->trigger();
        QCOMPARE(Search("^nothing$"), QStringList{"a.txt:1"});
        QCOMPARE(Status(), QString("Search Done."));
        QCOMPARE(Bar()->PanelWidth(1), panelWidth);
    }

    // Replace refuses an invalid expression, or a template naming a group the expression lacks,
    // before anything is written; a valid one puts each match's groups in, matching case as
    // Case Sensitive says.
    void replaceTakesTheExpressionAndItsTemplate_data() {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("refused");  // the status text's start, or empty
        QTest::addColumn<QString>("mail");     // mail.txt afterwards
        QTest::newRow("groups put in") << "(\\w+)@(\\w+)"
                                       << "$2 at $1"
                                       << ""
                                       << "to example at ann and host at bob\n";
        QTest::newRow("named group") << "(?P<who>\\w+)@\\w+"
                                     << "${who}"
                                     << ""
                                     << "to ann and bob\n";
        QTest::newRow("invalid expression") << "(\\w+@"
                                            << "x"
                                            << "Invalid expression: "
                                            << "to ann@example and bob@host\n";
        QTest::newRow("group the expression lacks") << "(\\w+)@(\\w+)"
                                                    << "$3"
                                                    << "Invalid replacement: "
                                                    << "to ann@example and bob@host\n";
    }
    void replaceTakesTheExpressionAndItsTemplate() {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, refused);
        QFETCH(QString, mail);
        const std::string path = *Folder / "mail.txt";
        Form->AppendRow(u"1", ToWide(QString::fromStdString(path)), u"1");
        SetRegex(true);
        Control<QLineEdit>("Edit3")->setText(oldText);
        Control<QLineEdit>("Edit4")->setText(newText);
        QTest::mouseClick(Control("Button3"), Qt::LeftButton);
        if (refused.isEmpty()) {
            QVERIFY(WaitUntilIdle());
            QCOMPARE(Status(), QString("Replace Done."));
        } else {
            QVERIFY2(Status().startsWith(refused), qPrintable(Status()));
            QCOMPARE(Status(), Refusal(oldText, &newText));
            QVERIFY2(StatusShownWhole(), qPrintable(Status()));
            QCOMPARE(Form->Replace.ReplaceBusy, 0);
            QCOMPARE(Form->Replace.ReplaceRunning, 0);
            QCOMPARE(RunningThreadCount(), 0);
        }
        QCOMPARE(QString::fromStdString(Folder->Read(path)), mail);
    }

    // Show Matches marks each match of the expression of the row's search, even after the option
    // is turned off. A row no search added takes the box and the option as they stand, and an
    // invalid expression there opens no window.
    void showMatchesMarksTheExpressionsMatches() {
        Form->AppendRow(u"1", ToWide(QString::fromStdString(*Folder / "mail.txt")), u"1");
        SetRegex(true);
        Control<QLineEdit>("Edit2")->setText("\\w+@\\w+");
        MatchesWindow* window = Form->ShowMatches(0);
        QVERIFY(window != nullptr);
        QCOMPARE(MarkedLines(window), QStringList{"1:to [ann@example] and [bob@host]"});
        window->close();
        QTRY_VERIFY(Form->findChildren<MatchesWindow*>().isEmpty());

        Control<QLineEdit>("Edit2")->setText("\\w+@(");
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          List()->visualRect(List()->RowIndex(0)).center());
        QCOMPARE(List()->SelectedRows(), std::vector<int>{0});
        Control<QAction>("ShowMatches2")->trigger();
        QVERIFY2(Status().startsWith("Invalid expression: "), qPrintable(Status()));
        QCOMPARE(Status(), Refusal("\\w+@("));
        QTest::qWait(0);
        QVERIFY(Form->findChildren<MatchesWindow*>().isEmpty());
        Control<QAction>("Clear2")->trigger();

        QCOMPARE(Search("err(or|no)"), (QStringList{"a.txt:2", "c.txt:1"}));
        SetRegex(false);
        window = Form->ShowMatches(RowOf("a.txt"));
        QVERIFY(window != nullptr);
        QCOMPARE(MarkedLines(window), (QStringList{"1:an [error] here", "2:[errno] is set"}));
        window->close();
        window = Form->ShowMatches(RowOf("c.txt"));
        QVERIFY(window != nullptr);
        QCOMPARE(MarkedLines(window), QStringList{"1:[ERROR] in capitals"});
        window->close();
    }

    // The preview shows each replacement with its own text, the groups put in, and Replace
    // Checked writes exactly the checked ones; invalid texts open no dialog.
    void previewPutsTheGroupsIn() {
        const std::string path = *Folder / "mail.txt";
        Form->AppendRow(u"1", ToWide(QString::fromStdString(path)), u"1");
        SetRegex(true);
        Control<QLineEdit>("Edit3")->setText("(\\w+)@(\\w+)");
        Control<QLineEdit>("Edit4")->setText("$2 at $1");
        Control<QAction>("PreviewReplace1")->trigger();
        auto* dialog = Form->findChild<ReplacePreviewDialog*>("ReplacePreviewDialog");
        QVERIFY(dialog != nullptr);
        QVERIFY(QTest::qWaitFor(
            [&] { return dialog->CurrentStage() == ReplacePreviewDialog::Stage::Ready; }, 20000));
        auto* changes = FindControl<QListWidget>(dialog, "PreviewChanges");
        QStringList rows;
        for (int i = 0; i < changes->count(); ++i)
            rows << changes->item(i)->data(Qt::AccessibleTextRole).toString();
        QCOMPARE(rows, (QStringList{"Line 1, before: to ann@example and bob@host",
                                    "Line 1, after: to example at ann and host at bob",
                                    "Line 1, column 4: replace \u201Cann@example\u201D with "
                                    "\u201Cexample at ann\u201D",
                                    "Line 1, column 20: replace \u201Cbob@host\u201D with "
                                    "\u201Chost at bob\u201D"}));
        changes->item(2)->setCheckState(Qt::Unchecked);
        QCOMPARE(changes->item(1)->data(Qt::AccessibleTextRole).toString(),
                 QString("Line 1, after: to ann@example and host at bob"));
        FindControl<QPushButton>(dialog, "ReplaceCheckedButton")->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return dialog->CurrentStage() == ReplacePreviewDialog::Stage::Done; }, 20000));
        QCOMPARE(Folder->Read(path), std::string("to ann@example and host at bob\n"));
        dialog->close();
        QTRY_VERIFY(Form->findChild<ReplacePreviewDialog*>("ReplacePreviewDialog") == nullptr);

        for (const auto& [oldText, newText] :
             {std::pair<QString, QString>{"(\\w+@", "x"}, {"(\\w+)@(\\w+)", "${nope}"}}) {
            Control<QLineEdit>("Edit3")->setText(oldText);
            Control<QLineEdit>("Edit4")->setText(newText);
            Control<QAction>("PreviewReplace1")->trigger();
            QCOMPARE(Status(), Refusal(oldText, &newText));
            QVERIFY(Form->findChild<ReplacePreviewDialog*>("ReplacePreviewDialog") == nullptr);
        }
    }
};

QTEST_MAIN(RegexOptionTest)
#include "RegexOptionTest.moc"
