#pragma once
#include <QTreeWidget>
#include <functional>

// The result list: a list in report style, rows under a header of columns, with grid lines
// between rows and columns, whole-row and multiple selection, no editing in place, no sorting of
// its own, and the selection shown in full colour while the list has no focus. The column
// `FillColumn` takes the list's client width less the widths of the other columns, recomputed
// whenever the list changes size. Runs on the window thread.
class TListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TListView(QWidget* parent);

    // The column that fills the width left over; -1 for none.
    int FillColumn = -1;

    // Called after a double click anywhere on the list (on a row or not), once the click has
    // had its normal effect on the selection.
    std::function<void()> OnDblClick;

    // Gives FillColumn the width the other columns leave.
    void FitFillColumn();

    // Lays out rows added since the last layout now, rather than when the event loop next
    // runs, so that a repaint forced now paints them laid out and the event loop has no second
    // layout and paint of the list to do.
    void LayOutAddedRows() { executeDelayedItemsLayout(); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
};
