// SPDX-License-Identifier: MIT
#include <QTest>
#include <QWidget>

#include "AnchorLayout.h"

// Checks how AnchorLayout moves and sizes a child when its parent is resized, with real widgets in
// a shown window. One test runs a table of anchor sets and size changes and then goes back to the
// start size; the other checks that the AfterLayout callback runs once per resize and after the
// child has its new geometry.
class AnchorLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void ChildFollowsItsAnchors_data();
    void ChildFollowsItsAnchors();
    void AfterLayoutSeesTheNewGeometry();
};

void AnchorLayoutTest::ChildFollowsItsAnchors_data() {
    QTest::addColumn<int>("anchors");
    QTest::addColumn<QSize>("change");    // how much the parent grows
    QTest::addColumn<QRect>("expected");  // the child's geometry afterwards

    // The parent starts 400 x 300, the child at 100, 100, 200 x 50.
    const QSize wider(60, 0), taller(0, 60), smaller(-60, -60);
    QTest::newRow("left top stays when widened")
        << (akLeft | akTop) << wider << QRect(100, 100, 200, 50);
    QTest::newRow("left top stays when heightened")
        << (akLeft | akTop) << taller << QRect(100, 100, 200, 50);
    // Held on both sides, the child keeps its margins, so its width takes the whole change: 200 +
    // 60 = 260.
    QTest::newRow("left right grows")
        << (akLeft | akTop | akRight) << wider << QRect(100, 100, 260, 50);
    QTest::newRow("left right ignores height")
        << (akLeft | akTop | akRight) << taller << QRect(100, 100, 200, 50);
    QTest::newRow("left right shrinks")
        << (akLeft | akTop | akRight) << smaller << QRect(100, 100, 140, 50);
    QTest::newRow("right moves") << (akTop | akRight) << wider << QRect(160, 100, 200, 50);
    // Held on the right alone, the child keeps its width and its left edge takes the change: 100 -
    // 60 = 40.
    QTest::newRow("right moves back") << (akTop | akRight) << smaller << QRect(40, 100, 200, 50);
    QTest::newRow("bottom moves down") << (akLeft | akBottom) << taller << QRect(100, 160, 200, 50);
    QTest::newRow("bottom ignores width")
        << (akLeft | akBottom) << wider << QRect(100, 100, 200, 50);
    QTest::newRow("all four grow both ways")
        << (akLeft | akTop | akRight | akBottom) << QSize(60, 60) << QRect(100, 100, 260, 110);
    QTest::newRow("right bottom moves both ways")
        << (akRight | akBottom) << QSize(60, 60) << QRect(160, 160, 200, 50);
    QTest::newRow("left right bottom")
        << (akLeft | akRight | akBottom) << QSize(60, 60) << QRect(100, 160, 260, 50);
    // Centre at 200 of 400 and 125 of 300: it stays at half and five twelfths.
    QTest::newRow("no anchor keeps the centre's place")
        << 0 << QSize(60, 60) << QRect(130, 125, 200, 50);
}

void AnchorLayoutTest::ChildFollowsItsAnchors() {
    QFETCH(int, anchors);
    QFETCH(QSize, change);
    QFETCH(QRect, expected);

    QWidget window;
    // The form is a child widget, so its size follows the test's resize calls and not a window
    // manager.
    auto* form = new QWidget(&window);
    form->setGeometry(0, 0, 400, 300);
    auto* child = new QWidget(form);
    // The geometry is set before Add, since the expected values are measured from this start.
    child->setGeometry(100, 100, 200, 50);
    AnchorLayout layout(form);
    layout.Add(child, anchors);
    // This leaves room for the largest form in the table, 460 x 360.
    window.resize(600, 600);
    window.show();

    form->resize(form->size() + change);
    // In the row without anchors the centre goes from 200 to 230 and from 125 to 150, which puts
    // the 200 x 50 child at 130, 125.
    QCOMPARE(child->geometry(), expected);

    // Back to the start size: back to the start geometry.
    form->resize(400, 300);
    QCOMPARE(child->geometry(), QRect(100, 100, 200, 50));
}

void AnchorLayoutTest::AfterLayoutSeesTheNewGeometry() {
    QWidget window;
    auto* form = new QWidget(&window);
    form->setGeometry(0, 0, 400, 300);
    auto* child = new QWidget(form);
    child->setGeometry(10, 10, 380, 20);
    AnchorLayout layout(form);
    layout.Add(child, akLeft | akTop | akRight);
    QList<int> widthsSeen;
    layout.AfterLayout = [&] { widthsSeen.append(child->width()); };
    window.resize(600, 600);
    window.show();
    // Showing the window may lay out the form as well, so the record starts afresh before the two
    // resizes that count.
    widthsSeen.clear();

    form->resize(450, 300);
    form->resize(420, 320);
    // The child leaves 20 of the form's width free: 450 gives 430 and 420 gives 400. A callback
    // that ran before the child was moved would record 380 and 430 instead.
    QCOMPARE(widthsSeen, QList<int>({430, 400}));
}

QTEST_MAIN(AnchorLayoutTest)
#include "AnchorLayoutTest.moc"
