// SPDX-License-Identifier: MIT
#include "ReplacePreviewDialog.h"

#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <utility>

#include "CodePage.h"
#include "TForm1.h"
#include "UndoJournal.h"

namespace {

// Item data of the change rows.
constexpr int RangesRole = Qt::UserRole + 1;      // QList<QPoint>: marked (start, length)
constexpr int MarkRole = Qt::UserRole + 2;        // QColor of the marks
constexpr int OccurrenceRole = Qt::UserRole + 3;  // a replacement row: its occurrence
constexpr int LineRole = Qt::UserRole + 4;        // a replacement row: its line's index

// How often the progress bar follows a worker: once a frame.
constexpr int ProgressTickMs = 16;

// Paints a change row's text with its marked ranges on a coloured ground; other rows as usual.
class ChangeRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant ranges = index.data(RangesRole);
        if (!ranges.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        room.adjust(style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1, 0, 0, 0);
        painter->save();
        painter->setClipRect(room);
        painter->setFont(item.font);
        const QFontMetrics metrics(item.font);
        const QColor mark = index.data(MarkRole).value<QColor>();
        for (const QPoint& range : ranges.value<QList<QPoint>>()) {
            const int left = metrics.horizontalAdvance(text.left(range.x()));
            const int width = metrics.horizontalAdvance(text.mid(range.x(), range.y()));
            // An empty replacement is still shown where it goes.
            painter->fillRect(
                QRect(room.left() + left, room.top(), std::max(width, 2), room.height()), mark);
        }
        const bool selected = item.state & QStyle::State_Selected;
        painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }
};

// A line's text as one row shows it: tabs as blanks (one for one, so the places stay).
QString RowText(std::u16string_view text) {
    QString shown = ToQString(text);
    shown.replace(u'\t', u' ');
    return shown;
}

// The part of a file's reason after its path: the file list names the file already.
QString Why(const ReplacePreview::File& file) {
    QString reason = QString::fromStdString(file.Reason);
    const QString prefix = QString::fromStdString(PathToBytes(file.Path)) + QStringLiteral(": ");
    if (reason.startsWith(prefix)) reason.remove(0, prefix.size());
    return reason;
}

// The path as the list of undo runs names it: a relative one after the working folder.
std::string AbsolutePath(std::u16string_view path) {
    std::string bytes = PathToBytes(path);
    if (!bytes.empty() && bytes[0] != '/') {
        char* here = getcwd(nullptr, 0);
        if (here != nullptr) bytes = std::string(here) + "/" + bytes;
        std::free(here);
    }
    return bytes;
}

// What occurrence `k` of `line` puts in its place: the new text, or for an expression its
// template with the groups of that match put in.
std::u16string_view Replacement(const ReplacePreview::Line& line, std::size_t k) {
    const ReplacePreview::Range& range = line.NewRanges[k];
    return std::u16string_view(line.NewText).substr(range.At, range.Length);
}

QString Quoted(std::u16string_view text) {
    return QStringLiteral("\u201C") + ToQString(text) + QStringLiteral("\u201D");
}

}  // namespace

// Shared by the dialog and one worker at a time. The worker writes Files (previewing) or
// Results (writing) and the dialog reads them only after the worker's thread has ended; while it
// runs, the two share only the atomics.
struct ReplacePreviewDialog::Work {
    std::atomic<bool> Cancel{false};  // set by the dialog: stop after the file in hand
    std::atomic<int> Done{0};         // files done so far, for the progress bar
    std::vector<ReplacePreview::File> Files;
    // Writing: the occurrences to write in each file (none for a file not checked), and what
    // became of each file: empty when it was not written, else a word for the file list.
    std::vector<std::vector<bool>> Write;
    std::vector<QString> Results;
    int Written = 0;
    int Replaced = 0;
    int ChangedSince = 0;
    int Failed = 0;
};

ReplacePreviewDialog::ReplacePreviewDialog(QWidget* owner, const TStringList& fileList,
                                           const std::u16string& oldText,
                                           const std::u16string& newText, bool replaceAll,
                                           bool caseSensitive, const CodePage& codePage, bool regex)
    : QDialog(owner),
      FileList(fileList),
      OldText(oldText),
      NewText(newText),
      ReplaceAll(replaceAll),
      CaseSensitive(caseSensitive),
      Narrow(codePage),
      Regex(regex),
      // Throws for an expression or template that cannot be used, before anything is built.
      Previewer(std::make_shared<ReplacePreview>(oldText, newText, replaceAll, caseSensitive,
                                                 codePage, regex)),
      Shared(std::make_shared<Work>()) {
    setObjectName("ReplacePreviewDialog");
    setWindowTitle(QStringLiteral("Preview Replace"));
    setWindowModality(Qt::WindowModal);

    Summary = new QLabel(this);
    Summary->setObjectName("PreviewSummary");
    Summary->setWordWrap(true);

    FileView = new QTreeWidget(this);
    FileView->setObjectName("PreviewFiles");
    FileView->setAccessibleName(QStringLiteral("Files"));
    FileView->setRootIsDecorated(false);
    FileView->setColumnCount(2);
    FileView->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Replacements")});
    FileView->header()->setSectionResizeMode(FileColumn, QHeaderView::Stretch);
    FileView->header()->setStretchLastSection(false);

    DiffView = new QListWidget(this);
    DiffView->setObjectName("PreviewChanges");
    DiffView->setAccessibleName(QStringLiteral("Changes of the selected file"));
    DiffView->setItemDelegate(new ChangeRowDelegate(DiffView));
    DiffView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DiffView->setUniformItemSizes(true);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(FileView);
    split->addWidget(DiffView);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);

    Progress = new QProgressBar(this);
    Progress->setObjectName("PreviewProgress");
    Progress->setAccessibleName(QStringLiteral("Progress"));
    Progress->setRange(0, std::max(FileList.Count(), 1));
    Progress->setValue(0);

    auto* buttons = new QDialogButtonBox(this);
    ReplaceButton =
        buttons->addButton(QStringLiteral("Replace C&hecked"), QDialogButtonBox::AcceptRole);
    ReplaceButton->setObjectName("ReplaceCheckedButton");
    ReplaceButton->setEnabled(false);
    CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName("CancelButton");
    connect(ReplaceButton, &QPushButton::clicked, this, [this] { ReplaceChecked(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Summary);
    layout->addWidget(split, 1);
    layout->addWidget(Progress);
    layout->addWidget(buttons);
    resize(720, 520);

    connect(FileView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        ShowFile(item ? FileView->indexOfTopLevelItem(item) : -1);
    });
    connect(DiffView, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const QVariant occurrence = item->data(OccurrenceRole);
        if (!occurrence.isValid() || ShownFile < 0) return;
        std::vector<bool>& chosen = Chosen[static_cast<std::size_t>(ShownFile)];
        const auto k = static_cast<std::size_t>(occurrence.toInt());
        const bool checked = item->checkState() == Qt::Checked;
        if (k >= chosen.size() || chosen[k] == checked) return;
        chosen[k] = checked;
        ShowLineAfter(item->data(LineRole).toInt());
    });

    ProgressTick = new QTimer(this);
    ProgressTick->setInterval(ProgressTickMs);
    connect(ProgressTick, &QTimer::timeout, this, [this] { ShowProgress(); });
    StartPreview();
}

// The workers hold the shared block; one still running sees Cancel and ends on its own.
ReplacePreviewDialog::~ReplacePreviewDialog() { Shared->Cancel = true; }

void ReplacePreviewDialog::reject() {
    Shared->Cancel = true;
    if (Now == Stage::Writing) {
        CancelButton->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void ReplacePreviewDialog::ShowProgress() {
    Progress->setValue(std::min(Shared->Done.load(), Progress->maximum()));
    if (Now == Stage::Previewing)
        Summary->setText(QStringLiteral("Previewing %1 of %2 files...")
                             .arg(Shared->Done.load())
                             .arg(FileList.Count()));
}

void ReplacePreviewDialog::StartPreview() {
    Now = Stage::Previewing;
    ShowProgress();
    // The worker's own copy of the list, and the preview's engine, which it takes over; it fills
    // the shared block.
    QThread* worker = QThread::create(
        [work = Shared, files = FileList, preview = std::exchange(Previewer, nullptr)] {
            for (int i = 0; i < files.Count() && !work->Cancel; ++i) {
                work->Files.push_back(preview->Preview(std::u16string(files[i])));
                ++work->Done;
            }
        });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [this] { PreviewEnded(); });
    ProgressTick->start();
    worker->start();
}

void ReplacePreviewDialog::PreviewEnded() {
    ProgressTick->stop();
    if (Shared->Cancel) return;  // closed meanwhile
    Now = Stage::Ready;
    Progress->setValue(Progress->maximum());
    const std::vector<ReplacePreview::File>& files = Shared->Files;
    Chosen.clear();
    int changing = 0;
    int replacements = 0;
    int unchanged = 0;
    int refused = 0;
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    for (const ReplacePreview::File& file : files) {
        Chosen.emplace_back(static_cast<std::size_t>(file.Replacements), true);
        auto* item = new QTreeWidgetItem(FileView);
        item->setText(FileColumn, ToQString(file.Path));
        item->setToolTip(FileColumn, ToQString(file.Path));
        switch (file.Kind) {
            case ReplacePreview::Finding::Changes:
                ++changing;
                replacements += file.Replacements;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                item->setCheckState(FileColumn, Qt::Checked);
                item->setText(FindingColumn, QString::number(file.Replacements));
                break;
            case ReplacePreview::Finding::NoOccurrence:
            case ReplacePreview::Finding::TextsLost:
                ++unchanged;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setForeground(FileColumn, grey);
                item->setForeground(FindingColumn, grey);
                item->setText(FindingColumn, file.Kind == ReplacePreview::Finding::NoOccurrence
                                                 ? QStringLiteral("no change: no occurrence")
                                                 : QStringLiteral("no change: ") + Why(file));
                break;
            case ReplacePreview::Finding::CannotReplace:
                ++refused;
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setText(FindingColumn, QStringLiteral("cannot replace: ") + Why(file));
                item->setToolTip(FindingColumn, QString::fromStdString(file.Reason));
                break;
        }
    }
    FileView->resizeColumnToContents(FindingColumn);
    Summary->setText(QStringLiteral("Replace %1 with %2: %3 replacements in %4 files; %5 files "
                                    "would not change; %6 cannot be replaced.")
                         .arg(Quoted(OldText), Quoted(NewText))
                         .arg(replacements)
                         .arg(changing)
                         .arg(unchanged)
                         .arg(refused));
    ReplaceButton->setEnabled(changing > 0);
    if (FileView->topLevelItemCount() > 0) FileView->setCurrentItem(FileView->topLevelItem(0));
}

void ReplacePreviewDialog::ShowFile(int file) {
    const QSignalBlocker quiet(DiffView);
    DiffView->clear();
    AfterRows.clear();
    ShownFile = file;
    // While the preview runs its worker fills Files: nothing of it is read here then.
    if (Now == Stage::Previewing || file < 0 ||
        static_cast<std::size_t>(file) >= Shared->Files.size())
        return;
    const ReplacePreview::File& shown = Shared->Files[static_cast<std::size_t>(file)];
    const std::vector<bool>& chosen = Chosen[static_cast<std::size_t>(file)];
    const bool writable = Now == Stage::Ready;
    const QColor removed(255, 190, 190);
    for (std::size_t i = 0; i < shown.Lines.size(); ++i) {
        const ReplacePreview::Line& line = shown.Lines[i];
        const QString ellipsis = line.Excerpt ? QStringLiteral("\u2026") : QString();
        const QString before = QStringLiteral("%1 - ").arg(line.Number, 6) + ellipsis;
        QList<QPoint> marks;
        for (const ReplacePreview::Range& range : line.OldRanges)
            marks << QPoint(static_cast<int>(range.At) + before.size(),
                            static_cast<int>(range.Length));
        auto* old = new QListWidgetItem(before + RowText(line.OldText) + ellipsis, DiffView);
        old->setFlags(Qt::ItemIsEnabled);
        old->setData(RangesRole, QVariant::fromValue(marks));
        old->setData(MarkRole, removed);
        old->setData(
            Qt::AccessibleTextRole,
            QStringLiteral("Line %1, before: %2").arg(line.Number).arg(ToQString(line.OldText)));
        AfterRows.push_back(new QListWidgetItem(DiffView));
        AfterRows.back()->setFlags(Qt::ItemIsEnabled);
        ShowLineAfter(static_cast<int>(i));
        for (std::size_t k = 0; k < line.OldRanges.size(); ++k) {
            const int occurrence = line.FirstOccurrence + static_cast<int>(k);
            const ReplacePreview::Range& range = line.OldRanges[k];
            const QString text =
                QStringLiteral("Line %1, column %2: replace %3 with %4")
                    .arg(line.Number)
                    .arg(line.Excerpt ? QStringLiteral("\u2026") : QString::number(range.At + 1))
                    .arg(Quoted(std::u16string_view(line.OldText).substr(range.At, range.Length)),
                         Quoted(Replacement(line, k)));
            auto* choice = new QListWidgetItem(QStringLiteral("         ") + text, DiffView);
            choice->setFlags(writable ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                                      : Qt::ItemIsUserCheckable);
            choice->setCheckState(chosen[static_cast<std::size_t>(occurrence)] ? Qt::Checked
                                                                               : Qt::Unchecked);
            choice->setData(Qt::AccessibleTextRole, text);
            choice->setData(OccurrenceRole, occurrence);
            choice->setData(LineRole, static_cast<int>(i));
        }
    }
}

void ReplacePreviewDialog::ShowLineAfter(int index) {
    if (ShownFile < 0 || index < 0 || static_cast<std::size_t>(index) >= AfterRows.size()) return;
    const ReplacePreview::File& shown = Shared->Files[static_cast<std::size_t>(ShownFile)];
    const ReplacePreview::Line& line = shown.Lines[static_cast<std::size_t>(index)];
    const std::vector<bool>& chosen = Chosen[static_cast<std::size_t>(ShownFile)];
    // The line as the checked replacements leave it, with what they put in marked.
    std::u16string after;
    QList<QPoint> marks;
    const QString ellipsis = line.Excerpt ? QStringLiteral("\u2026") : QString();
    const QString prefix = QStringLiteral("%1 + ").arg(line.Number, 6) + ellipsis;
    std::size_t rest = 0;
    for (std::size_t k = 0; k < line.OldRanges.size(); ++k) {
        const ReplacePreview::Range& range = line.OldRanges[k];
        after.append(line.OldText, rest, range.At - rest);
        if (chosen[static_cast<std::size_t>(line.FirstOccurrence) + k]) {
            const std::u16string_view replacement = Replacement(line, k);
            marks << QPoint(prefix.size() + static_cast<int>(after.size()),
                            static_cast<int>(replacement.size()));
            after.append(replacement);
        } else {
            after.append(line.OldText, range.At, range.Length);
        }
        rest = range.At + range.Length;
    }
    after.append(line.OldText, rest, std::u16string::npos);
    QListWidgetItem* row = AfterRows[static_cast<std::size_t>(index)];
    const QSignalBlocker quiet(DiffView);
    row->setText(prefix + RowText(after) + ellipsis);
    row->setData(RangesRole, QVariant::fromValue(marks));
    row->setData(MarkRole, QColor(180, 235, 180));
    row->setData(Qt::AccessibleTextRole,
                 QStringLiteral("Line %1, after: %2").arg(line.Number).arg(ToQString(after)));
}

void ReplacePreviewDialog::ReplaceChecked() {
    if (Now != Stage::Ready) return;
    Now = Stage::Writing;
    ReplaceButton->setEnabled(false);
    ShowFile(ShownFile);  // the choices can no longer change
    Work& work = *Shared;
    work.Write.assign(work.Files.size(), {});
    int toWrite = 0;
    for (std::size_t i = 0; i < work.Files.size(); ++i) {
        const QTreeWidgetItem* item = FileView->topLevelItem(static_cast<int>(i));
        if (work.Files[i].Kind != ReplacePreview::Finding::Changes ||
            item->checkState(FileColumn) != Qt::Checked)
            continue;
        if (std::find(Chosen[i].begin(), Chosen[i].end(), true) == Chosen[i].end()) continue;
        work.Write[i] = Chosen[i];
        ++toWrite;
    }
    work.Results.assign(work.Files.size(), QString());
    work.Cancel = false;
    work.Done = 0;
    Progress->setRange(0, std::max(toWrite, 1));
    Progress->setValue(0);
    Summary->setText(QStringLiteral("Replacing in %1 files...").arg(toWrite));
    QThread* worker = QThread::create([work = Shared, oldText = OldText, newText = NewText,
                                       replaceAll = ReplaceAll, caseSensitive = CaseSensitive,
                                       &codePage = Narrow, regex = Regex] {
        ReplacePreview preview(oldText, newText, replaceAll, caseSensitive, codePage, regex);
        std::unique_ptr<UndoJournal> undo;
        for (std::size_t i = 0; i < work->Files.size() && !work->Cancel; ++i) {
            const std::vector<bool>& chosen = work->Write[i];
            if (chosen.empty()) continue;
            const ReplacePreview::File& file = work->Files[i];
            if (!undo)
                undo = std::make_unique<UndoJournal>(preview.OldNarrow(), preview.NewNarrow(),
                                                     AbsolutePath(file.Path));
            try {
                if (preview.Write(file, chosen, undo.get())) {
                    const auto count = std::count(chosen.begin(), chosen.end(), true);
                    work->Results[i] = QStringLiteral("replaced %1").arg(count);
                    ++work->Written;
                    work->Replaced += static_cast<int>(count);
                } else {
                    work->Results[i] = QStringLiteral("no change");
                }
            } catch (const std::exception& e) {
                QString why = QString::fromStdString(e.what());
                const QString prefix =
                    QString::fromStdString(PathToBytes(file.Path)) + QStringLiteral(": ");
                if (why.startsWith(prefix)) why.remove(0, prefix.size());
                if (why == QStringLiteral("changed since the preview")) {
                    ++work->ChangedSince;
                    work->Results[i] = QStringLiteral("left: changed since the preview");
                } else {
                    ++work->Failed;
                    work->Results[i] = QStringLiteral("not replaced: ") + why;
                }
            }
            ++work->Done;
        }
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [this] { WriteEnded(); });
    ProgressTick->start();
    worker->start();
}

void ReplacePreviewDialog::WriteEnded() {
    ProgressTick->stop();
    Now = Stage::Done;
    Progress->setValue(Progress->maximum());
    const Work& work = *Shared;
    for (std::size_t i = 0; i < work.Results.size(); ++i) {
        if (work.Results[i].isEmpty()) continue;
        QTreeWidgetItem* item = FileView->topLevelItem(static_cast<int>(i));
        item->setText(FindingColumn, work.Results[i]);
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
    FileView->resizeColumnToContents(FindingColumn);
    QString text =
        QStringLiteral("Replaced %1 occurrences in %2 files.").arg(work.Replaced).arg(work.Written);
    if (work.ChangedSince > 0)
        text += QStringLiteral(" %1 files changed since the preview were left as they are.")
                    .arg(work.ChangedSince);
    if (work.Failed > 0)
        text += QStringLiteral(" %1 files could not be replaced.").arg(work.Failed);
    if (work.Cancel) text += QStringLiteral(" Cancelled before the end.");
    Summary->setText(text);
    CancelButton->setText(QStringLiteral("Close"));
    CancelButton->setEnabled(true);
}
