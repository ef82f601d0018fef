// SPDX-License-Identifier: MIT
// Takes the README's pictures of the window: orvanta-screenshot OUTPUT.png FOLDER TEXT [MODE]
// starts the window, searches FOLDER for TEXT as a user would, and saves the window as it looks
// once the search is done. MODE "dark" gives the application a dark palette first, as a dark
// desktop theme would. "matches NAME" instead saves the matches window (Show Matches) of the
// row whose file is named NAME. "menu" saves the window with its Search Options menu open,
// File Names set to "*.h", Skip Version-Control Folders and Regular Expression checked (TEXT is
// then an expression) and the Regular Expression item highlighted. MODE "preview" previews
// replacing TEXT by its upper case, with the second replacement of the first file unchecked, and
// saves the preview dialog; "undo" writes that replace (FOLDER's files change), undoes it and saves
// the undo's message box. The scale comes from QT_SCALE_FACTOR. Run it on a display
// (scripts/screenshots.sh uses Xvfb).
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <cstdio>

#include "ApplicationIcon.h"
#include "MatchesWindow.h"
#include "ReplacePreviewDialog.h"
#include "TForm1.h"
#include "TListView.h"
#include "TStatusBar.h"

namespace {

QPalette DarkPalette() {
    QPalette dark;
    const QColor window(0x2d, 0x2d, 0x2d), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
    dark.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x26));
    dark.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    return dark;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: orvanta-screenshot OUTPUT.png FOLDER TEXT [MODE | matches NAME]\n");
        return 2;
    }
    QApplication::setWindowIcon(ApplicationIcon());
    const QString mode = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    if (mode == QLatin1String("dark")) QApplication::setPalette(DarkPalette());

    const bool menu = argc > 4 && QString::fromLocal8Bit(argv[4]) == QLatin1String("menu");
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    if (menu) {
        form.FileNamesText = QStringLiteral("*.h");
        form.SkipVersionControlFolders1->setChecked(true);
        form.RegularExpression1->setChecked(true);
    }
    form.Edit1->setText(QString::fromLocal8Bit(argv[2]));
    form.Edit2->setText(QString::fromLocal8Bit(argv[3]));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return form.StatusBar1->PanelText(1) == "Search Done."; }, 20000))
        return 1;
    QTest::qWait(200);
    QWidget* shown = &form;
    if (argc > 5 && QString::fromLocal8Bit(argv[4]) == QLatin1String("matches")) {
        const QString name = "/" + QString::fromLocal8Bit(argv[5]);
        int row = 0;
        while (row < form.ListView1->RowCount() &&
               !ToQString(form.ListView1->Text(row, 1)).endsWith(name))
            ++row;
        if (row == form.ListView1->RowCount()) return 1;
        shown = form.ShowMatches(row);
        if (!QTest::qWaitForWindowExposed(shown)) return 1;
        QTest::qWait(200);
        return shown->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    }
    if (menu) {
        // The menu is a window of its own: it is drawn over the main window's picture where it
        // stands on the screen, and the picture grows to hold it.
        form.MainMenu1->setActiveAction(form.SearchOptions1->menuAction());
        if (!QTest::qWaitForWindowExposed(form.SearchOptions1)) return 1;
        form.SearchOptions1->setActiveAction(form.RegularExpression1);
        QTest::qWait(200);
        const QPixmap window = form.grab(), opened = form.SearchOptions1->grab();
        const QPoint at = form.SearchOptions1->pos() - form.mapToGlobal(QPoint(0, 0));
        const QRect all = QRect(QPoint(0, 0), window.deviceIndependentSize().toSize())
                              .united(QRect(at, opened.deviceIndependentSize().toSize()));
        QPixmap picture(all.size() * window.devicePixelRatio());
        picture.setDevicePixelRatio(window.devicePixelRatio());
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(QPoint(0, 0), window);
        painter.drawPixmap(at, opened);
        painter.end();
        return picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    }
    if (mode != QLatin1String("preview") && mode != QLatin1String("undo"))
        return form.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;

    form.Edit3->setText(QString::fromLocal8Bit(argv[3]));
    form.Edit4->setText(QString::fromLocal8Bit(argv[3]).toUpper());
    form.PreviewReplace1->trigger();
    auto* dialog = form.findChild<ReplacePreviewDialog*>("ReplacePreviewDialog");
    if (dialog == nullptr ||
        !QTest::qWaitFor(
            [&] { return dialog->CurrentStage() == ReplacePreviewDialog::Stage::Ready; }, 20000))
        return 1;
    auto* changes = dialog->findChild<QListWidget*>("PreviewChanges");
    for (int i = 0, seen = 0; i < changes->count(); ++i) {
        if (!(changes->item(i)->flags() & Qt::ItemIsUserCheckable) || ++seen != 2) continue;
        changes->item(i)->setCheckState(Qt::Unchecked);
        changes->setCurrentRow(i);
        break;
    }
    QTest::qWait(200);
    if (mode == QLatin1String("preview"))
        return dialog->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;

    dialog->findChild<QPushButton*>("ReplaceCheckedButton")->click();
    if (!QTest::qWaitFor(
            [&] { return dialog->CurrentStage() == ReplacePreviewDialog::Stage::Done; }, 20000))
        return 1;
    dialog->close();
    form.UndoLastReplace1Click();
    QMessageBox* box = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (box = form.findChild<QMessageBox*>("UndoOutcomeBox")) != nullptr; },
            20000))
        return 1;
    QTest::qWait(200);
    return box->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
