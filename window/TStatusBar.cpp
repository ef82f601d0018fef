// SPDX-License-Identifier: MIT
#include "TStatusBar.h"

#include <qdrawutil.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

#include "WindowAccessibility.h"

namespace {
constexpr int DefaultHeight = 19;
constexpr int PanelTop = 2;    // the panels leave a 2-pixel strip above them
constexpr int TextIndent = 3;  // space between a panel's frame and its text
}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent), Grip(new QSizeGrip(this)) {
    InstallWindowAccessibility();
    // The grip's own size from the start, so that PanelRect is right before the first resize.
    Grip->resize(Grip->sizeHint());
    setFont(QApplication::font("QStatusBar"));
    // The Fixed policy holds a layout to the height of sizeHint, so only the width follows the
    // window.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resize(width(), DefaultHeight);
}

void TStatusBar::AddPanel(int width, PanelStyle style) {
    Panels.push_back({width, style, QString()});
    // The whole bar, since a panel that was last until now shrinks from the bar's end to its own
    // width.
    update();
}

int TStatusBar::PanelCount() const { return static_cast<int>(Panels.size()); }

int TStatusBar::PanelWidth(int i) const { return Panels.at(i).Width; }

void TStatusBar::SetPanelWidth(int i, int width) {
    if (Panels.at(i).Width == width) return;
    Panels.at(i).Width = width;
    update();
}

QString TStatusBar::PanelText(int i) const { return Panels.at(i).Text; }

void TStatusBar::SetPanelText(int i, const QString& text) {
    // An equal text ends here, with neither a repaint nor an event for screen readers.
    if (Panels.at(i).Text == text) return;
    Panels.at(i).Text = text;
    update(PanelRect(i));
    // Comes after the text is stored, since the notification reads the bar's value back from the
    // panels.
    NotifyPanelTextChanged(this, i);
}

QRect TStatusBar::PanelRect(int i) const {
    int left = 0;
    for (int j = 0; j < i; ++j) left += Panels.at(j).Width;
    int right = left + Panels.at(i).Width;
    // The last panel's own width is not used. With widths 100, 50 and 80 in a bar 400 wide, panel
    // 1 covers columns 100 to 149, and panel 2 columns 150 to 399, or 150 to 383 beside a grip 16
    // wide.
    if (i == PanelCount() - 1) {
        right = width();
        // isVisibleTo also answers before the window is shown, when isVisible would still be
        // false.
        if (Grip->isVisibleTo(this)) right -= Grip->width();
    }
    return QRect(QPoint(left, PanelTop), QPoint(right - 1, height() - 1));
}

QSize TStatusBar::sizeHint() const { return QSize(QWidget::sizeHint().width(), DefaultHeight); }

void TStatusBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (int i = 0; i < PanelCount(); ++i) {
        const QRect rect = PanelRect(i);
        if (!rect.intersects(event->rect())) continue;
        if (Panels[i].Style == PanelStyle::OwnerDraw) {
            if (OnDrawPanel) OnDrawPanel(this, i, rect);
            continue;
        }
        qDrawShadePanel(&painter, rect, palette(), /*sunken=*/true, 1);
        const QRect textRect = rect.adjusted(TextIndent, 1, -TextIndent, -1);
        // Only the drawn text is shortened; PanelText and screen readers keep the full one.
        const QString shown =
            painter.fontMetrics().elidedText(Panels[i].Text, Qt::ElideRight, textRect.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Starts from the hint, not the current size, so a grip cut down in a low bar grows back with
    // it.
    const QSize grip = Grip->sizeHint();
    Grip->resize(grip.width(), std::min(grip.height(), height()));
    Grip->move(width() - Grip->width(), height() - Grip->height());
}
