// SPDX-License-Identifier: MIT
// TForm1: Undo Last Replace.
#include <QAction>
#include <QMessageBox>
#include <QThread>
#include <exception>
#include <memory>
#include <vector>

#include "DialogPlacement.h"
#include "ErrorBox.h"
#include "TForm1.h"
#include "UndoJournal.h"

namespace {

QString FileCount(int count) {
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

// What an undo worker hands back to the window thread.
struct UndoResult {
    UndoJournal::Outcome Outcome;
    bool Nothing = false;  // no run to undo, or the newest was undone already: Error says which
    QString Error;         // why nothing was undone
};

}  // namespace

QString UndoOutcomeText(int restored, int left, int failed,
                        const std::vector<std::string>& messages) {
    QString text = QStringLiteral(
                       "Undo Last Replace: %1 restored, %2 left (changed since the "
                       "replace), %3 failed.")
                       .arg(FileCount(restored), FileCount(left), FileCount(failed));
    for (const std::string& message : messages) text += u'\n' + QString::fromStdString(message);
    return text;
}

void TForm1::UpdateUndoItem() {
    UndoLastReplace1->setEnabled(!Undoing && Replace.ReplaceBusy == 0 &&
                                 Replace.ReplaceRunning == 0);
}

// Undo Last Replace: the newest run's files get their originals back on a thread of its own
// (the undo reads and renames files, which may take long on a slow disk); the window thread
// shows the outcome in a message box when that thread has ended. Does nothing while a replace
// runs or is requested, or another undo is under way.
void TForm1::UndoLastReplace1Click() {
    UpdateUndoItem();
    if (!UndoLastReplace1->isEnabled()) return;
    Undoing = true;
    UpdateUndoItem();
    auto result = std::make_shared<UndoResult>();
    QThread* worker = QThread::create([result] {
        try {
            const std::vector<UndoJournal::Run> runs = UndoJournal::List();
            if (runs.empty()) {
                result->Nothing = true;
                result->Error = QStringLiteral("There is no replace to undo.");
            } else if (runs.front().Undone) {
                result->Nothing = true;
                result->Error = QStringLiteral("The last replace was undone already.");
            } else {
                result->Outcome = UndoJournal::Undo(runs.front().Name);
            }
        } catch (const std::exception& e) {
            result->Error = ErrorBoxText(e);
        }
    });
    // The thread object lives on the window thread and goes once its thread has ended; the
    // window hears of the end through the event loop.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [this, result] {
        Undoing = false;
        UpdateUndoItem();
        auto* box = new QMessageBox(this);
        box->setObjectName("UndoOutcomeBox");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle(QString::fromLatin1(ApplicationTitle));
        if (!result->Error.isEmpty()) {
            box->setIcon(result->Nothing ? QMessageBox::Information : QMessageBox::Warning);
            box->setText(result->Error);
        } else {
            const UndoJournal::Outcome& outcome = result->Outcome;
            box->setIcon(outcome.Left + outcome.Failed > 0 ? QMessageBox::Warning
                                                           : QMessageBox::Information);
            box->setText(
                UndoOutcomeText(outcome.Restored, outcome.Left, outcome.Failed, outcome.Messages));
        }
        box->setStandardButtons(QMessageBox::Ok);
        box->setWindowModality(Qt::WindowModal);
        box->adjustSize();
        CentreOnOwnerScreen(box, this);
        box->open();
    });
    worker->start();
}
