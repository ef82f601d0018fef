// SPDX-License-Identifier: MIT
#include "DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

// Centres the dialog by its current size, so callers must size it first; without any screen the
// dialog stays where it is.
void CentreOnOwnerScreen(QWidget* dialog, const QWidget* owner) {
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    dialog->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog->size(),
                                     screen->availableGeometry())
                     .topLeft());
}
