// SPDX-License-Identifier: MIT
#include "DisplayCheck.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstring>

namespace {

QString Environment(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// The platforms Qt will try, in order, as QGuiApplication chooses them.
QStringList CandidatePlatforms(const QString& platformOption) {
    QString platforms = QStringLiteral("xcb");
    const QString session = Environment("XDG_SESSION_TYPE");
    if (session == QLatin1String("wayland")) {
        const QString desktop =
            (Environment("XDG_CURRENT_DESKTOP") + u' ' + Environment("XDG_SESSION_DESKTOP"))
                .toLower();
        if (!desktop.contains(QLatin1String("gnome"))) platforms = QStringLiteral("wayland");
    }
    if (const QString chosen = Environment("QT_QPA_PLATFORM"); !chosen.isEmpty())
        platforms = chosen;
    if (!platformOption.isEmpty()) platforms = platformOption;
    return platforms.split(u';', Qt::SkipEmptyParts);
}

// Opens and closes a connection to the X11 display `display` through libxcb, the library
// Qt's X11 plugin connects with (loaded here only for the test, so the program does not link
// it). An empty text when it opens; otherwise why not.
QString X11Problem(const QString& display) {
    if (display.isEmpty()) return QStringLiteral("DISPLAY is not set");
    void* library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return QString();  // Qt's plugin will say what is missing
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
    QString problem;
    if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
        void* connection = connect(display.toLocal8Bit().constData(), nullptr);
        if (hasError(connection) != 0)
            problem = QStringLiteral("cannot open the X11 display \"%1\"").arg(display);
        disconnect(connection);  // also for a connection in error, as libxcb asks
    }
    dlclose(library);
    return problem;
}

// Connects to the Wayland compositor's socket and hangs up. An empty text when it answers.
QString WaylandProblem() {
    QString socketName = Environment("WAYLAND_DISPLAY");
    if (socketName.isEmpty()) socketName = QStringLiteral("wayland-0");
    QString path = socketName;
    if (!path.startsWith(u'/')) {
        const QString runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return QStringLiteral("XDG_RUNTIME_DIR is not set for the Wayland display");
        path = runtime + u'/' + socketName;
    }
    const QByteArray bytes = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<size_t>(bytes.size()) >= sizeof(address.sun_path))
        return QStringLiteral("the Wayland display's path is too long");
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return QStringLiteral("cannot make a socket for the Wayland display");
    const bool reached =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (reached) return QString();
    return QStringLiteral("cannot reach the Wayland display \"%1\"").arg(socketName);
}

}  // namespace

QString UnreachableDisplay(const QString& platformOption, const QString& displayOption) {
    QStringList problems;
    for (const QString& candidate : CandidatePlatforms(platformOption)) {
        // A platform may carry its own arguments after a colon: "xcb:...", "offscreen:...".
        const QString name = candidate.section(u':', 0, 0);
        QString problem;
        if (name == QLatin1String("xcb"))
            problem = X11Problem(displayOption.isEmpty() ? Environment("DISPLAY") : displayOption);
        else if (name.startsWith(QLatin1String("wayland")))
            problem = WaylandProblem();
        if (problem.isEmpty()) return QString();
        problems << problem;
    }
    if (problems.isEmpty()) return QString();
    return QStringLiteral("orvanta: no display to show the window on (") +
           problems.join(QStringLiteral("; ")) + QStringLiteral("); orvanta-cli works without one");
}
