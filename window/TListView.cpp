// SPDX-License-Identifier: MIT
#include "TListView.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <algorithm>

#include "ResultListModel.h"

// Puts a table view over a row model it creates itself: calls about rows go on to the model, and
// this code adds the selection, layout and sizing around them. Appending a row starts a
// single-shot timer whose timeout has the model show what was added. Calls that need an index or
// the selection have the added rows shown first, and LayOutAddedRows does so at once and cancels
// the timer. A viewport resize refits the fill column; a font or style change refits the row
// height.
TListView::TListView(QWidget* parent) : QTableView(parent), Rows(new ResultListModel(this)) {
    setModel(Rows);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);  // Tab leaves the list, as it leaves any other control
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);

    // No row headers; every row as tall as the others, so no row is ever measured.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowers the header's own minimum, so that it does not hold rows above the height FitRowHeight
    // works out.
    verticalHeader()->setMinimumSectionSize(1);
    FitRowHeight();

    QHeaderView* columns = horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setSectionsClickable(true);
    columns->setSectionsMovable(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);

    // The selection keeps its colours while another control has the focus.
    QPalette colours = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);

    AddedRowsTimer = new QTimer(this);
    AddedRowsTimer->setSingleShot(true);
    AddedRowsTimer->setInterval(0);
    connect(AddedRowsTimer, &QTimer::timeout, this, [this] { Rows->ShowAddedRows(); });
}

void TListView::SetColumns(const QStringList& captions) { Rows->SetColumns(captions); }

void TListView::FitFillColumn() {
    const int count = Rows->columnCount();
    if (FillColumn < 0 || FillColumn >= count) return;
    int others = 0;
    for (int column = 0; column < count; ++column)
        if (column != FillColumn) others += columnWidth(column);
    // With a viewport 600 wide and other columns of 80 and 120, the fill column gets 400; if the
    // others took 700, it would get 0 rather than a negative width.
    setColumnWidth(FillColumn, std::max(0, viewport()->width() - others));
}

int TListView::RowCount() const { return Rows->RowCount(); }

std::u16string_view TListView::Text(int row, int column) const { return Rows->Text(row, column); }

uint32_t TListView::Tag(int row) const { return Rows->Tag(row); }

void TListView::AppendRow(std::u16string_view number, std::u16string_view path,
                          std::u16string_view count, uint32_t tag) {
    Rows->AppendRow(number, path, count, tag);
    // A timer already pending is left to run, so many rows appended in one pass share one timeout.
    if (!AddedRowsTimer->isActive()) AddedRowsTimer->start();
}

QModelIndex TListView::RowIndex(int row) {
    Rows->ShowAddedRows();
    return Rows->index(row, 0);
}

std::vector<int> TListView::SelectedRows() {
    Rows->ShowAddedRows();
    std::vector<int> rows;
    // A row counts as selected when any of its cells is.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    // Ranges come in no promised order and may share a row: 4-5, 1-2 and 2-2 give 4, 5, 1, 2, 2,
    // and end as 1, 2, 4, 5. RemoveRows relies on this ascending order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TListView::Clear() { Rows->Clear(); }

void TListView::SortRows(const std::function<int(int row1, int row2)>& compare) {
    // Turns the three-way result into "goes before"; 0 is false both ways round, which marks the
    // rows as equal.
    Rows->Sort([&compare](int row1, int row2) { return compare(row1, row2) < 0; });
}

void TListView::RemoveRows(const std::vector<int>& rows) {
    setUpdatesEnabled(false);
    Rows->RemoveRows(rows);
    setUpdatesEnabled(true);
}

void TListView::LayOutAddedRows() {
    Rows->ShowAddedRows();
    AddedRowsTimer->stop();
    // Runs the pending layout now; it has to follow ShowAddedRows to take in the new rows.
    executeDelayedItemsLayout();
}

void TListView::FitRowHeight() {
    QStyleOptionViewItem item;
    initViewItemOption(&item);
    item.features |= QStyleOptionViewItem::HasDisplay;
    // A sample with a tall letter and a descender stands for every row's text.
    item.text = QStringLiteral("Xg");
    const int height =
        style()->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), this).height();
    verticalHeader()->setDefaultSectionSize(height);
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick();
}

bool TListView::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    // The viewport also narrows when a vertical scroll bar appears, with the list's own size
    // unchanged.
    if (event->type() == QEvent::Resize) FitFillColumn();
    return handled;
}

void TListView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitRowHeight();
}
