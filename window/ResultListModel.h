// SPDX-License-Identifier: MIT
#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// The rows of the result list, three texts a row: the number, the path and the count, in that
// column order. A row keeps its three texts one after the other in one block of memory of its
// own, so a row costs one allocation and a few bytes besides its texts.
//
// A row appended is stored at once (RowCount and Text see it), but views learn of it only when
// ShowAddedRows announces all rows appended since the last announcement in one insertion: a
// search appends thousands of rows a second, and a view that lays itself out after each
// insertion would spend its time doing that. Every other change announces the added rows first.
//
// Runs on the window thread.
class ResultListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultListModel(QObject* parent = nullptr);

    // The captions of the three columns.
    void SetColumns(const QStringList& captions);

    // All rows, those not yet shown included.
    int RowCount() const { return static_cast<int>(Rows.size()); }
    // The text of a row's cell; valid until the row is removed or the rows are reordered.
    std::u16string_view Text(int row, int column) const;

    // Stores a row after the last one. Texts longer than 4 GiB are cut there. `tag` is kept with
    // the row, unseen, through sorts and removals (the window notes there which search added
    // it).
    void AppendRow(std::u16string_view number, std::u16string_view path, std::u16string_view count,
                   uint32_t tag = 0);
    // The tag the row was appended with.
    uint32_t Tag(int row) const { return Rows[static_cast<std::size_t>(row)].Tag; }
    // True when rows were appended since the last announcement.
    bool HasAddedRows() const { return Shown < Rows.size(); }
    // Announces the rows appended since the last announcement to the views, in one insertion.
    void ShowAddedRows();

    // Removes every row.
    void Clear();
    // Puts the rows in the order `less` gives them, keeping the order of rows it finds equal.
    // `less` is given the indexes the two rows had before the sort; the rows stay where they
    // are until it has ordered all of them. Selections and other persistent indexes move with
    // their rows.
    void Sort(const std::function<bool(int row1, int row2)>& less);
    // Removes the rows at the given indexes (in ascending order, no repeats). Persistent
    // indexes of the other rows move with them.
    void RemoveRows(const std::vector<int>& rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static constexpr int Columns = 3;
    struct Row {
        std::unique_ptr<char16_t[]> Texts;  // the three texts back to back
        uint32_t Lengths[Columns] = {};
        uint32_t Tag = 0;
    };

    std::vector<Row> Rows;
    std::size_t Shown = 0;  // rows the views know of: the first Shown of Rows
    QStringList Captions;
};
