// SPDX-License-Identifier: MIT
#include "WindowCommandLine.h"

#include <QDir>
#include <initializer_list>

#include "Version.h"

namespace {

// Qt's options that take the next argument as their value (QGuiApplication, QApplication and
// the X11 platform plugin). Qt accepts each with one dash or two.
bool QtOptionWithValue(const QString& name) {
    for (const char* option : {"platform",
                               "platformpluginpath",
                               "platformtheme",
                               "plugin",
                               "qwindowgeometry",
                               "qwindowicon",
                               "qwindowtitle",
                               "session",
                               "style",
                               "stylesheet",
                               "display",
                               "geometry",
                               "title",
                               "icon",
                               "name",
                               "visual",
                               "ncols",
                               "cmap",
                               "im",
                               "inputstyle"}) {
        // The whole name must match, case included, so "style" and "stylesheet" stay apart. The
        // caller has already taken off the dashes and any "=value".
        if (name == QLatin1String(option)) return true;
    }
    return false;
}

// Qt's options that stand alone.
bool QtFlag(const QString& name) {
    for (const char* option :
         {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"}) {
        if (name == QLatin1String(option)) return true;
    }
    return false;
}

WindowCommandLine Failure(const QString& message) {
    WindowCommandLine line;
    line.What = WindowCommandLine::Action::Error;
    line.Message = QStringLiteral("orvanta: ") + message +
                   QStringLiteral(" (orvanta --help lists what it takes)");
    return line;
}

}  // namespace

// One pass from left to right, in which the first help, version or error ends the parse: "--help
// --bogus" gives Help, "--bogus --help" gives Error. Folders are counted only after the loop, so
// "a b --help" still gives Help.
WindowCommandLine ParseWindowCommandLine(const QStringList& arguments,
                                         const QString& currentFolder) {
    WindowCommandLine line;
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as a folder name, and so does everything after "--": "-- -old" gives
        // the folder "-old".
        if (optionsEnded || !argument.startsWith(u'-') || argument == QLatin1String("-")) {
            positional << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            line.What = WindowCommandLine::Action::Help;
            return line;
        }
        if (argument == QLatin1String("--version")) {
            line.What = WindowCommandLine::Action::Version;
            return line;
        }
        // Qt's options: "-name value", "--name value" or "-name=value".
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        QString value;
        // Kept apart from the value because "-platform=" has a value, though an empty one, and
        // must not take the next argument as well.
        bool hasValue = false;
        // Only the first "=" splits: "-stylesheet=a=b" gives the name "stylesheet" and the value
        // "a=b".
        if (const qsizetype equals = name.indexOf(u'='); equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
            hasValue = true;
        }
        if (QtOptionWithValue(name)) {
            if (!hasValue) {
                if (i + 1 >= arguments.size())
                    return Failure(QStringLiteral("option '%1' needs a value").arg(argument));
                // Steps over the value, which would otherwise be parsed as an argument of its own:
                // in "-platform xcb /data" only "/data" is a folder. The value is taken whatever
                // it looks like, so "-title --help" shows no help.
                value = arguments[++i];
            }
            // Only these two values are kept, and the last one wins when an option is repeated.
            // The other options are just read past here, as Qt gets them from argv itself.
            if (name == QLatin1String("platform")) line.Platform = value;
            if (name == QLatin1String("display")) line.Display = value;
            continue;
        }
        // These never take the next argument. The debugger option is matched by its start alone,
        // and a value after "=" is dropped.
        if (QtFlag(name) || name.startsWith(QLatin1String("qmljsdebugger"))) continue;
        return Failure(QStringLiteral("unknown option '%1'").arg(argument));
    }
    if (positional.size() > 1)
        return Failure(QStringLiteral("one folder at most, not %1").arg(positional.size()));
    if (!positional.isEmpty()) {
        const QString& folder = positional.front();
        // An absolute folder stays exactly as typed, ".." included. A relative one is joined and
        // cleaned: "../x" from "/home/u/docs" becomes "/home/u/x". Whether the folder exists is
        // not looked at here.
        line.Folder = QDir::isAbsolutePath(folder)
                          ? folder
                          : QDir::cleanPath(QDir(currentFolder).absoluteFilePath(folder));
    }
    return line;
}

QString WindowUsageText() {
    return QStringLiteral(
        "Usage: orvanta [OPTION] [FOLDER]\n"
        "Finds a text in the files of a folder tree and replaces text in the files it found.\n"
        "FOLDER, when given, fills the folder box at start.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Qt's own options are taken as well (-platform, -display, -style, ...).\n"
        "For scripts and terminals without a display: orvanta-cli --help\n");
}

QString WindowVersionText() {
    // The line break belongs to the text because main prints it with fputs, which adds none.
    return QStringLiteral("orvanta ") + QString::fromLatin1(OrvantaVersion) + u'\n';
}
