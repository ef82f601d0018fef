// SPDX-License-Identifier: MIT
// The Search Options menu: File Names sets the globs a search keeps files by, Skip
// Version-Control Folders keeps the search out of .git and its kind, and the next search honours
// both; a fresh window has both off.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "WindowFixture.h"

class SearchOptionsTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    // Chooses File Names and answers the box: replaces its text by `typed` and presses OK, or
    // Cancel when `cancel`. Returns the box's title, prompt and text as it opened.
    QStringList SetFileNames(const QString& typed, bool cancel = false) {
        QStringList shown;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (box == nullptr || box->objectName() != "InputQuery") return;
            auto* edit = box->findChild<QLineEdit*>("InputQueryEdit");
            shown << box->windowTitle() << box->findChild<QLabel*>()->text() << edit->text();
            QTest::keyClick(edit, Qt::Key_Delete);  // the text opens selected
            QTest::keyClicks(edit, typed);
            box->findChild<QPushButton*>(cancel ? "CancelButton" : "OkButton")->click();
        });
        Control<QAction>("FileNames1")->trigger();
        return shown;
    }

    // Searches the fixture for "foo" and returns the paths found, below the fixture, sorted.
    QStringList Search() {
        StartSearch(QString::fromStdString(Folder->Path()), "foo");
        const bool done = QTest::qWaitFor(
            [this] { return Status() == "Search Done." && RunningThreadCount() == 0; }, 20000);
        if (!done) return {"the search did not end"};
        QStringList paths;
        const QString root = QString::fromStdString(Folder->Path()) + '/';
        for (int i = 0; i < List()->RowCount(); ++i)
            paths << ToQString(List()->Text(i, 1)).mid(root.size());
        paths.sort();
        Control<QAction>("Clear2")->trigger();
        return paths;
    }

private slots:
    void init() {
        QVERIFY(OpenForm());
        Folder = std::make_unique<TempFolder>();
        for (const char* name : {"a.c", "b.h", "x.min.c", "notes.txt", "my file.c", ".git/config.c",
                                 "src/s.c", "src/CVS/Root.c", "src/.svn/e.c"})
            Folder->Write(name, "foo\n");
    }

    void cleanup() {
        QVERIFY(WaitForWorkers());
        CloseForm();
    }

    void fileNamesBoxShowsItsCaptionAndRuleAndKeepsWhatOkTakes() {
        const QStringList first = SetFileNames("*.c; *.h;!x*");
        QCOMPARE(first.value(0), QString("File Names"));
        QVERIFY2(first.value(1).contains("*.c;*.h;!*.min.js"), qPrintable(first.value(1)));
        QVERIFY2(first.value(1).contains("without \"!\""), qPrintable(first.value(1)));
        QCOMPARE(first.value(2), QString());
        QCOMPARE(Form->FileNamesText, QString("*.c; *.h;!x*"));

        // The box opens with the globs in force; Cancel keeps them.
        QCOMPARE(SetFileNames("*.txt", /*cancel=*/true).value(2), QString("*.c; *.h;!x*"));
        QCOMPARE(Form->FileNamesText, QString("*.c; *.h;!x*"));
        SetFileNames("");
        QCOMPARE(Form->FileNamesText, QString());
    }

    void skipVersionControlFoldersTogglesItsMark() {
        auto* skip = Control<QAction>("SkipVersionControlFolders1");
        skip->trigger();
        QVERIFY(skip->isChecked());
        skip->trigger();
        QVERIFY(!skip->isChecked());
    }

    void aSearchHonoursTheOptionsInForce() {
        const QStringList all = {".git/config.c",  "a.c",       "b.h",
                                 "my file.c",      "notes.txt", "src/.svn/e.c",
                                 "src/CVS/Root.c", "src/s.c",   "x.min.c"};
        QCOMPARE(Search(), all);

        SetFileNames("*.c;*.h;!x.*");
        QCOMPARE(Search(), (QStringList{".git/config.c", "a.c", "b.h", "my file.c", "src/.svn/e.c",
                                        "src/CVS/Root.c", "src/s.c"}));

        Control<QAction>("SkipVersionControlFolders1")->trigger();
        QCOMPARE(Search(), (QStringList{"a.c", "b.h", "my file.c", "src/s.c"}));

        SetFileNames("");
        QCOMPARE(Search(),
                 (QStringList{"a.c", "b.h", "my file.c", "notes.txt", "src/s.c", "x.min.c"}));

        Control<QAction>("SkipVersionControlFolders1")->trigger();
        QCOMPARE(Search(), all);
    }
};

QTEST_MAIN(SearchOptionsTest)
#include "SearchOptionsTest.moc"
