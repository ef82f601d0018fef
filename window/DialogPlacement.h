// SPDX-License-Identifier: MIT
#pragma once
#include <QWidget>

// Moves `dialog` to the centre of the screen that shows `owner` (the primary screen without
// one), within that screen's available area.
void CentreOnOwnerScreen(QWidget* dialog, const QWidget* owner);
