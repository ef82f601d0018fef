// The program: one window, the event loop, and a clean end even while a worker still runs.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ApplicationIcon.h"
#include "ErrorBox.h"
#include "TForm1.h"
#include "TThread.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The window titles carry their own versions; the application title names the error boxes
    // (ErrorBox.h). Qt's display name is left unset, since Qt would append it to every title.
    QApplication::setApplicationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTA_VERSION));
    QApplication::setWindowIcon(ApplicationIcon());

    TForm1* form = nullptr;
    try {
        form = new TForm1;  // Form1 refers to it from the start of its constructor
        form->show();
    } catch (...) {
        delete form;
        Form1 = nullptr;
        ShowException(nullptr, std::current_exception());
        return 0;
    }

    QApplication::exec();

    // A worker still at work is neither stopped nor waited for: it holds the window and would
    // outlive it. The process ends here at once; a file being written back is replaced
    // atomically, so none is left half-written.
    if (RunningThreadCount() > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    delete Form1;
    return 0;
}
