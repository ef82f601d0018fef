// SPDX-License-Identifier: MIT
#include "ResultListModel.h"

#include <QModelIndexList>
#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// Beyond this many separate runs of rows to remove, the views are told to start afresh rather
// than of each run: each removal costs a view time in proportion to all its rows.
constexpr std::size_t MostRemovalRuns = 32;

// Clamps instead of letting the cast wrap: a length of 4294967296 would otherwise become 0, while
// here it becomes 4294967295.
uint32_t CutLength(std::size_t length) {
    return static_cast<uint32_t>(
        std::min<std::size_t>(length, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultListModel::SetColumns(const QStringList& captions) {
    beginResetModel();
    Captions = captions;
    endResetModel();
}

// The text starts after the lengths of the columns before it: with lengths 2, 10 and 1, column 2
// starts at 12. Neither index is checked, so both must be in range; rows not yet announced may be
// read too.
std::u16string_view ResultListModel::Text(int row, int column) const {
    const Row& r = Rows[static_cast<std::size_t>(row)];
    std::size_t start = 0;
    for (int c = 0; c < column; ++c) start += r.Lengths[c];
    return {r.Texts.get() + start, r.Lengths[column]};
}

void ResultListModel::AppendRow(std::u16string_view number, std::u16string_view path,
                                std::u16string_view count, uint32_t tag) {
    Row row;
    row.Tag = tag;
    row.Lengths[0] = CutLength(number.size());
    row.Lengths[1] = CutLength(path.size());
    row.Lengths[2] = CutLength(count.size());
    // Widening the first length makes the whole sum std::size_t, so three long texts cannot wrap
    // it at 32 bits. The block starts uninitialised because the three copies below fill it
    // exactly; there is no terminator.
    row.Texts = std::make_unique_for_overwrite<char16_t[]>(std::size_t(row.Lengths[0]) +
                                                           row.Lengths[1] + row.Lengths[2]);
    char16_t* end = std::copy_n(number.data(), row.Lengths[0], row.Texts.get());
    end = std::copy_n(path.data(), row.Lengths[1], end);
    std::copy_n(count.data(), row.Lengths[2], end);
    Rows.push_back(std::move(row));
}

void ResultListModel::ShowAddedRows() {
    // An insertion must name at least one row. With 5 rows shown of 8, the call below announces
    // rows 5 to 7.
    if (!HasAddedRows()) return;
    beginInsertRows(QModelIndex(), static_cast<int>(Shown), RowCount() - 1);
    // rowCount answers from Shown, so it has to grow between the begin and end calls, when views
    // expect the new count.
    Shown = Rows.size();
    endInsertRows();
}

void ResultListModel::Clear() {
    beginResetModel();
    std::vector<Row>().swap(Rows);  // gives the memory back, not only the rows
    Shown = 0;
    endResetModel();
}

void ResultListModel::Sort(const std::function<bool(int row1, int row2)>& less) {
    ShowAddedRows();
    if (Rows.size() < 2) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // order[i]: the old index of the row that goes to i.
    std::vector<int> order(Rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);

    std::vector<Row> sorted;
    sorted.reserve(Rows.size());
    // The inverse of order: if order is {2, 0, 1}, newIndex is {1, 2, 0}, so a selection on old
    // row 2 moves to row 0.
    std::vector<int> newIndex(Rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The move leaves the old row without its texts, so less must not run again from here on.
        sorted.push_back(std::move(Rows[static_cast<std::size_t>(order[i])]));
        newIndex[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    }
    Rows.swap(sorted);

    // Read only after layoutAboutToBeChanged, since receivers of that signal may create persistent
    // indexes of their own to be carried over.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to.append(index.isValid()
                      ? this->index(newIndex[static_cast<std::size_t>(index.row())], index.column())
                      : index);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows {3, 4, 5, 9} become the runs 3 to 5 and 9 to 9. Both ways of removing rely on the ascending
// order.
void ResultListModel::RemoveRows(const std::vector<int>& rows) {
    ShowAddedRows();
    if (rows.empty()) return;
    // Runs of consecutive rows, first and last row of each.
    std::vector<std::pair<int, int>> runs;
    for (int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    if (runs.size() <= MostRemovalRuns) {
        // Last run first, so the indexes of the runs still to go stay as they are.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            beginRemoveRows(QModelIndex(), run->first, run->second);
            Rows.erase(Rows.begin() + run->first, Rows.begin() + run->second + 1);
            Shown = Rows.size();
            endRemoveRows();
        }
        return;
    }
    beginResetModel();
    // Closes the gaps in one pass, moving each kept row at most once. Removing 1 and 3 from five
    // rows moves row 2 to 1 and row 4 to 2, leaving kept at 3.
    std::size_t kept = 0;
    std::size_t next = 0;  // index into rows of the next row to remove
    for (std::size_t row = 0; row < Rows.size(); ++row) {
        if (next < rows.size() && static_cast<std::size_t>(rows[next]) == row) {
            ++next;
            continue;
        }
        if (kept != row) Rows[kept] = std::move(Rows[row]);
        ++kept;
    }
    Rows.resize(kept);
    Shown = Rows.size();
    endResetModel();
}

// Counts announced rows only, unlike RowCount. A valid parent is a cell, and cells in a table have
// no children.
int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Shown);
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const std::u16string_view text = Text(index.row(), index.column());
    // Copies the characters, so the returned value outlives the row's block.
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Tested against the captions rather than Columns, so before SetColumns there is simply no
    // caption.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= Captions.size())
        return {};
    return Captions[section];
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}
