// SPDX-License-Identifier: MIT
#pragma once
#include <QLabel>

// A label that shows a value (the number of files, the file in hand). Screen readers get its
// name from its accessible name (what it counts) and its text as its value
// (WindowAccessibility.h). Runs on the window thread.
class CounterLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};
