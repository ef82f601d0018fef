// SPDX-License-Identifier: MIT
#include <QMenu>
#include <QTest>

#include "MenuAccelerators.h"

// Checks how ApplyAcceleratorRule settles clashes between the access letters of one menu's items.
// Lists of captions are turned into a real QMenu, the rule runs on it, and the captions are read
// back as a list to compare. The table test calls the rule directly, once per data row; the other
// test changes a caption afterwards and expects opening the menu to settle the letters again.
class MenuAcceleratorsTest : public QObject {
    Q_OBJECT
private slots:
    void TakenMarksMoveToAFreeLetter_data();
    void TakenMarksMoveToAFreeLetter();
    void OpeningTheMenuAppliesTheRuleToChangedCaptions();
};

namespace {

// A menu with one item per caption; "-" is a separator.
void Fill(QMenu& menu, const QStringList& captions) {
    for (const QString& caption : captions) {
        if (caption == "-")
            menu.addSeparator();
        else
            menu.addAction(caption);
    }
}

QStringList Shown(const QMenu& menu) {
    QStringList texts;
    // Separators come back as "-", the form Fill takes, so a list read back lines up with the
    // captions that went in, position by position.
    for (QAction* action : menu.actions())
        texts.append(action->isSeparator() ? "-" : action->text());
    return texts;
}

// Separators take up positions too: View is at 4 and Remove Selected at 5, the indexes used in the
// tests below.
const QStringList ActionsMenu = {"&Search",          "&Replace",     "-", "&Clear",         "&View",
                                 "Remo&ve Selected", "S&top Search", "-", "Set &Limit Size"};

}  // namespace

void MenuAcceleratorsTest::TakenMarksMoveToAFreeLetter_data() {
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("expected");

    // View above holds V and Replace holds R, so Remove Selected gets E, the first letter of its
    // caption that is free.
    QStringList actionsShown = ActionsMenu;
    actionsShown[5] = "R&emove Selected";
    QTest::newRow("Actions menu: the E of Remove") << ActionsMenu << actionsShown;
    // Show Matches, put after View, keeps its M and moves no other item's letter.
    QStringList withMatches = ActionsMenu, withMatchesShown = actionsShown;
    withMatches.insert(5, "Show &Matches");
    withMatchesShown.insert(5, "Show &Matches");
    QTest::newRow("Actions menu with Show Matches") << withMatches << withMatchesShown;
    // Search Options leaves R free for a Regular Expression item to come.
    const QStringList searchOptions = {"File &Names...", "Skip &Version-Control Folders",
                                       "&Regular Expression"};
    QTest::newRow("Search Options with a third item") << searchOptions << searchOptions;
    const QStringList popup = {"&Clear", "&View", "Remove &Selected", "S&top Search"};
    QTest::newRow("no conflict: unchanged") << popup << popup;
    QTest::newRow("marks compared ignoring case")
        << QStringList{"&Open", "&open file"} << QStringList{"&Open", "o&pen file"};
    // Cut loses C to Copy and passes over U, which Undo marks further down, so it ends at T.
    QTest::newRow("letters marked below are not taken")
        << QStringList{"&Copy", "&Cut", "&Undo"} << QStringList{"&Copy", "Cu&t", "&Undo"};
    QTest::newRow("only the later item changes")
        << QStringList{"&Print", "&Preview", "Pa&ge"} << QStringList{"&Print", "P&review", "Pa&ge"};
    QTest::newRow("digits count as letters")
        << QStringList{"&A", "&a1"} << QStringList{"&A", "a&1"};
    QTest::newRow("double ampersand is a literal")
        << QStringList{"&Find", "&&&Fix"} << QStringList{"&Find", "&&F&ix"};
    QTest::newRow("no free letter: no mark")
        << QStringList{"&Ab", "&Ba", "&ab"} << QStringList{"&Ab", "&Ba", "ab"};
    QTest::newRow("unmarked items stay unmarked")
        << QStringList{"Open", "&Open"} << QStringList{"Open", "&Open"};
}

void MenuAcceleratorsTest::TakenMarksMoveToAFreeLetter() {
    QFETCH(QStringList, captions);
    QFETCH(QStringList, expected);
    QMenu menu;
    Fill(menu, captions);
    ApplyAcceleratorRule(&menu);
    QCOMPARE(Shown(menu), expected);
    // Applying again changes nothing.
    ApplyAcceleratorRule(&menu);
    QCOMPARE(Shown(menu), expected);
}

void MenuAcceleratorsTest::OpeningTheMenuAppliesTheRuleToChangedCaptions() {
    QMenu menu;
    Fill(menu, ActionsMenu);
    ApplyAcceleratorRule(&menu);
    QCOMPARE(menu.actions()[5]->text(), QString("R&emove Selected"));

    // The View item becomes a second "Clear": it gives up its mark, and Remove keeps its own.
    menu.actions()[4]->setText("&Clear all");
    // popup() returns without waiting for a choice, so the captions can be read while the menu is
    // open.
    menu.popup(QPoint(0, 0));
    // C belongs to Clear and L to Set Limit Size, which leaves E.
    QCOMPARE(menu.actions()[4]->text(), QString("Cl&ear all"));
    // V is free again, so Remove Selected returns to the mark it was given instead of keeping the
    // E shown before.
    QCOMPARE(menu.actions()[5]->text(), QString("Remo&ve Selected"));
    menu.close();
}

QTEST_MAIN(MenuAcceleratorsTest)
#include "MenuAcceleratorsTest.moc"
