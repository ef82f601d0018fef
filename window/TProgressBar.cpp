#include "TProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {}

void TProgressBar::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    if (option.minimum == 0 && option.maximum == 0) {
        // An empty range is an empty bar, not Qt's busy indicator.
        option.maximum = 1;
        option.progress = 0;
    }
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
