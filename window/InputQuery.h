// SPDX-License-Identifier: MIT
#pragma once
#include <QString>

class QWidget;

// Asks the user for one line of text in a modal box centred on the screen: `prompt` beside an
// edit box that holds `value` all selected and takes at most 255 characters, with "OK" (the
// default button) and "Cancel" (also Escape). OK stores the text into `value` and returns true;
// Cancel or closing the box leaves `value` as it was and returns false.
// Runs on the window thread.
bool InputQuery(QWidget* owner, const QString& title, const QString& prompt, QString& value);
