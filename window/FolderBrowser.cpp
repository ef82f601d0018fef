// SPDX-License-Identifier: MIT
#include "FolderBrowser.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include "DialogPlacement.h"

namespace {
// Lets the user pick a folder from a tree in a modal dialog. SelectDirectory builds the dialog,
// centres it, runs it and reads the chosen path once it is accepted. The tree's selection is the
// only state: each change of it makes the OK button follow SelectedPath, and the result comes from
// the same method. SelectPath sets that selection from code, so the button reacts as it does to a
// click.
constexpr const char* RootPath = "/";
const QSize StartSize(340, 420);
}  // namespace

FolderBrowserDialog::FolderBrowserDialog(QWidget* owner, const QString& caption)
    : QDialog(owner),
      Model(new QFileSystemModel(this)),
      Tree(new QTreeView(this)),
      OkButton(new QPushButton("OK", this)) {
    setObjectName("FolderBrowser");
    setWindowTitle("Browse for Folder");
    setModal(true);
    setSizeGripEnabled(true);

    auto* label = new QLabel(caption, this);
    label->setWordWrap(true);

    Model->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    Model->setReadOnly(true);
    Model->setRootPath(RootPath);

    // The model's invisible root holds the single item "/".
    Tree->setObjectName("FolderTree");
    Tree->setModel(Model);
    Tree->setHeaderHidden(true);
    // Column 0 holds the name; the model's other columns are details a folder picker does not
    // need.
    for (int column = 1; column < Model->columnCount(); ++column) Tree->hideColumn(column);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setUniformRowHeights(true);
    Tree->expand(Model->index(RootPath));
    label->setBuddy(Tree);

    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    // Nothing is selected yet and selectionChanged fires only on a change, so the button has to
    // start disabled here.
    OkButton->setEnabled(false);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CancelButton");
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(OkButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // This must come after setModel, which gives the tree a new selection model; a connection to
    // an earlier one would miss the changes.
    connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OkButton->setEnabled(!SelectedPath().isEmpty()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Tree, 1);
    layout->addWidget(buttons);

    resize(StartSize);
    Tree->setFocus();
}

bool FolderBrowserDialog::SelectPath(const QString& path) {
    // The model would add a hidden folder to the tree when asked for it by path.
    const QString clean = QDir::cleanPath(path);
    // The loop below also relies on this: it climbs until "/", which a relative path never
    // reaches. "/srv/data" is checked as "/srv/data", then "/srv", and a hidden folder at either
    // level refuses the path.
    if (!QDir::isAbsolutePath(clean)) return false;
    for (QString above = clean; above != RootPath; above = QFileInfo(above).path())
        if (QFileInfo(above).isHidden()) return false;
    const QModelIndex index = Model->index(path);
    if (!index.isValid() || !Model->isDir(index)) return false;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        Tree->expand(above);
    // In single selection mode this also selects the row, which enables OK through
    // selectionChanged.
    Tree->setCurrentIndex(index);
    Tree->scrollTo(index);
    return true;
}

QString FolderBrowserDialog::SelectedPath() const {
    const QModelIndexList selected = Tree->selectionModel()->selectedRows();
    if (selected.isEmpty() || !Model->isDir(selected.first())) return QString();
    return Model->filePath(selected.first());
}

bool SelectDirectory(QWidget* owner, const QString& caption, QString& directory) {
    FolderBrowserDialog dialog(owner != nullptr ? owner->window() : nullptr, caption);

    // Centred on the monitor that shows the owner.
    CentreOnOwnerScreen(&dialog, owner);

    if (dialog.exec() != QDialog::Accepted) return false;
    const QString path = dialog.SelectedPath();
    if (path.isEmpty()) return false;
    // Written only here, so the caller's text is unchanged whenever false is returned.
    directory = path;
    return true;
}
