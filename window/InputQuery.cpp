// SPDX-License-Identifier: MIT
#include "InputQuery.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "DialogPlacement.h"

namespace {
// Asks for one line of text in a modal dialog built afresh for each call. The caller's value fills
// the edit box at the start and is overwritten only after the dialog is accepted, so every other
// way out leaves it alone.
constexpr int MaxLength = 255;
constexpr int EditWidth = 220;  // room for about thirty characters before the box scrolls
}  // namespace

bool InputQuery(QWidget* owner, const QString& title, const QString& prompt, QString& value) {
    // The dialog is on the stack and owns the widgets created below, so they are destroyed with it
    // on return.
    QDialog dialog(owner);
    dialog.setObjectName("InputQuery");
    dialog.setWindowTitle(title);
    dialog.setModal(true);

    auto* label = new QLabel(prompt, &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("InputQueryEdit");
    // A starting value longer than this is cut, and OK then stores the shortened text.
    edit->setMaxLength(MaxLength);
    edit->setText(value);
    edit->selectAll();
    edit->setMinimumWidth(EditWidth);
    label->setBuddy(edit);

    auto* buttons = new QDialogButtonBox(&dialog);
    auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QGridLayout(&dialog);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edit, 0, 1);
    layout->addWidget(buttons, 1, 0, 1, 2);
    // Keeps the box at its layout's preferred size, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    edit->setFocus();

    // Centred on the screen that shows the owner (the primary screen without one).
    dialog.adjustSize();
    // Needs the size adjustSize has just settled, since the centring uses it.
    CentreOnOwnerScreen(&dialog, owner);

    if (dialog.exec() != QDialog::Accepted) return false;
    value = edit->text();
    return true;
}
