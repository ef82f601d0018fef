// SPDX-License-Identifier: MIT
#include <QSet>
#include <QTest>

#include "ApplicationIcon.h"

// Checks that the built-in icon comes in one size, 32 x 32, and shows between 2 and 16 different
// colours, counted pixel by pixel.
class ApplicationIconTest : public QObject {
    Q_OBJECT
private slots:
    void IconIsBuiltInAt32PixelsIn16Colours();
};

void ApplicationIconTest::IconIsBuiltInAt32PixelsIn16Colours() {
    const QIcon icon = ApplicationIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), QList<QSize>({QSize(32, 32)}));

    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    // Fully transparent pixels are not counted, so their hidden colour bits cannot use up one of
    // the 16.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 1);
    QVERIFY(colours.size() <= 16);
}

QTEST_MAIN(ApplicationIconTest)
#include "ApplicationIconTest.moc"
