// SPDX-License-Identifier: MIT
#include <QSizeGrip>
#include <QTest>

#include "TStatusBar.h"

// Checks the bar's layout, owner drawing and text on real widgets. Each test builds its own
// BarFixture, so panel widths, texts and callbacks never carry over from one test to the next.
// Layout is read back through PanelRect. Painting is forced with grab(), which renders before it
// returns, so the recorded calls and the images can be compared on the next line.
class TStatusBarTest : public QObject {
    Q_OBJECT
private slots:
    void PanelsLieSideBySideAndTheLastReachesTheGrip();
    void OnlyOwnerDrawnPanelsAreHandedToTheOwner();
    void TextIsKeptAndPainted();
};

namespace {

// A window 456 wide holding a bar along its bottom with the two panels of the main window.
struct BarFixture {
    QWidget Window;
    TStatusBar* Bar;
    // Window is declared before Bar, so it is already built when it becomes the parent. It then
    // owns the bar and deletes it, so the fixture needs no destructor.
    BarFixture() : Bar(new TStatusBar(&Window)) {
        Window.resize(456, 278);
        Bar->setGeometry(0, 278 - 19, 456, 19);
        Bar->AddPanel(356, TStatusBar::PanelStyle::OwnerDraw);
        Bar->AddPanel(100, TStatusBar::PanelStyle::Text);
        Window.show();
    }
};

}  // namespace

void TStatusBarTest::PanelsLieSideBySideAndTheLastReachesTheGrip() {
    BarFixture f;
    QCOMPARE(f.Bar->height(), 19);
    QCOMPARE(f.Bar->PanelCount(), 2);

    QCOMPARE(f.Bar->PanelRect(0).left(), 0);
    QCOMPARE(f.Bar->PanelRect(0).width(), 356);
    QCOMPARE(f.Bar->PanelRect(1).left(), 356);
    QCOMPARE(f.Bar->PanelRect(0).bottom(), f.Bar->height() - 1);
    QCOMPARE(f.Bar->PanelRect(0).top(), f.Bar->PanelRect(1).top());

    auto* grip = f.Bar->findChild<QSizeGrip*>();
    QVERIFY(grip != nullptr);
    QVERIFY(grip->isVisible());
    QCOMPARE(grip->geometry().right(), f.Bar->width() - 1);
    QCOMPARE(grip->geometry().bottom(), f.Bar->height() - 1);
    // QRect::right() is the last pixel inside, left + width - 1, so adding 1 gives the first pixel
    // after the panel, where the grip must start.
    QCOMPARE(f.Bar->PanelRect(1).right() + 1, grip->geometry().left());

    // A narrower first panel moves the second; a wider bar widens the last panel.
    f.Bar->SetPanelWidth(0, 200);
    QCOMPARE(f.Bar->PanelWidth(0), 200);
    QCOMPARE(f.Bar->PanelRect(1).left(), 200);
    f.Bar->resize(556, 19);
    QCOMPARE(f.Bar->PanelRect(0).width(), 200);
    QCOMPARE(f.Bar->PanelRect(1).right() + 1, grip->geometry().left());
    QCOMPARE(grip->geometry().right(), 555);
}

void TStatusBarTest::OnlyOwnerDrawnPanelsAreHandedToTheOwner() {
    BarFixture f;
    QList<int> panels;
    QList<QRect> rects;
    f.Bar->OnDrawPanel = [&](TStatusBar* bar, int panel, const QRect& rect) {
        // A failing QCOMPARE returns from the lambda only. The failure is still recorded, and the
        // panel is then missing from the lists compared below.
        QCOMPARE(bar, f.Bar);
        panels.append(panel);
        rects.append(rect);
    };
    f.Bar->SetPanelText(1, "Searching...");
    f.Bar->grab();
    QCOMPARE(panels, QList<int>({0}));
    QCOMPARE(rects, QList<QRect>({f.Bar->PanelRect(0)}));

    // Both panels drawn by the owner.
    TStatusBar bar(nullptr);
    bar.resize(300, 19);
    bar.AddPanel(100, TStatusBar::PanelStyle::OwnerDraw);
    bar.AddPanel(100, TStatusBar::PanelStyle::OwnerDraw);
    panels.clear();
    rects.clear();
    bar.OnDrawPanel = [&](TStatusBar*, int panel, const QRect& rect) {
        panels.append(panel);
        rects.append(rect);
    };
    bar.grab();
    QCOMPARE(panels, QList<int>({0, 1}));
    QCOMPARE(rects, QList<QRect>({bar.PanelRect(0), bar.PanelRect(1)}));
}

void TStatusBarTest::TextIsKeptAndPainted() {
    BarFixture f;
    const QRect textPanel = f.Bar->PanelRect(1);
    // The reference image has to be taken before any text is set, because the cleared panel must
    // later match it pixel for pixel.
    const QImage empty = f.Bar->grab(textPanel).toImage();

    f.Bar->SetPanelText(1, "Search Done.");
    QCOMPARE(f.Bar->PanelText(1), QString("Search Done."));
    QCOMPARE(f.Bar->PanelText(0), QString());
    const QImage written = f.Bar->grab(textPanel).toImage();
    QVERIFY(written != empty);

    f.Bar->SetPanelText(1, QString());
    QCOMPARE(f.Bar->grab(textPanel).toImage(), empty);
}

QTEST_MAIN(TStatusBarTest)
#include "TStatusBarTest.moc"
