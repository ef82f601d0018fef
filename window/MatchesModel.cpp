// SPDX-License-Identifier: MIT
#include "MatchesModel.h"

#include <algorithm>

#include "TForm1.h"

namespace {

// Turns matched lines into rows that a list view can draw. SetLines does all the work at once: it
// puts a gap row between groups, has Drawn widen the tabs, and moves the marks to their drawn
// places. After that data only reads the stored rows, so painting repeats none of this.
constexpr int TabWidth = 8;

// `text` as drawn, and for each unit of it (and its end) the place where it is drawn, so marks
// move with the widened tabs.
QString Drawn(const QString& text, std::vector<int>& places) {
    QString shown;
    // The extra place is for the end of the text, which a mark reaching the last character looks
    // up.
    places.assign(static_cast<std::size_t>(text.size()) + 1, 0);
    for (qsizetype k = 0; k < text.size(); ++k) {
        places[static_cast<std::size_t>(k)] = static_cast<int>(shown.size());
        const QChar c = text[k];
        if (c == u'\t') {
            // Fills up to the next multiple of 8: in "ab", tab, "c" the tab becomes 6 spaces and
            // "c" is drawn at 8, giving places 0, 1, 2, 8 and end 9.
            shown += QString(TabWidth - shown.size() % TabWidth, u' ');
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            shown += QChar(0xFFFD);
        } else {
            shown += c;
        }
    }
    places.back() = static_cast<int>(shown.size());
    return shown;
}

}  // namespace

MatchesModel::MatchesModel(QObject* parent) : QAbstractListModel(parent) {}

void MatchesModel::SetLines(const std::vector<MatchLines::Line>& lines) {
    beginResetModel();
    Rows.clear();
    Largest = 0;
    std::vector<int> places;
    for (const MatchLines::Line& line : lines) {
        // The first group gets no gap above it.
        if (line.StartsGroup && !Rows.empty()) {
            Row gap;
            gap.Shown = QStringLiteral("--");
            Rows.push_back(gap);
        }
        Row row;
        row.Number = line.Number;
        row.RowKind = line.Matches() ? MatchRow : ContextRow;
        row.Text = ToQString(line.Text);
        row.Shown = Drawn(row.Text, places);
        for (const MatchLines::Range& mark : line.Marks) {
            // Marks are stored flat as start, length pairs in drawn units. A mark on the tab in
            // the example above becomes 2, 6. The lookups are unchecked, so a mark must lie within
            // the line's text.
            const int start = places[mark.Start];
            row.Marks << start << places[mark.Start + mark.Length] - start;
        }
        Largest = std::max(Largest, line.Number);
        Rows.push_back(std::move(row));
    }
    endResetModel();
}

int MatchesModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

QVariant MatchesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(Rows.size())) return {};
    const Row& row = Rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.Shown;
        case NumberRole:
            return row.Number;
        case KindRole:
            return row.RowKind;
        case MarksRole:
            return QVariant::fromValue(row.Marks);
        case Qt::AccessibleTextRole:
            if (row.RowKind == GapRow) return tr("Lines skipped");
            // Screen readers get the text before tabs were widened. Passing both values to one arg
            // call keeps a "%1" inside the line from being replaced.
            return (row.RowKind == MatchRow ? tr("Line %1: %2") : tr("Line %1, context: %2"))
                .arg(QString::number(row.Number), row.Text);
        default:
            return {};
    }
}

Qt::ItemFlags MatchesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
