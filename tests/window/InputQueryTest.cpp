// SPDX-License-Identifier: MIT
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "InputQuery.h"

// Drives the real modal input box from inside its own event loop and checks what it shows and what
// it does to the caller's string. Each test hands Ask a callback that inspects or answers the box.
// Ask queues that callback, then blocks in InputQuery until the callback closes the box. The
// comparisons run after Ask returns, on values the callback captured by reference.
class InputQueryTest : public QObject {
    Q_OBJECT
private slots:
    void ShowsTitlePromptAndValueAllSelected();
    void AnswerDecidesTheValue_data();
    void AnswerDecidesTheValue();
};

namespace {

// Runs InputQuery and, once the box shows, `drive` on it.
bool Ask(QString& value, const std::function<void(QDialog*, QLineEdit*)>& drive) {
    // Stays false if no modal dialog is up when the timer fires; Ask then returns false just as
    // for Cancel, and only the warning tells the two apart.
    bool seen = false;
    // Must be queued before InputQuery, which does not return while the box is open. `drive` has
    // to close the box, or the test hangs here.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        seen = true;
        drive(dialog, dialog->findChild<QLineEdit*>("InputQueryEdit"));
    });
    const bool ok =
        InputQuery(nullptr, "File Limit Size", "File size in bytes : 512KB = 524,288", value);
    if (!seen) qWarning("the input box did not show");
    return seen && ok;
}

}  // namespace

void InputQueryTest::ShowsTitlePromptAndValueAllSelected() {
    QString value = "524288";
    QString name, title, prompt, text, selected, ok, cancel;
    bool editFocused = false, okDefault = false;
    int maxLength = 0;
    // The callback only copies values out. A failing QCOMPARE in it would return from the lambda
    // alone, before reject(), and leave the box open.
    Ask(value, [&](QDialog* dialog, QLineEdit* edit) {
        name = dialog->objectName();
        title = dialog->windowTitle();
        prompt = dialog->findChild<QLabel*>()->text();
        text = edit->text();
        selected = edit->selectedText();
        maxLength = edit->maxLength();
        // Asks the dialog for its focus widget, so the check does not depend on the window being
        // active.
        editFocused = dialog->focusWidget() == edit;
        ok = dialog->findChild<QPushButton*>("OkButton")->text();
        okDefault = dialog->findChild<QPushButton*>("OkButton")->isDefault();
        cancel = dialog->findChild<QPushButton*>("CancelButton")->text();
        dialog->reject();
    });
    QCOMPARE(name, QString("InputQuery"));
    QCOMPARE(title, QString("File Limit Size"));
    QCOMPARE(prompt, QString("File size in bytes : 512KB = 524,288"));
    QCOMPARE(text, QString("524288"));
    QCOMPARE(selected, QString("524288"));
    QVERIFY(editFocused);
    QCOMPARE(maxLength, 255);
    QCOMPARE(ok, QString("OK"));
    QVERIFY(okDefault);
    QCOMPARE(cancel, QString("Cancel"));
}

void InputQueryTest::AnswerDecidesTheValue_data() {
    QTest::addColumn<QString>("typed");   // typed over the selected start text
    QTest::addColumn<QString>("answer");  // "ok", "enter", "cancel", "escape" or "close"
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("expected");

    QTest::newRow("OK stores the text") << "1048576"
                                        << "ok" << true << "1048576";
    QTest::newRow("Enter is OK") << "$100000"
                                 << "enter" << true << "$100000";
    QTest::newRow("OK with the box emptied") << ""
                                             << "ok" << true << "";
    QTest::newRow("blanks are kept") << " 1 "
                                     << "ok" << true << " 1 ";
    // The first x replaces the selected start text; once 255 are in, the other 45 key presses are
    // dropped.
    QTest::newRow("at most 255 characters")
        << QString(300, 'x') << "ok" << true << QString(255, 'x');
    QTest::newRow("Cancel keeps the value") << "99"
                                            << "cancel" << false << "524288";
    QTest::newRow("Escape keeps the value") << "99"
                                            << "escape" << false << "524288";
    QTest::newRow("closing keeps the value") << "99"
                                             << "close" << false << "524288";
}

void InputQueryTest::AnswerDecidesTheValue() {
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(bool, result);
    QFETCH(QString, expected);

    QString value = "524288";
    const bool ok = Ask(value, [&](QDialog* dialog, QLineEdit* edit) {
        // keyClicks with an empty string sends nothing and would leave "524288" in place, so
        // Delete removes the selected text instead.
        if (typed.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, typed);
        // Exactly one of these must match: an `answer` outside the five leaves the box open.
        if (answer == "ok") dialog->findChild<QPushButton*>("OkButton")->click();
        if (answer == "enter") QTest::keyClick(edit, Qt::Key_Return);
        if (answer == "cancel") dialog->findChild<QPushButton*>("CancelButton")->click();
        if (answer == "escape") QTest::keyClick(edit, Qt::Key_Escape);
        if (answer == "close") dialog->close();
    });
    QCOMPARE(ok, result);
    QCOMPARE(value, expected);
}

QTEST_MAIN(InputQueryTest)
#include "InputQueryTest.moc"
