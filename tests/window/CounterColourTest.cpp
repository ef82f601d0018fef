// SPDX-License-Identifier: MIT
// The counters' colour: navy on light backgrounds, a blue that stands out on dark ones.
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <memory>

#include "CounterColour.h"
#include "FormControl.h"
#include "TForm1.h"

// Checks the colour chosen for the counters in three steps: the contrast formula on known pairs,
// the colour picked for single backgrounds, and the labels of a real window while the
// application's palette changes from light to dark and back. The later steps measure with
// ContrastRatio, so they rest on the first.
class CounterColourTest : public QObject {
    Q_OBJECT
private slots:
    void contrastOfKnownPairs() {
        // Black on white gives 21, the largest ratio. It is compared as a rounded 2100, so that
        // floating-point noise does not matter; equal colours give 1, the smallest.
        QCOMPARE(qRound(ContrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(ContrastRatio(QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)), 1.0);
    }

    void colourOnBackground_data() {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("navy");
        QTest::newRow("white") << QColor(Qt::white) << true;
        QTest::newRow("Fusion's button face") << QColor(0xef, 0xef, 0xef) << true;
        QTest::newRow("light grey") << QColor(0xc0, 0xc0, 0xc0) << true;
        QTest::newRow("Breeze dark") << QColor(0x31, 0x36, 0x3b) << false;
        QTest::newRow("Adwaita dark") << QColor(0x24, 0x24, 0x24) << false;
        QTest::newRow("black") << QColor(Qt::black) << false;
        QTest::newRow("dark navy") << QColor(0x10, 0x10, 0x30) << false;
        // Navy reaches only about 4.05 on this grey, below the 4.5 asked for, and a lighter blue
        // would come closer to the grey still. The colour must therefore get darker than navy.
        QTest::newRow("middle grey: a darker navy") << QColor(0x80, 0x80, 0x80) << false;
    }

    void colourOnBackground() {
        QFETCH(QColor, background);
        QFETCH(bool, navy);
        const QColor colour = CounterColour(background);
        if (navy) QCOMPARE(colour, QColor(0, 0, 128));
        if (!navy) QVERIFY(colour != QColor(0, 0, 128));
        QVERIFY2(ContrastRatio(colour, background) >= 4.5,
                 qPrintable(QString("%1 on %2: %3")
                                .arg(colour.name(), background.name())
                                .arg(ContrastRatio(colour, background))));
        // Black, white and greys have a hue of -1, so this also rules out reaching the contrast by
        // giving up the blue.
        QCOMPARE(colour.hslHue(), 240);  // a blue
    }

    // The window follows the application's palette, also when it changes while it shows.
    void windowFollowsThePalette() {
        // Kept to be put back at the end, because the palette belongs to the whole application and
        // outlives the window.
        const QPalette light = QApplication::palette();
        auto form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto counter = [&](const char* name) {
            return FindControl<QLabel>(form.get(), name)->palette().color(QPalette::WindowText);
        };
        QCOMPARE(counter("Label4"), QColor(0, 0, 128));

        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
        dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
        QApplication::setPalette(dark);
        for (const char* name : {"Label4", "Label6"}) {
            // The labels may take the new palette only once the event loop has run, so the check
            // is repeated until it holds or times out.
            QTRY_VERIFY(counter(name) != QColor(0, 0, 128));
            QVERIFY(ContrastRatio(counter(name), QColor(0x2d, 0x2d, 0x2d)) >= 4.5);
        }
        QApplication::setPalette(light);
        // Going back to navy shows that the colour is worked out again on each change, not just on
        // the first.
        QTRY_COMPARE(counter("Label6"), QColor(0, 0, 128));
    }
};

QTEST_MAIN(CounterColourTest)
#include "CounterColourTest.moc"
