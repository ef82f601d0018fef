// SPDX-License-Identifier: MIT
#include "MatchesWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <exception>

#include "Exception.h"
#include "MatchLines.h"
#include "MatchesModel.h"
#include "TForm1.h"
#include "WindowAccessibility.h"

namespace {

// Draws a row of a matches window: the line number right-aligned in a column as wide as the
// largest number, then the text, each mark on a highlight background. A context line and a gap
// row are drawn in the palette's placeholder text colour. A line whose first mark lies beyond
// the row's width is drawn from a little before that mark, with "…" at its start, so every row
// shows an occurrence.
class MatchesDelegate : public QStyledItemDelegate {
public:
    MatchesDelegate(QObject* parent, const MatchesModel& model)
        : QStyledItemDelegate(parent), Model(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const auto kind =
            static_cast<MatchesModel::Kind>(index.data(MatchesModel::KindRole).toInt());
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        QColor text =
            selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
        if (kind != MatchesModel::MatchRow && !selected)
            text = palette.color(QPalette::PlaceholderText);
        const QFontMetrics metrics(option.font);
        const int margin = metrics.horizontalAdvance(u' ');
        const int numberWidth =
            metrics.horizontalAdvance(QString::number(Model.LargestNumber())) + 2 * margin;
        QRect rect = option.rect.adjusted(margin, 0, -margin, 0);

        painter->save();
        painter->setFont(option.font);
        painter->setPen(text);
        const int number = index.data(MatchesModel::NumberRole).toInt();
        if (number > 0)
            painter->drawText(
                QRect(rect.left(), rect.top(), numberWidth - 2 * margin, rect.height()),
                Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
        rect.setLeft(rect.left() + numberWidth);
        painter->setClipRect(rect);

        QString line = index.data(Qt::DisplayRole).toString();
        QList<int> marks = index.data(MatchesModel::MarksRole).value<QList<int>>();
        if (!marks.isEmpty()) {
            // A mark this far in lies beyond any row's width: no need to measure the text.
            const int markEnd = marks[0] + marks[1] > MostShown
                                    ? rect.width() + 1
                                    : metrics.horizontalAdvance(line.left(marks[0] + marks[1]));
            if (markEnd > rect.width()) {
                // Start a few characters before the first mark.
                const int from = std::max(0, marks[0] - 8);
                line = QStringLiteral("…") + line.mid(from);
                for (int k = 0; k < marks.size(); k += 2) marks[k] = marks[k] - from + 1;
            }
        }
        // No row is wider than this many characters: the rest of a long line is not drawn.
        line.truncate(MostShown);
        int x = rect.left();
        const int baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
        int at = 0;
        auto drawPart = [&](int end, bool marked) {
            if (end <= at) return;
            const QString part = line.mid(at, end - at);
            const int width = metrics.horizontalAdvance(part);
            if (marked) {
                painter->fillRect(QRect(x, rect.top() + 1, width, rect.height() - 2), MarkColour);
                painter->setPen(Qt::black);
            }
            painter->drawText(x, baseline, part);
            if (marked) painter->setPen(text);
            x += width;
            at = end;
        };
        for (int k = 0; k + 1 < marks.size() && x < rect.right(); k += 2) {
            drawPart(marks[k], false);
            drawPart(marks[k] + marks[k + 1], true);
        }
        if (x < rect.right()) drawPart(static_cast<int>(line.size()), false);
        painter->restore();
    }

    static constexpr int MostShown = 2048;
    // The background of a mark: amber, with black text, readable in light and dark themes
    // alike and apart from the selection's colour.
    inline static const QColor MarkColour{0xFF, 0xD5, 0x4F};

private:
    const MatchesModel& Model;
};

}  // namespace

MatchesWindow::MatchesWindow(QWidget* parent, const std::u16string& path,
                             const std::string& searchText, const CodePage& codePage,
                             int64_t sizeLimit, int counted, bool regex)
    : QWidget(parent, Qt::Window) {
    // First, so that an expression that is none throws before anything is built.
    MatchLines matches(searchText, codePage, ContextLines, ContextLines, regex);
    InstallWindowAccessibility();
    setObjectName(QStringLiteral("MatchesWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt takes "[*]" in a title for the place of its modified mark and drops it; "[*][*]" is
    // how a title holds one, and a file name may.
    setWindowTitle(ToQString(path).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    resize(720, 420);

    Note = new QLabel(this);
    Note->setObjectName(QStringLiteral("Note"));
    Note->setWordWrap(true);
    Note->setTextFormat(Qt::PlainText);
    Note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Model = new MatchesModel(this);
    Lines = new QListView(this);
    Lines->setObjectName(QStringLiteral("Lines"));
    Lines->setModel(Model);
    Lines->setItemDelegate(new MatchesDelegate(Lines, *Model));
    Lines->setUniformItemSizes(true);
    Lines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Lines->setAccessibleName(tr("Matching lines"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Note);
    layout->addWidget(Lines, 1);

    QString note;
    try {
        matches.Read(path, sizeLimit);
        Model->SetLines(matches.Lines());
        if (counted >= 0 && matches.MatchCount() != counted)
            note = tr("The file no longer holds what the search counted: the search counted %1 "
                      "lines, the file now holds %2.")
                       .arg(counted)
                       .arg(matches.MatchCount());
    } catch (const std::exception& error) {
        note = tr("The file cannot be read now: %1").arg(QString::fromUtf8(error.what()));
    }
    Note->setText(note);
    Note->setVisible(!note.isEmpty());
    Lines->setAccessibleDescription(note);
    // The first line is current (the arrows start there) without being selected.
    if (Model->rowCount() > 0)
        Lines->selectionModel()->setCurrentIndex(Model->index(0), QItemSelectionModel::NoUpdate);
    Lines->setFocus();
}

QString MatchesWindow::NoteText() const { return Note->text(); }

void MatchesWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
