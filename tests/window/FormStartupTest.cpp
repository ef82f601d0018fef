// SPDX-License-Identifier: MIT
// A fresh window: caption, control texts and states, the layout at start and after a resize,
// the status bar with its progress bar, the size limit of the window, menus and the tab order.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>

#include "AnchorLayout.h"
#include "WindowFixture.h"

class FormStartupTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    QWidget* Client() const { return Form->centralWidget(); }

    // Resizes the window's client area (below the menu bar) to `size` and waits for the layout.
    void ResizeClient(QSize size) {
        const QSize extra = Form->size() - Client()->size();
        Form->resize(size + extra);
        QTRY_COMPARE(Client()->size(), size);
    }

private slots:
    void init() { QVERIFY(OpenForm()); }

    void cleanup() { CloseForm(); }

    void globalFormIsTheWindow() { QCOMPARE(Form1, Form.get()); }

    void windowHasTheApplicationIcon() {
        QCOMPARE(Form->windowIcon().availableSizes(), QList<QSize>({QSize(32, 32)}));
    }

    // Run under LC_ALL=C.UTF-8: the locale has no thousands separator, so a comma is used.
    void captionStatesTheDefaultLimit() {
        QCOMPARE(Form->windowTitle(), QString("Orvanta v1.3 (File Size Limit Set to 524,288)"));
        QCOMPARE(Form->SizeLimitText, QString("524288"));
    }

    void controlTextAtStart_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label1") << "Label1"
                                << "Folder :";
        QTest::newRow("Label2") << "Label2"
                                << "Search For : ";
        QTest::newRow("Label3") << "Label3"
                                << "Total Files :";
        QTest::newRow("Label4") << "Label4"
                                << "0";
        QTest::newRow("Label5") << "Label5"
                                << "Current File :";
        QTest::newRow("Label6") << "Label6"
                                << "0";
        QTest::newRow("Label7") << "Label7"
                                << "Replace :";
        QTest::newRow("Label8") << "Label8"
                                << "With :";
        QTest::newRow("Edit1") << "Edit1"
                               << "/";
        QTest::newRow("Edit2") << "Edit2"
                               << "";
        QTest::newRow("Edit3") << "Edit3"
                               << "";
        QTest::newRow("Edit4") << "Edit4"
                               << "";
        QTest::newRow("Button1") << "Button1"
                                 << "&Search";
        QTest::newRow("Button2") << "Button2"
                                 << "...";
        QTest::newRow("Button3") << "Button3"
                                 << "&Replace";
        QTest::newRow("CheckBox1") << "CheckBox1"
                                   << "Search SubFolders";
        QTest::newRow("GroupBox1") << "GroupBox1"
                                   << "  String Replace  ";
    }

    void controlTextAtStart() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QWidget* control = Control(name.toLatin1().constData());
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            shown = edit->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            shown = button->text();
        else if (auto* box = qobject_cast<QGroupBox*>(control))
            shown = box->title();
        else
            QFAIL("not a control with a text");
        QCOMPARE(shown, text);
    }

    void statesAtStart() {
        QVERIFY(Control<QCheckBox>("CheckBox1")->isChecked());
        QVERIFY(Control<QAction>("ReplaceAll1")->isCheckable());
        QVERIFY(Control<QAction>("ReplaceAll1")->isChecked());
        QVERIFY(Control<QAction>("CaseSensitive1")->isCheckable());
        QVERIFY(!Control<QAction>("CaseSensitive1")->isChecked());
        // The search options start off: every file, every folder.
        QVERIFY(Control<QAction>("SkipVersionControlFolders1")->isCheckable());
        QVERIFY(!Control<QAction>("SkipVersionControlFolders1")->isChecked());
        QCOMPARE(Form->FileNamesText, QString());
        QCOMPARE(Control<TStatusBar>("StatusBar1")->PanelText(1), QString());

        auto* list = Control<TListView>("ListView1");
        QCOMPARE(list->RowCount(), 0);
        QCOMPARE(list->model()->columnCount(), 3);
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QString("Num"));
        QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(), QString("File Name"));
        QCOMPARE(list->model()->headerData(2, Qt::Horizontal).toString(), QString("Total Finds"));
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!list->isSortingEnabled());
        QCOMPARE(list->palette().color(QPalette::Inactive, QPalette::Highlight),
                 list->palette().color(QPalette::Active, QPalette::Highlight));

        auto* progress = Control<QProgressBar>("ProgressBar1");
        QCOMPARE(progress->minimum(), 0);
        QCOMPARE(progress->maximum(), 100);
        QCOMPARE(progress->value(), 0);
        QVERIFY(!progress->isTextVisible());

        QVERIFY(Form->SortAscending);
        QCOMPARE(Form->Search.SearchBusy, 0);
        QCOMPARE(Form->Search.SearchRunning, 0);
        QCOMPARE(Form->Replace.ReplaceBusy, 0);
        QCOMPARE(Form->Replace.ReplaceRunning, 0);

        const QColor navy(0, 0, 128);
        QCOMPARE(Control<QLabel>("Label4")->palette().color(QPalette::WindowText), navy);
        QCOMPARE(Control<QLabel>("Label6")->palette().color(QPalette::WindowText), navy);
        QCOMPARE(QFontInfo(Control("Edit1")->font()).pointSize(), 8);
    }

    // Left, top, width, height in the parent at start at 96 dpi, for a font as narrow as the one
    // the layout was made for; a width of -1 marks a label that sizes itself to its text (only
    // its place is fixed). With a wider font (DejaVu Sans, Debian's default) the captions are
    // fitted: a button or check box that its caption does not fit grows to the right keeping its
    // left edge, and the client area grows by `grow` so that it keeps its distance to the right
    // edge; the other controls follow the wider client area by their anchors; a control whose
    // label runs into it starts just past the label's text, keeping its right edge (TextFitTest
    // checks that the captions then fit).
    void geometryAtStart_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<int>("anchors");
        QTest::addColumn<QString>("label");  // the label before the control, if any
        const int left = akLeft, top = akTop, right = akRight, bottom = akBottom;
        QTest::newRow("Label1") << "Label1" << QRect(8, 12, -1, -1) << (left | top) << "";
        QTest::newRow("Edit1") << "Edit1" << QRect(48, 8, 365, 21) << (left | top | right)
                               << "Label1";
        QTest::newRow("Button2") << "Button2" << QRect(421, 6, 27, 25) << (top | right) << "";
        QTest::newRow("ListView1")
            << "ListView1" << QRect(8, 40, 440, 93) << (left | top | right | bottom) << "";
        QTest::newRow("GroupBox1")
            << "GroupBox1" << QRect(8, 140, 449, 49) << (left | right | bottom) << "";
        QTest::newRow("Label7") << "Label7" << QRect(8, 24, -1, -1) << (left | top) << "";
        QTest::newRow("Edit3") << "Edit3" << QRect(56, 20, 137, 21) << (left | top) << "Label7";
        QTest::newRow("Label8") << "Label8" << QRect(200, 24, -1, -1) << (left | top) << "";
        QTest::newRow("Edit4") << "Edit4" << QRect(232, 20, 129, 21) << (left | top | right)
                               << "Label8";
        QTest::newRow("Button3") << "Button3" << QRect(368, 16, 75, 25) << (top | right) << "";
        QTest::newRow("Label2") << "Label2" << QRect(8, 202, -1, -1) << (left | bottom) << "";
        QTest::newRow("Edit2") << "Edit2" << QRect(72, 198, 298, 21) << (left | right | bottom)
                               << "Label2";
        QTest::newRow("Button1") << "Button1" << QRect(376, 198, 75, 25) << (right | bottom) << "";
        QTest::newRow("Label3") << "Label3" << QRect(8, 228, -1, -1) << (left | bottom) << "";
        QTest::newRow("Label4") << "Label4" << QRect(72, 228, -1, -1) << (left | bottom)
                                << "Label3";
        QTest::newRow("Label5") << "Label5" << QRect(144, 228, -1, -1) << (left | bottom) << "";
        // Label6 ends 7 pixels before CheckBox1 (FormResize).
        QTest::newRow("Label6") << "Label6" << QRect(208, 228, 129, 13) << (left | bottom)
                                << "Label5";
        QTest::newRow("CheckBox1")
            << "CheckBox1" << QRect(344, 224, 113, 17) << (right | bottom) << "";
        QTest::newRow("StatusBar1")
            << "StatusBar1" << QRect(0, 259, 456, 19) << (left | right | bottom) << "";
    }

    void geometryAtStart() {
        QFETCH(QString, name);
        QFETCH(QRect, bounds);
        QFETCH(int, anchors);
        QFETCH(QString, label);
        QCOMPARE(Client()->height(), 278);
        QVERIFY(Client()->width() >= 456);
        QWidget* control = Control(name.toLatin1().constData());
        const bool inGroup = control->parentWidget() == Control("GroupBox1");
        // How much wider the parent is than at 96 dpi.
        const int grow = inGroup ? Control("GroupBox1")->width() - 449 : Client()->width() - 456;
        if (bounds.width() < 0) {
            QCOMPARE(control->pos(), bounds.topLeft());
            QCOMPARE(control->size(), control->sizeHint());  // sized to its text
            return;
        }
        // Where the anchors take the 96-dpi place in the wider parent.
        QRect expected = bounds;
        if ((anchors & akRight) && (anchors & akLeft))
            expected.setWidth(bounds.width() + grow);
        else if (anchors & akRight)
            expected.translate(grow, 0);
        if (name == "Label6") expected.setRight(Control("CheckBox1")->x() - 7 - 1);
        QCOMPARE(control->y(), expected.y());
        QCOMPARE(control->height(), expected.height());
        if (control->geometry() == expected) return;
        if (!label.isEmpty()) {
            // Moved past its label's text, keeping its right edge.
            auto* before = Control<QLabel>(label.toLatin1().constData());
            QCOMPARE(control->x(),
                     before->x() +
                         before->fontMetrics().horizontalAdvance(before->text().trimmed()) + 2);
            QCOMPARE(control->geometry().right(), expected.right());
        } else {
            // Grown to its caption, keeping its left edge.
            QCOMPARE(control->x(), bounds.x());
            QVERIFY(control->width() > bounds.width());
        }
    }

    void listColumnsFillTheWidth() {
        auto* list = Control<TListView>("ListView1");
        QCOMPARE(list->columnWidth(0), 40);
        QCOMPARE(list->columnWidth(2), 70);
        QCOMPARE(list->columnWidth(1), list->viewport()->width() - 110);
        ResizeClient(Client()->size() + QSize(50, 0));
        QCOMPARE(list->columnWidth(1), list->viewport()->width() - 110);
    }

    void statusBarAtStart() {
        auto* bar = Control<TStatusBar>("StatusBar1");
        QCOMPARE(bar->PanelCount(), 2);
        // Panel 1 is 100 wide, or as wide as the longest status text needs (TextFitTest).
        QVERIFY(bar->PanelWidth(1) >= 100);
        QCOMPARE(bar->PanelWidth(0), Client()->width() - bar->PanelWidth(1));
        QCOMPARE(Control("Label6")->geometry().right() + 1 + 7, Control("CheckBox1")->x());
        // The progress bar lies over panel 0, one pixel beyond it at the left, top and bottom.
        auto* progress = Control<QProgressBar>("ProgressBar1");
        QCOMPARE(progress->parentWidget(), bar);
        QVERIFY(progress->isVisible());
        const QRect panel = bar->PanelRect(0);
        QTRY_COMPARE(progress->geometry(), QRect(panel.left() - 1, panel.top() - 1,
                                                 bar->PanelWidth(0), panel.height() + 2));
    }

    // How each control follows a resize: along x, "grow" or "move" by the change of width (or
    // neither); along y likewise with the height.
    void resizeFollowsAnchors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("growsWide");
        QTest::addColumn<bool>("movesRight");
        QTest::addColumn<bool>("growsTall");
        QTest::addColumn<bool>("movesDown");
        QTest::newRow("Label1") << "Label1" << false << false << false << false;
        QTest::newRow("Edit1") << "Edit1" << true << false << false << false;
        QTest::newRow("Button2") << "Button2" << false << true << false << false;
        QTest::newRow("ListView1") << "ListView1" << true << false << true << false;
        QTest::newRow("GroupBox1") << "GroupBox1" << true << false << false << true;
        QTest::newRow("Label7") << "Label7" << false << false << false << false;
        QTest::newRow("Edit3") << "Edit3" << false << false << false << false;
        QTest::newRow("Edit4") << "Edit4" << true << false << false << false;
        QTest::newRow("Button3") << "Button3" << false << true << false << false;
        QTest::newRow("Label2") << "Label2" << false << false << false << true;
        QTest::newRow("Edit2") << "Edit2" << true << false << false << true;
        QTest::newRow("Button1") << "Button1" << false << true << false << true;
        QTest::newRow("Label3") << "Label3" << false << false << false << true;
        QTest::newRow("Label4") << "Label4" << false << false << false << true;
        QTest::newRow("Label5") << "Label5" << false << false << false << true;
        // Label6 is anchored left and bottom, but FormResize keeps it 7 pixels short of
        // CheckBox1, which moves right.
        QTest::newRow("Label6") << "Label6" << true << false << false << true;
        QTest::newRow("CheckBox1") << "CheckBox1" << false << true << false << true;
        QTest::newRow("StatusBar1") << "StatusBar1" << true << false << false << true;
    }

    void resizeFollowsAnchors() {
        QFETCH(QString, name);
        QFETCH(bool, growsWide);
        QFETCH(bool, movesRight);
        QFETCH(bool, growsTall);
        QFETCH(bool, movesDown);
        QWidget* control = Control(name.toLatin1().constData());
        const QRect before = control->geometry();
        const int dx = 64;
        const int dy = 37;
        ResizeClient(Client()->size() + QSize(dx, dy));
        const QRect after = control->geometry();
        QCOMPARE(after.x(), before.x() + (movesRight ? dx : 0));
        QCOMPARE(after.width(), before.width() + (growsWide ? dx : 0));
        QCOMPARE(after.y(), before.y() + (movesDown ? dy : 0));
        QCOMPARE(after.height(), before.height() + (growsTall ? dy : 0));
    }

    void resizeKeepsPanelsAndProgressBar() {
        auto* bar = Control<TStatusBar>("StatusBar1");
        auto* progress = Control<QProgressBar>("ProgressBar1");
        const int dx = 90;
        const int panel1 = bar->PanelWidth(1);
        const int panel0 = Client()->width() - panel1;
        const int label6 = Control("Label6")->width();
        ResizeClient(Client()->size() + QSize(dx, 20));
        QCOMPARE(bar->PanelWidth(0), panel0 + dx);
        QCOMPARE(bar->PanelWidth(1), panel1);
        QCOMPARE(progress->width(), panel0 + dx);
        QCOMPARE(Control("Label6")->width(), label6 + dx);
        QCOMPARE(Control("Label6")->geometry().right() + 1 + 7, Control("CheckBox1")->x());
        const QRect panel = bar->PanelRect(0);
        QTRY_COMPARE(progress->geometry(), QRect(panel.left() - 1, panel.top() - 1,
                                                 bar->PanelWidth(0), panel.height() + 2));
        // Panel 1 keeps its width at the right end of the bar.
        QCOMPARE(bar->PanelRect(1).left(), panel0 + dx);
    }

    // Label4 sizes itself to the number of files of a run, also after a resize.
    void totalFilesLabelKeepsFittingItsText() {
        auto* label = Control<QLabel>("Label4");
        Form->SetTotalFilesCaption(u"20,000");
        QCOMPARE(label->size(), label->sizeHint());
        ResizeClient(Client()->size() + QSize(30, 30));
        QCOMPARE(label->text(), QString("20,000"));
        QCOMPARE(label->size(), label->sizeHint());
    }

    // The outer minimum of 472 x 337 on Windows is the start size: here a client area of
    // 456 x 278 below the menu bar (wider where a caption needed it, see geometryAtStart).
    void cannotBeMadeSmallerThanAtStart() {
        const QSize start = Form->size();
        const QSize client = Client()->size();
        QCOMPARE(Form->minimumSizeHint().expandedTo(Form->minimumSize()), start);
        Form->resize(200, 150);
        QTRY_COMPARE(Form->size(), start);
        QCOMPARE(Client()->size(), client);
    }

    void firstShowIsCentredOnTheDesktop() {
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        const QRect outer = Form->frameGeometry();
        QCOMPARE(outer.left(), std::max(desktop.left(),
                                        desktop.left() + desktop.width() / 2 - outer.width() / 2));
        QCOMPARE(outer.top(), std::max(desktop.top(),
                                       desktop.top() + desktop.height() / 2 - outer.height() / 2));
    }

    // Every menu's items in order, captions as given ("-" for a separator line); no item has a
    // shortcut, and none is disabled.
    void menusInOrder_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("File1") << "File1"
                               << "&File"
                               << QStringList{"NewSearch1 &New Search", "N1 -", "Exit1 &Exit"};
        QTest::newRow("Actions1") << "Actions1"
                                  << "&Actions"
                                  << QStringList{"Search1 &Search",
                                                 "Replace1 &Replace",
                                                 "PreviewReplace1 &Preview Replace...",
                                                 "UndoLastReplace1 &Undo Last Replace",
                                                 "N3 -",
                                                 "Clear2 &Clear",
                                                 "RunSelected1 &View",
                                                 "ShowMatches2 Show &Matches",
                                                 "RemoveSelected2 R&emove Selected",
                                                 "StopSearch2 S&top Search",
                                                 "N2 -",
                                                 "SetLimitSize1 Set &Limit Size"};
        QTest::newRow("SearchOptions1")
            << "SearchOptions1"
            << "Search &Options"
            << QStringList{"FileNames1 File &Names...",
                           "SkipVersionControlFolders1 Skip &Version-Control Folders",
                           "RegularExpression1 &Regular Expression"};
        QTest::newRow("StringReplaceOptions1")
            << "StringReplaceOptions1"
            << "&String Replace Options"
            << QStringList{"CaseSensitive1 &Case Sensitive", "ReplaceAll1 &Replace All"};
        QTest::newRow("Help1") << "Help1"
                               << "&Help" << QStringList{"Help2 &Help"};
        QTest::newRow("PopupMenu1")
            << "PopupMenu1"
            << ""
            << QStringList{"Clear1 &Clear", "View1 &View", "ShowMatches1 Show &Matches",
                           "RemoveSelected1 Remove &Selected", "StopSearch1 S&top Search"};
    }

    void menusInOrder() {
        QFETCH(QString, menu);
        QFETCH(QString, title);
        QFETCH(QStringList, items);
        auto* shown = Control<QMenu>(menu.toLatin1().constData());
        QCOMPARE(shown->title(), title);
        QStringList found;
        for (QAction* action : shown->actions()) {
            found << action->objectName() + ' ' + (action->isSeparator() ? "-" : action->text());
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(action->isEnabled());
            QVERIFY(action->isVisible());
        }
        QCOMPARE(found, items);
    }

    // Each menu title marks a letter of its own.
    void menuBarHoldsTheFiveMenus() {
        QStringList titles;
        QString letters;
        for (QAction* action : Form->menuBar()->actions()) {
            titles << action->text();
            const QChar letter = action->text()[action->text().indexOf('&') + 1].toUpper();
            QVERIFY2(!letters.contains(letter), qPrintable(action->text()));
            letters += letter;
        }
        QCOMPARE(titles, (QStringList{"&File", "&Actions", "Search &Options",
                                      "&String Replace Options", "&Help"}));
    }

    // "Remo&ve Selected" comes after "&View" in the Actions menu: it is shown with the E of
    // "Remove" marked when the menu opens.
    void actionsMenuShowsUniqueAccelerators() {
        auto* actions = Control<QMenu>("Actions1");
        actions->popup(Form->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(actions->isVisible());
        QCOMPARE(Control<QAction>("RemoveSelected2")->text(), QString("R&emove Selected"));
        QCOMPARE(Control<QAction>("RunSelected1")->text(), QString("&View"));
        QCOMPARE(Control<QAction>("ShowMatches2")->text(), QString("Show &Matches"));
        actions->hide();
    }

    // Once shown, no menu marks a letter twice, and every item but the separators has one.
    void everyMenuMarksEachLetterOnce() {
        for (const char* name : {"File1", "Actions1", "SearchOptions1", "StringReplaceOptions1",
                                 "Help1", "PopupMenu1"}) {
            auto* menu = Control<QMenu>(name);
            menu->popup(Form->mapToGlobal(QPoint(10, 10)));
            QTRY_VERIFY(menu->isVisible());
            QString letters;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) continue;
                const QString text = QString(action->text()).replace("&&", "");
                const qsizetype at = text.indexOf('&');
                QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(action->text()));
                const QChar letter = text[at + 1].toUpper();
                QVERIFY2(!letters.contains(letter), qPrintable(action->text()));
                letters += letter;
            }
            menu->hide();
        }
    }

    // Tab visits the edit boxes, buttons, check box and list in the order of the layout; the
    // group box's children take their turn at its place.
    void tabOrder() {
        const QStringList expected{"Edit1",     "Button1", "Edit2", "Button2", "CheckBox1",
                                   "ListView1", "Edit3",   "Edit4", "Button3"};
        QStringList visited;
        QWidget* widget = Control("Edit1");
        do {
            if (widget->focusPolicy() & Qt::TabFocus && widget->isVisible() &&
                widget->window() == Form.get())
                visited << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != Control("Edit1"));
        QCOMPARE(visited, expected);
    }
};

QTEST_MAIN(FormStartupTest)
#include "FormStartupTest.moc"
