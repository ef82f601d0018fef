// SPDX-License-Identifier: MIT
#pragma once
#include <QByteArray>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>
#include <memory>

#include "FormControl.h"
#include "TForm1.h"
#include "TListView.h"
#include "TStatusBar.h"
#include "TThread.h"
#include "TempFolder.h"

// What a window test is made of: the window (a TForm1, or a form of the test's own that records
// what it is told), the temporary folders it works in, the controls it drives found by name, and
// the waits for its runs. A test class inherits it after QObject; its init() opens the window,
// its cleanup() waits for the workers and closes it. The headers of what it holds (the window,
// its list and status bar, TempFolder, RunningThreadCount) come with it. Runs on the window
// thread.
template <class FormType = TForm1>
class WindowFixture {
protected:
    std::unique_ptr<FormType> Form;
    // The folder a test searches and replaces in; made by the test where it needs one.
    std::unique_ptr<TempFolder> Folder;
    // XDG_STATE_HOME while it lives, for the undo journals of a replace (UseTemporaryStateHome).
    std::unique_ptr<TempFolder> State;

    // Makes the window without showing it, for a test that fills it first.
    void MakeForm() { Form = std::make_unique<FormType>(); }
    // Shows the window made and waits until it is on the screen; false when it never is.
    [[nodiscard]] bool ShowForm() {
        Form->show();
        return QTest::qWaitForWindowExposed(Form.get());
    }
    // Both.
    [[nodiscard]] bool OpenForm() {
        MakeForm();
        return ShowForm();
    }
    // The window, then the folders go. The window must outlive its workers: WaitForWorkers
    // first.
    void CloseForm() {
        Form.reset();
        Folder.reset();
        State.reset();
    }

    // Points XDG_STATE_HOME at a temporary folder, so a replace keeps its undo journal there.
    void UseTemporaryStateHome() {
        State = std::make_unique<TempFolder>();
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(State->Path()));
    }

    template <class T = QWidget>
    T* Control(const char* name) const {
        return FindControl<T>(Form.get(), name);
    }
    TListView* List() const { return Control<TListView>("ListView1"); }
    // The status text: the status bar's second panel.
    QString Status() const { return Control<TStatusBar>("StatusBar1")->PanelText(1); }

    // Fills Folder and Search For and clicks Search; the run goes on in the event loop.
    void StartSearch(const QString& folder, const QString& text) {
        Control<QLineEdit>("Edit1")->setText(folder);
        Control<QLineEdit>("Edit2")->setText(text);
        QTest::mouseClick(Control("Button1"), Qt::LeftButton);
    }

    // Lets the event loop run the workers' steps until no search, replace or undo is busy or
    // requested and no worker is left; false when that takes longer than `timeoutMs`.
    [[nodiscard]] bool WaitUntilIdle(int timeoutMs = 20000) const {
        return QTest::qWaitFor(
            [this] {
                return Form->Search.SearchBusy == 0 && Form->Search.SearchRunning == 0 &&
                       Form->Replace.ReplaceBusy == 0 && Form->Replace.ReplaceRunning == 0 &&
                       !Form->Undoing && RunningThreadCount() == 0;
            },
            timeoutMs);
    }
    // Lets the event loop run until no worker is left; false when one outlives `timeoutMs`.
    [[nodiscard]] static bool WaitForWorkers(int timeoutMs = 20000) {
        return QTest::qWaitFor([] { return RunningThreadCount() == 0; }, timeoutMs);
    }
};
