// SPDX-License-Identifier: MIT
#pragma once
#include <QString>
#include <QStringList>

// What the program's command line asks for: `orvanta [FOLDER]`, `--help`, `--version`, and
// Qt's own options (-platform, -display, -style, ...), which Qt takes when the application
// object is made. Read before that, so that --help and --version need no display.
struct WindowCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action What = Action::Run;
    // The folder for the folder box at start: as given when absolute, made absolute against the
    // current folder otherwise; empty when none was given.
    QString Folder;
    // The values of Qt's -platform and -display options, for the display check; empty when
    // not given.
    QString Platform;
    QString Display;
    // For Action::Error: one line for standard error.
    QString Message;
};

// Parses the arguments after the program's name. `currentFolder` makes a relative FOLDER
// absolute.
WindowCommandLine ParseWindowCommandLine(const QStringList& arguments,
                                         const QString& currentFolder);

// The text of `orvanta --help`, ending in a line break.
QString WindowUsageText();

// The text of `orvanta --version`, ending in a line break: "orvanta 1.3.0".
QString WindowVersionText();
