#include "TListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Paints each cell as usual, then its right and bottom edges in the style's grid colour, so the
// cells of the list form a grid.
class GridLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QWidget* view = option.widget;
        const QStyle* style = view != nullptr ? view->style() : nullptr;
        const QColor grid = style != nullptr ? QColor::fromRgba(static_cast<QRgb>(style->styleHint(
                                                   QStyle::SH_Table_GridLineColor, &option, view)))
                                             : option.palette.color(QPalette::Mid);
        painter->save();
        painter->setPen(grid);
        const QRect& r = option.rect;
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

}  // namespace

TListView::TListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setItemDelegate(new GridLineDelegate(this));
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);

    // The selection keeps its colours while another control has the focus.
    QPalette colours = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);
}

void TListView::FitFillColumn() {
    if (FillColumn < 0 || FillColumn >= columnCount()) return;
    int others = 0;
    for (int column = 0; column < columnCount(); ++column)
        if (column != FillColumn) others += columnWidth(column);
    setColumnWidth(FillColumn, std::max(0, viewport()->width() - others));
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick();
}

bool TListView::viewportEvent(QEvent* event) {
    const bool handled = QTreeWidget::viewportEvent(event);
    if (event->type() == QEvent::Resize) FitFillColumn();
    return handled;
}
