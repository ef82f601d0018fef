// SPDX-License-Identifier: MIT
// What a screen reader finds in the window, read through Qt's accessibility interface: every
// control's name and role, and the status text as the status bar's panels and value.
#include <QAccessible>
#include <QTest>
#include <memory>

#include "WindowFixture.h"

// Opens a fresh window for each test and data row and reads it as a screen reader would, through
// the QAccessibleInterface that Qt returns for a control found by name. The name and role checks
// run over a table of controls. The other tests follow relations from a control to its label, or
// set a caption or the status text on the form and read it back through the interface. Nothing
// here starts a search or a replace, so the values read are the start values or those the test has
// just set.
class AccessibilityTest : public QObject, private WindowFixture<> {
    Q_OBJECT

private:
    // Qt's accessibility cache owns the returned interface, so callers must not delete it, and it
    // must not be used after CloseForm has destroyed the widget behind it.
    QAccessibleInterface* Interface(const char* name) const {
        return QAccessible::queryAccessibleInterface(FindControl(Form.get(), name));
    }

private slots:
    // When the window never shows, the failed check keeps the test function from running on it.
    void init() { QVERIFY(OpenForm()); }

    // CloseForm needs the workers gone first. No run is started by these tests, so there is
    // nothing to wait for.
    void cleanup() { CloseForm(); }

    void controlsAreNamed_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        // The role travels as an int, which a test column holds without a metatype of its own.
        QTest::addColumn<int>("role");
        QTest::newRow("folder box") << "Edit1"
                                    << "Folder" << int(QAccessible::EditableText);
        QTest::newRow("search box") << "Edit2"
                                    << "Search For" << int(QAccessible::EditableText);
        QTest::newRow("text to replace") << "Edit3"
                                         << "Replace" << int(QAccessible::EditableText);
        QTest::newRow("replacement") << "Edit4"
                                     << "With" << int(QAccessible::EditableText);
        QTest::newRow("browse button") << "Button2"
                                       << "..." << int(QAccessible::Button);
        QTest::newRow("search button") << "Button1"
                                       << "Search" << int(QAccessible::Button);
        QTest::newRow("replace button") << "Button3"
                                        << "Replace" << int(QAccessible::Button);
        QTest::newRow("subfolders") << "CheckBox1"
                                    << "Search SubFolders" << int(QAccessible::CheckBox);
        QTest::newRow("group") << "GroupBox1"
                               << "String Replace" << int(QAccessible::Grouping);
        // The list must report itself as a table, not as a list, for its role to match.
        QTest::newRow("result list") << "ListView1"
                                     << "Results" << int(QAccessible::Table);
        QTest::newRow("progress bar") << "ProgressBar1"
                                      << "Progress" << int(QAccessible::ProgressBar);
        // A counter's name joins its caption and its value, so a new window reads "Total Files:
        // 0". A change to the caption or to the start value breaks this row.
        QTest::newRow("total files") << "Label4"
                                     << "Total Files: 0" << int(QAccessible::StaticText);
        QTest::newRow("current file") << "Label6"
                                      << "Current File: 0" << int(QAccessible::StaticText);
        QTest::newRow("status bar") << "StatusBar1"
                                    << "Status" << int(QAccessible::StatusBar);
    }

    void controlsAreNamed() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(int, role);
        // The byte array from toLatin1 is a temporary that lives until the end of this statement,
        // long enough for the lookup by name.
        QAccessibleInterface* item = Interface(control.toLatin1().constData());
        // The check returns from the test on null, so the lines below can use the interface.
        QVERIFY(item != nullptr);
        QCOMPARE(item->text(QAccessible::Name), name);
        QCOMPARE(int(item->role()), role);
    }

    // Each counter is labelled by its caption.
    void countersAreLabelledByTheirCaptions() {
        // The first pair spells out its type and so fixes the element type of the list; the second
        // pair is converted to it.
        for (const auto& [counter, caption] :
             {std::pair{"Label4", "Label3"}, {"Label6", "Label5"}}) {
            // Each relation pairs an interface with the kind of relation. Asking for Label gives
            // the labels of this control, so `first` is the caption and not the counter.
            const auto relations = Interface(counter)->relations(QAccessible::Label);
            QCOMPARE(relations.size(), 1);
            QCOMPARE(relations.front().first->object(), FindControl(Form.get(), caption));
        }
    }

    // The label before a box is its label for assistive tools as well.
    void labelsPointToTheirBoxes() {
        QAccessibleInterface* edit = Interface("Edit1");
        const auto relations = edit->relations(QAccessible::Label);
        QCOMPARE(relations.size(), 1);
        QCOMPARE(relations.front().first->object(), FindControl(Form.get(), "Label1"));
    }

    void countersTellTheirValue() {
        // The name carries the caption as well, but the value must be the bare text: "1,234", not
        // "Total Files: 1,234".
        Form->SetTotalFilesCaption(u"1,234");
        Form->SetCurrentFileCaption(u"/tmp/a.txt");
        QCOMPARE(Interface("Label4")->text(QAccessible::Value), QString("1,234"));
        QCOMPARE(Interface("Label6")->text(QAccessible::Value), QString("/tmp/a.txt"));
    }

    // The status text can be read as the bar's second panel and as the bar's value; the
    // progress bar stays reachable as the bar's child after the panels.
    void statusTextCanBeRead() {
        Form->SetStatusText(u"Search Done.");
        QAccessibleInterface* bar = Interface("StatusBar1");
        QCOMPARE(bar->text(QAccessible::Value), QString("Search Done."));
        // Two panels and the progress bar make at least three children.
        QVERIFY(bar->childCount() >= 3);
        // Children count from 0, so 1 is the second panel, the one with the status text.
        QAccessibleInterface* panel = bar->child(1);
        QVERIFY(panel != nullptr);
        QCOMPARE(int(panel->role()), int(QAccessible::StaticText));
        QCOMPARE(panel->text(QAccessible::Name), QString("Search Done."));
        QCOMPARE(panel->parent(), bar);
        // Parent and index must agree with child(1), or a reader that walks up from the panel
        // could not find its way back to it.
        QCOMPARE(bar->indexOfChild(panel), 1);
        QCOMPARE(bar->child(0)->text(QAccessible::Name), QString());
        bool progressFound = false;
        // The search starts after the two panels and takes the progress bar at any later index, so
        // further children do not break the test.
        for (int i = 2; i < bar->childCount(); ++i)
            progressFound |= bar->child(i)->object() == FindControl(Form.get(), "ProgressBar1");
        QVERIFY(progressFound);

        // `panel` is deliberately not fetched again: an interface that a reader already holds must
        // give the new text, not the one from when it was made.
        Form->SetStatusText(u"Replace Done.");
        QCOMPARE(panel->text(QAccessible::Name), QString("Replace Done."));
        QVERIFY(panel->rect().width() > 0);
    }
};

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
