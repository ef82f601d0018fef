// SPDX-License-Identifier: MIT
#pragma once
#include <QLabel>
#include <QString>

class CounterLabel;
class QWidget;

// What screen readers get from the window beyond Qt's own accessible interfaces:
// - the status bar (TStatusBar) as a status bar whose panels are its first children, each a
//   static text named by the panel's text; the bar's value is its panel texts, so the status
//   text ("Search Done.") can be read from the bar itself;
// - counters (CounterLabel): named by what they count, with their text as value;
// - a matches window (MatchesWindow) as a window, named by its title.
// Runs on the window thread.

// Registers the interfaces with Qt once; later calls do nothing. Call before the first
// interface is asked for (TStatusBar's constructor does).
void InstallWindowAccessibility();

// Makes `label` a counter named `name` (for instance "Total Files"), labelled by `caption`: a
// screen reader reads "Total Files: 1,234", the name with the label's text.
void MakeCounter(CounterLabel* label, const QString& name, QLabel* caption);
// Tells screen readers that a counter's text, and so its name, has changed.
void NotifyCounterChanged(CounterLabel* label);

// Tells screen readers that the text of panel `panel` of `statusBar` has changed.
void NotifyPanelTextChanged(QWidget* statusBar, int panel);
