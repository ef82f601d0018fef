// SPDX-License-Identifier: MIT
#pragma once
#include <QDialog>
#include <QString>

class QFileSystemModel;
class QPushButton;
class QTreeView;

// The folder browser: `caption` above a tree of the file system's folders, rooted at "/", with
// hidden (dot) folders left out as Linux file browsers do. No folder is selected when it opens;
// only a folder can be confirmed, and nothing else: no box for typing a path, no button that
// makes a folder. Modal, resizable, centred on the monitor that shows `owner`.
// Returns true and the chosen folder's full absolute path ("/" for the root, no trailing "/"
// otherwise); false when the user cancels, presses Escape or closes the box. Runs on the window
// thread.
bool SelectDirectory(QWidget* owner, const QString& caption, QString& directory);

// The dialog SelectDirectory shows; public so that tests can drive it.
class FolderBrowserDialog : public QDialog {
    Q_OBJECT
public:
    FolderBrowserDialog(QWidget* owner, const QString& caption);

    // Selects the folder at the absolute `path` in the tree, as a click on it would, opening the
    // folders above it; false when there is no such folder in the tree.
    bool SelectPath(const QString& path);

    // The selected folder's absolute path; empty when none is selected.
    QString SelectedPath() const;

private:
    QFileSystemModel* Model;
    QTreeView* Tree;
    QPushButton* OkButton;
};
