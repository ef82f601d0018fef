// SPDX-License-Identifier: MIT
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "FolderBrowser.h"
#include "TempFolder.h"

// Drives the real folder browser through SelectDirectory and checks what comes back in the
// caller's string. Each test hands Browse a function that works on the open dialog and notes what
// it sees in local variables; the checks follow once the dialog has closed. The tests cover the
// opening state, confirming a folder, three ways to cancel, and the absence of hidden folders.
class FolderBrowserTest : public QObject {
    Q_OBJECT
private slots:
    void OpensWithNothingSelectedUnderTheRoot();
    void ConfirmedFolderIsReturned_data();
    void ConfirmedFolderIsReturned();
    void CancelKeepsTheDirectory_data();
    void CancelKeepsTheDirectory();
    void HiddenFoldersAreLeftOut();
};

namespace {

// Runs SelectDirectory and, once the browser shows, `drive` on it.
bool Browse(QString& directory, const std::function<void(FolderBrowserDialog*)>& drive) {
    bool seen = false;
    // SelectDirectory blocks while the dialog is open, so this is queued before the call and runs
    // in the dialog's event loop. `drive` must end by closing the dialog, or Browse does not
    // return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<FolderBrowserDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;  // the test then fails on `seen`
        seen = true;
        drive(dialog);
    });
    QWidget owner;
    owner.show();
    const bool confirmed = SelectDirectory(&owner, "Search Folder", directory);
    if (!seen) qWarning("the folder browser did not show");
    // A browser that never showed counts as not confirmed, whatever SelectDirectory returned.
    return seen && confirmed;
}

QPushButton* Button(QDialog* dialog, const char* name) {
    // Gives null when no button has that name, and the callers use the result unchecked, so the
    // names must match those the dialog sets.
    return dialog->findChild<QPushButton*>(name);
}

}  // namespace

void FolderBrowserTest::OpensWithNothingSelectedUnderTheRoot() {
    QString directory = "unchanged";
    // These start as the opposite of what is expected, so the test fails if the function below
    // never runs.
    bool okEnabled = true, hasSelection = true;
    QString caption, topItem;
    int topItems = -1;
    Browse(directory, [&](FolderBrowserDialog* dialog) {
        auto* tree = dialog->findChild<QTreeView*>("FolderTree");
        okEnabled = Button(dialog, "OkButton")->isEnabled();
        hasSelection = tree->selectionModel()->hasSelection();
        // The tree has a single top item, the root folder "/", and everything else hangs below it.
        topItems = tree->model()->rowCount(tree->rootIndex());
        topItem = tree->model()->index(0, 0, tree->rootIndex()).data().toString();
        caption = dialog->findChild<QLabel*>()->text();
        // Enter does not confirm while nothing is selected.
        QTest::keyClick(dialog, Qt::Key_Return);
        // Had Enter confirmed, the dialog would be hidden by now and `directory` changed, which
        // the last check would catch.
        if (dialog->isVisible()) Button(dialog, "CancelButton")->click();
    });
    QVERIFY(!okEnabled);
    QVERIFY(!hasSelection);
    QCOMPARE(topItems, 1);
    QCOMPARE(topItem, QString("/"));
    QCOMPARE(caption, QString("Search Folder"));
    QCOMPARE(directory, QString("unchanged"));
}

void FolderBrowserTest::ConfirmedFolderIsReturned_data() {
    QTest::addColumn<QString>("relative");  // below a temporary folder; "/" alone: the root
    QTest::newRow("a folder") << "chosen";
    QTest::newRow("a nested folder with blanks and quotes") << "a b/it's \"here\"";
    QTest::newRow("a non-ASCII name") << QString::fromUtf8("Bücher");
    QTest::newRow("the root") << "/";
}

void FolderBrowserTest::ConfirmedFolderIsReturned() {
    QFETCH(QString, relative);
    TempFolder temp;
    QString expected = "/";
    if (relative != "/") {
        // MakeFolder returns the full path, which is the form both SelectPath and the returned
        // directory use.
        expected = QString::fromStdString(temp.MakeFolder(relative.toStdString()));
        temp.MakeFolder(relative.toStdString() + "/below");  // a folder with children of its own
    }

    QString directory = "unchanged";
    bool selected = false, okEnabled = false;
    const bool confirmed = Browse(directory, [&](FolderBrowserDialog* dialog) {
        // SelectPath tells whether the folder could be selected. The button's state has to be read
        // before the click, which closes the dialog.
        selected = dialog->SelectPath(expected);
        okEnabled = Button(dialog, "OkButton")->isEnabled();
        Button(dialog, "OkButton")->click();
    });
    QVERIFY(selected);
    QVERIFY(okEnabled);
    QVERIFY(confirmed);
    QCOMPARE(directory, expected);
}

void FolderBrowserTest::CancelKeepsTheDirectory_data() {
    // Selects the way out in the test below: 0 clicks Cancel, 1 presses Escape, 2 closes the
    // window.
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("closed") << 2;
}

void FolderBrowserTest::CancelKeepsTheDirectory() {
    QFETCH(int, how);
    TempFolder temp;
    QString directory = "unchanged";
    const bool confirmed = Browse(directory, [&](FolderBrowserDialog* dialog) {
        // A folder is selected first, so that cancelling has a choice to throw away; with nothing
        // selected, an unchanged string would prove little.
        dialog->SelectPath(QString::fromStdString(temp.Path()));
        if (how == 0) Button(dialog, "CancelButton")->click();
        if (how == 1) QTest::keyClick(dialog, Qt::Key_Escape);
        if (how == 2) dialog->close();
    });
    QVERIFY(!confirmed);
    QCOMPARE(directory, QString("unchanged"));
}

void FolderBrowserTest::HiddenFoldersAreLeftOut() {
    TempFolder temp;
    const QString visible = QString::fromStdString(temp.MakeFolder("shown"));
    const QString hidden = QString::fromStdString(temp.MakeFolder(".hidden"));
    QString directory;
    // `hiddenFound` starts as true, so that it takes a real refusal by SelectPath to pass.
    bool visibleFound = false, hiddenFound = true;
    Browse(directory, [&](FolderBrowserDialog* dialog) {
        visibleFound = dialog->SelectPath(visible);
        // The visible sibling in the same parent was found just before, so a failure here comes
        // from the leading dot and not from the path above it.
        hiddenFound = dialog->SelectPath(hidden);
        Button(dialog, "CancelButton")->click();
    });
    QVERIFY(visibleFound);
    QVERIFY(!hiddenFound);
}

QTEST_MAIN(FolderBrowserTest)
#include "FolderBrowserTest.moc"
