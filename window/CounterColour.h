// SPDX-License-Identifier: MIT
#pragma once
#include <QColor>

// The colour of the window's two counters (total files, current file) on `background`: navy
// (0, 0, 128) wherever navy stands out from the background by at least 4.5 : 1 (the WCAG
// contrast for text, met by every light theme); elsewhere the blue of navy's hue nearest to navy
// that does (a lighter one on a dark background), or, where none does, the blue that stands
// out most.
QColor CounterColour(const QColor& background);

// The WCAG contrast ratio of two colours, from 1 (the same luminance) to 21 (black on white).
double ContrastRatio(const QColor& first, const QColor& second);
