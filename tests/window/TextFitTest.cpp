// SPDX-License-Identifier: MIT
// Every caption shows whole in the window's font, at the scale of QT_SCALE_FACTOR (ctest runs
// this test at 1, 1.25, 1.5 and 2): measured with the font's metrics against the room each
// control gives its caption.
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <memory>

#include "WindowFixture.h"

namespace {

// Takes the caption by value because remove() edits in place. The mark only underlines a shortcut
// letter and takes no width: "&Find" is measured as "Find".
QString WithoutMarks(QString caption) { return caption.remove(u'&'); }

}  // namespace

// Qt Test runs init and cleanup around every data row, so each row measures a freshly opened form.
class TextFitTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private slots:
    void init() { QVERIFY(OpenForm()); }

    void cleanup() { CloseForm(); }

    void runsAtTheScaleAsked() {
        const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
        // An unset and an empty variable both count as scale 1. If the factor did not reach the
        // form, the other tests would pass or fail at the wrong scale, so this one guards their
        // results.
        QCOMPARE(Form->devicePixelRatioF(), scale.isEmpty() ? 1.0 : scale.toDouble());
    }

    // The style's room for the caption holds it, and the control lies within its parent.
    void buttonCaptionsFit_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("Button1") << "Button1";
        QTest::newRow("Button2") << "Button2";
        QTest::newRow("Button3") << "Button3";
        QTest::newRow("CheckBox1") << "CheckBox1";
    }

    void buttonCaptionsFit() {
        QFETCH(QString, name);
        auto* button = Control<QAbstractButton>(name.toLatin1().constData());
        QStyleOptionButton option;
        // initFrom copies the widget's state, rectangle and font metrics but not its caption, so
        // the text is set separately.
        option.initFrom(button);
        option.text = button->text();
        const bool checkBox = qobject_cast<QCheckBox*>(button) != nullptr;
        // The two kinds need different elements: a check box's contents leave out its indicator, a
        // push button's leave out the frame.
        const QRect room = button->style()->subElementRect(
            checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option,
            button);
        const int text = button->fontMetrics().horizontalAdvance(WithoutMarks(button->text()));
        QVERIFY2(text <= room.width(),
                 qPrintable(QString("text %1, room %2").arg(text).arg(room.width())));
        // Both rectangles are in the parent's coordinates. The intersection is the part of the
        // button the parent does not cut off.
        const QRect shown = button->geometry().intersected(button->parentWidget()->rect());
        // The left side is the first pixel after the caption, hence the + 1. With the button at
        // 10, room starting at 4 and a text of 50, the caption ends at 64, which a last visible
        // pixel of 63 just allows.
        QVERIFY2(shown.left() + room.left() + text <= shown.right() + 1,
                 qPrintable(QString("caption ends at %1, parent at %2")
                                .arg(button->x() + room.left() + text)
                                .arg(button->parentWidget()->width())));
    }

    // A label's text ends before the control after it begins (its trailing spaces show
    // nothing).
    void labelsEndBeforeTheirControls_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("next");
        QTest::newRow("Folder") << "Label1"
                                << "Edit1";
        QTest::newRow("Search For") << "Label2"
                                    << "Edit2";
        QTest::newRow("Total Files") << "Label3"
                                     << "Label4";
        QTest::newRow("Current File") << "Label5"
                                      << "Label6";
        QTest::newRow("Replace") << "Label7"
                                 << "Edit3";
        QTest::newRow("With") << "Label8"
                              << "Edit4";
    }

    void labelsEndBeforeTheirControls() {
        QFETCH(QString, label);
        QFETCH(QString, next);
        auto* text = Control<QLabel>(label.toLatin1().constData());
        QWidget* control = Control(next.toLatin1().constData());
        // The x positions compared below are relative to the parent, so they mean something only
        // when both controls share it.
        QCOMPARE(text->parentWidget(), control->parentWidget());
        // The end is exclusive: text at x 10 with an advance of 40 covers 10 to 49, so a control
        // starting at 50 passes.
        const int end = text->x() + text->fontMetrics().horizontalAdvance(text->text().trimmed());
        QVERIFY2(
            end <= control->x(),
            qPrintable(
                QString("text ends at %1, %2 begins at %3").arg(end).arg(next).arg(control->x())));
        // Ending before the next control is not enough, since a label narrower than its own text
        // would still cut it off.
        QVERIFY(text->width() >= text->fontMetrics().horizontalAdvance(text->text().trimmed()));
    }

    // Every status text fits panel 1 beside the size grip.
    void statusTextsFit() {
        auto* bar = Control<TStatusBar>("StatusBar1");
        const int room = bar->PanelRect(1).width() - 2 * 3;  // a 3-pixel indent on both sides
        for (const char* status : {"Preparing...", "Searching...", "Stoping...", "Stopped...",
                                   "Search Done.", "Replace Done.", "New Search."}) {
            const int width = bar->fontMetrics().horizontalAdvance(QString::fromLatin1(status));
            QVERIFY2(width <= room,
                     qPrintable(QString("%1: %2 > %3").arg(status).arg(width).arg(room)));
        }
    }

    void columnTitlesAndGroupTitleFit() {
        auto* list = Control<TListView>("ListView1");
        // The style's header margin applies on both sides of a title, so it is counted twice and
        // added to each text width.
        const int margin = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin);
        for (int column = 0; column < list->model()->columnCount(); ++column) {
            const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
            const int width = list->header()->fontMetrics().horizontalAdvance(title) + margin;
            QVERIFY2(width <= list->header()->sectionSize(column), qPrintable(title));
        }
        auto* group = Control<QGroupBox>("GroupBox1");
        // Strictly less, so that a title as wide as the whole box, with nothing left for the
        // frame, fails.
        QVERIFY(group->fontMetrics().horizontalAdvance(group->title()) < group->width());
    }
};

QTEST_MAIN(TextFitTest)
#include "TextFitTest.moc"
