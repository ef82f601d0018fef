// SPDX-License-Identifier: MIT
#include "TProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {}

void TProgressBar::SetPosition(int position) {
    CurrentPosition = position;
    // The ends of the range show at once: a run starts or ends there.
    if (position != value() && (position <= minimum() || position >= maximum())) setValue(position);
}

void TProgressBar::SetRangeAndPosition(int minimum, int maximum, int position) {
    setRange(minimum, maximum);
    CurrentPosition = position;
    setValue(position);
}

void TProgressBar::Flush() {
    if (value() != CurrentPosition) setValue(CurrentPosition);
}

void TProgressBar::paintEvent(QPaintEvent* event) {
    if (minimum() != 0 || maximum() != 0) {
        // Qt's own painting also notes the value it painted, which keeps setValue from
        // repainting at once for a step too small to show.
        QProgressBar::paintEvent(event);
        return;
    }
    // An empty range is an empty bar, not Qt's busy indicator.
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.maximum = 1;
    option.progress = 0;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
