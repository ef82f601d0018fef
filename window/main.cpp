// SPDX-License-Identifier: MIT
// The program: one window, the event loop, and a clean end even while a worker still runs.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ApplicationIcon.h"
#include "DisplayCheck.h"
#include "EndSignals.h"
#include "ErrorBox.h"
#include "TForm1.h"
#include "TThread.h"
#include "Version.h"
#include "WindowCommandLine.h"

int main(int argc, char* argv[]) {
    // Before any thread: TERM (the end of a desktop session), INT and HUP let the file in hand
    // finish and end the program with 128 + the signal's number.
    EndSignals::Install();
    // The command line is read before Qt's application object exists: --help and --version
    // need no display, and without one Qt would end the process with an abort.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const WindowCommandLine commandLine = ParseWindowCommandLine(arguments, QDir::currentPath());
    switch (commandLine.What) {
        case WindowCommandLine::Action::Help:
            std::fputs(WindowUsageText().toLocal8Bit().constData(), stdout);
            return 0;
        case WindowCommandLine::Action::Version:
            std::fputs(WindowVersionText().toLocal8Bit().constData(), stdout);
            return 0;
        case WindowCommandLine::Action::Error:
            std::fprintf(stderr, "%s\n", commandLine.Message.toLocal8Bit().constData());
            return 2;
        case WindowCommandLine::Action::Run:
            break;
    }
    if (const QString problem = UnreachableDisplay(commandLine.Platform, commandLine.Display);
        !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 1;
    }

    QApplication application(argc, argv);
    // The window titles carry their own versions; the application title names the error boxes
    // (ErrorBox.h). Qt's display name is left unset, since Qt would append it to every title.
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QString::fromLatin1(OrvantaFileVersion));
    QApplication::setWindowIcon(ApplicationIcon());
    // Wayland matches the window to its desktop entry (and so to its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(ORVANTA_APP_ID));

    TForm1* form = nullptr;
    try {
        form = new TForm1;  // Form1 refers to it from the start of its constructor
        if (!commandLine.Folder.isEmpty()) form->Edit1->setText(commandLine.Folder);
        form->show();
    } catch (...) {
        delete form;
        Form1 = nullptr;
        ShowException(nullptr, std::current_exception());
        return 0;
    }

    QApplication::exec();

    // A worker still at work is neither stopped nor waited for: it holds the window and would
    // outlive it. The process ends here, once the file a replace has in hand is written back
    // (or left as it was), so none is left half-written and no temporary name stays behind.
    if (RunningThreadCount() > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        EndSignals::Exit(0);
    }
    delete Form1;
    return 0;
}
