// SPDX-License-Identifier: MIT
#pragma once
#include <QAbstractListModel>
#include <QString>
#include <vector>

#include "MatchLines.h"

// The rows of a matches window, one per line shown and one "--" row between groups of lines
// (lines that do not follow each other in the file). Holds a copy of the lines.
//
// Roles: Qt::DisplayRole, the line's text as drawn (a tab widened to the next multiple of 8
// columns, other control characters shown as U+FFFD; "--" for a gap row); NumberRole, the line
// number (0 for a gap); KindRole, a Kind; MarksRole, the marks in the drawn text as a
// QList<int> of start and length pairs; Qt::AccessibleTextRole, what a screen reader reads:
// "Line 12: text" for a line that holds the text, "Line 13, context: text" for a context line,
// "Lines skipped" for a gap.
//
// Runs on the window thread.
class MatchesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NumberRole = Qt::UserRole + 1, KindRole, MarksRole };
    enum Kind { MatchRow, ContextRow, GapRow };

    explicit MatchesModel(QObject* parent = nullptr);

    // Replaces the rows by `lines` (MatchLines::Lines, in file order).
    void SetLines(const std::vector<MatchLines::Line>& lines);
    // The largest line number: the number column is as wide as it needs.
    int LargestNumber() const { return Largest; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        int Number = 0;  // 0: a gap row
        Kind RowKind = GapRow;
        QString Text;      // as read
        QString Shown;     // as drawn
        QList<int> Marks;  // in Shown: start, length, ...
    };
    std::vector<Row> Rows;
    int Largest = 0;
};
