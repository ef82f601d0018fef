// SPDX-License-Identifier: MIT
#pragma once
#include <QStringList>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class QTimer;
class ResultListModel;

// The result list: a list in report style, rows under a header of columns, with grid lines
// between rows and columns, whole-row and multiple selection, no editing in place, no sorting of
// its own, and the selection shown in full colour while the list has no focus. The column
// `FillColumn` takes the list's client width less the widths of the other columns, recomputed
// whenever the list changes size.
//
// Its rows are those of a ResultListModel of its own, three texts a row. A row appended is part
// of the list at once for everything asked of the list here (RowCount, Text, sorting,
// removal); it is drawn from the next LayOutAddedRows, which the window calls once a frame, or
// else from the next pass of the event loop.
//
// Runs on the window thread.
class TListView : public QTableView {
    Q_OBJECT
public:
    explicit TListView(QWidget* parent);

    // The column that fills the width left over; -1 for none.
    int FillColumn = -1;

    // Called after a double click anywhere on the list (on a row or not), once the click has
    // had its normal effect on the selection.
    std::function<void()> OnDblClick;

    // The captions of the columns, left to right.
    void SetColumns(const QStringList& captions);
    // The column header (clicks on it are the column clicks).
    QHeaderView* header() const { return horizontalHeader(); }

    // Gives FillColumn the width the other columns leave.
    void FitFillColumn();

    int RowCount() const;
    // The text in a row's column: 0 the number, 1 the path, 2 the count. Valid until the rows
    // change.
    std::u16string_view Text(int row, int column) const;
    // Appends a row at the end, with a tag that stays with it unseen (ResultListModel::Tag).
    void AppendRow(std::u16string_view number, std::u16string_view path, std::u16string_view count,
                   uint32_t tag = 0);
    // The tag a row was appended with.
    uint32_t Tag(int row) const;
    // The model index of a row's first cell, the rows appended so far included.
    QModelIndex RowIndex(int row);
    // The selected rows, top down.
    std::vector<int> SelectedRows();
    // Removes every row.
    void Clear();
    // Reorders the rows so that `compare` (negative: the first row goes first, positive: the
    // second, 0: they keep their order) holds between neighbours; it is given the indexes the
    // rows had before the sort. The selection and the current row stay with their rows.
    void SortRows(const std::function<int(int row1, int row2)>& compare);
    // Removes the given rows (ascending indexes), redrawing the list once at the end. The
    // other rows keep their order.
    void RemoveRows(const std::vector<int>& rows);

    // Shows the rows appended since the last call and lays out the list now, rather than when
    // the event loop next runs, so that a repaint forced now paints them laid out and the event
    // loop has no second layout and paint of the list to do.
    void LayOutAddedRows();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Rows as tall as an item of the style in the list's font, the grid line drawn within.
    void FitRowHeight();

    ResultListModel* Rows = nullptr;
    // Shows rows appended outside a run's frames at the next pass of the event loop.
    QTimer* AddedRowsTimer = nullptr;
};
