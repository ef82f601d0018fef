// SPDX-License-Identifier: MIT
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "ErrorBox.h"
#include "Exception.h"

using Thrower = std::function<void()>;
// Lets a std::function be stored in a test's data column and fetched from it by type.
Q_DECLARE_METATYPE(Thrower)

class ErrorBoxTest : public QObject {
    Q_OBJECT
private slots:
    void TextOfAnError_data();
    void TextOfAnError();
    void BoxShowsTheTextUnderTheApplicationTitle_data();
    void BoxShowsTheTextUnderTheApplicationTitle();
};

namespace {

// Throws `outer` wrapping what `inner` throws.
Thrower Wrapping(std::string outer, Thrower inner) {
    // The message and the inner thrower are captured by copy, because the lambda runs long after
    // the arguments are gone.
    return [outer, inner] {
        try {
            inner();
        } catch (...) {
            // This must run inside the handler: it takes the exception being handled as the nested
            // one.
            std::throw_with_nested(Exception(outer));
        }
    };
}

Thrower Throwing(std::string message) {
    return [message] { throw Exception(message); };
}

// The exception_ptr keeps the exception alive after the handler ends, so it can be handed on as a
// value. It is null when nothing was thrown.
std::exception_ptr Caught(const Thrower& thrower) {
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

void ErrorBoxTest::TextOfAnError_data() {
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("expected");

    QTest::newRow("letter gets a full stop") << Throwing("abc") << "abc.";
    QTest::newRow("digit gets a full stop") << Throwing("error 42") << "error 42.";
    QTest::newRow("full stop kept") << Throwing("abc.") << "abc.";
    QTest::newRow("exclamation mark kept") << Throwing("abc!") << "abc!";
    QTest::newRow("parenthesis kept") << Throwing("abc)") << "abc)";
    // The hyphen is character 45, the full stop 46 and the slash 47. This row and the next pin the
    // boundary: up to 46 the text is kept, from 47 on it gets a full stop.
    QTest::newRow("hyphen, just below the full stop, kept") << Throwing("abc-") << "abc-";
    QTest::newRow("slash, just above the full stop, gets one") << Throwing("/tmp/") << "/tmp/.";
    QTest::newRow("empty stays empty") << Throwing("") << "";
    // The last character is the two bytes C3 A4. Compared as a signed char, A4 would be negative,
    // fall below the full stop and wrongly be kept as it is.
    QTest::newRow("UTF-8 message")
        << Throwing("Datei \xC3\xA4") << QString::fromUtf8("Datei \xC3\xA4.");
    QTest::newRow("standard library error")
        << Thrower([] { throw std::out_of_range("index"); }) << "index.";
    QTest::newRow("wrapped: the inner message") << Wrapping("outer", Throwing("inner")) << "inner.";
    QTest::newRow("wrapped twice: the innermost message")
        << Wrapping("outer", Wrapping("middle", Throwing("innermost!"))) << "innermost!";
    // With the innermost text empty, the fallback is the outermost message, not the next one out,
    // so "middle" is passed over.
    QTest::newRow("innermost empty: the outer message")
        << Wrapping("outer", Wrapping("middle", Throwing(""))) << "outer.";
    // A thrown int has no message to read, so it counts like an empty one.
    QTest::newRow("inner error without a message: the outer message")
        << Wrapping("outer", [] { throw 42; }) << "outer.";
}

void ErrorBoxTest::TextOfAnError() {
    QFETCH(Thrower, thrower);
    QFETCH(QString, expected);
    try {
        thrower();
        // Leaves the test by a return, not by a throw, so the handler below does not catch it.
        QFAIL("nothing thrown");
    } catch (const std::exception& e) {
        // The exception is caught by reference, which keeps the nested exception attached; a copy
        // as std::exception would lose it.
        QCOMPARE(ErrorBoxText(e), expected);
    }
}

void ErrorBoxTest::BoxShowsTheTextUnderTheApplicationTitle_data() {
    QTest::addColumn<Thrower>("thrower");  // empty: ShowErrorBox with the text
    QTest::addColumn<QString>("expected");

    QTest::newRow("text as given") << Thrower() << "Could not start";
    QTest::newRow("exception") << Throwing("'x' is not a valid integer value")
                               << "'x' is not a valid integer value.";
    // With no text to read from an int, the box must still appear, and it gets no lone full stop.
    QTest::newRow("not a std::exception: empty text") << Thrower([] { throw 42; }) << "";
}

void ErrorBoxTest::BoxShowsTheTextUnderTheApplicationTitle() {
    QFETCH(Thrower, thrower);
    QFETCH(QString, expected);

    QString name, title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QString> buttons;
    // Showing the box blocks until it closes, so the look at it is queued first and runs in the
    // box's own event loop. What it finds is copied out and compared after the box has gone.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        name = box->objectName();
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton* button : box->buttons()) buttons.append(button->text());
        // Without this key the box would stay open and the call below would not return.
        QTest::keyClick(box, Qt::Key_Return);  // OK
    });
    // An empty Thrower converts to false. That row goes straight to ShowErrorBox, which must leave
    // "Could not start" without a full stop.
    if (thrower)
        ShowException(nullptr, Caught(thrower));
    else
        ShowErrorBox(nullptr, expected);

    QCOMPARE(name, QString("ErrorBox"));
    QCOMPARE(title, QString("Orvanta v1.2"));
    QCOMPARE(text, expected);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QList<QString>({"OK"}));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

QTEST_MAIN(ErrorBoxTest)
#include "ErrorBoxTest.moc"
