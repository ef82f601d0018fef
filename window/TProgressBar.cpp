#include "TProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {}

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
