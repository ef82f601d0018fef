// SPDX-License-Identifier: MIT
// The program's command line: the folder argument, --help and --version, Qt's own options, and
// the one-line message instead of Qt's abort when there is no display.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "DisplayCheck.h"
#include "WindowCommandLine.h"

namespace {

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvironmentGuard {
public:
    // A null value removes the variable, while an empty one that is not null sets it to an empty
    // string. Remember has to run first, or the old value would be lost.
    void Set(const char* name, const QString& value) {
        Remember(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    // A null saved value means the variable did not exist before, so it is removed again rather
    // than left behind empty.
    ~EnvironmentGuard() {
        for (const auto& [name, value] : Saved) {
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }

private:
    // Keeps only the first value seen for a name. If the same variable is set twice, the second
    // call would otherwise save the test's own value and restore that.
    void Remember(const char* name) {
        for (const auto& saved : Saved)
            if (saved.first == name) return;
        // The null array marks a variable that was not set, which keeps it apart from one that was
        // set to an empty string.
        Saved.push_back({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    }
    QList<std::pair<QByteArray, QByteArray>> Saved;
};

// A Unix socket that listens at `path`, as a Wayland compositor's does; closed on destruction.
class ListeningSocket {
public:
    explicit ListeningSocket(const QString& path) : Fd(socket(AF_UNIX, SOCK_STREAM, 0)) {
        // Zeroing the structure supplies the NUL that ends the path after the copy, so the path
        // has to be shorter than sun_path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
        bind(Fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        // Listening is enough for a client to connect: the kernel completes the connection from
        // the backlog, so no accept call or second thread is needed.
        listen(Fd, 4);
    }
    ~ListeningSocket() { close(Fd); }

private:
    int Fd;
};

// Whether process `pid` has a handler of its own for `signal` (its SigCgt mask in /proc).
bool CatchesSignal(qint64 pid, int signal) {
    // A process that has gone has no such file, and the answer is then false, so a caller can
    // simply keep polling.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        // The 7 skips "SigCgt:" itself; the rest is a hexadecimal mask.
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        // Signal n is bit n - 1: SIGTERM, 15, is tested with 0x4000 and SIGHUP, 1, with 0x1. The
        // shift is done in 64 bits because the mask covers signals above 32.
        return ok && (mask & (1ull << (signal - 1))) != 0;
    }
    return false;
}

}  // namespace

class WindowCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("platform");
        // The actions travel as int, which Qt Test can print when a comparison fails.
        const int run = int(WindowCommandLine::Action::Run),
                  help = int(WindowCommandLine::Action::Help),
                  version = int(WindowCommandLine::Action::Version),
                  error = int(WindowCommandLine::Action::Error);
        QTest::newRow("nothing") << QStringList{} << run << ""
                                 << "";
        QTest::newRow("absolute folder, as given")
            << QStringList{"/srv/data/"} << run << "/srv/data/"
            << "";
        QTest::newRow("relative folder, made absolute")
            << QStringList{"docs/../src"} << run << "/home/user/src"
            << "";
        QTest::newRow("current folder") << QStringList{"."} << run << "/home/user"
                                        << "";
        // After "--" a leading dash no longer makes an option, so "-odd" is resolved against the
        // current folder like any other name.
        QTest::newRow("folder after --") << QStringList{"--", "-odd"} << run << "/home/user/-odd"
                                         << "";
        QTest::newRow("help") << QStringList{"--help"} << help << ""
                              << "";
        // Help wins over a folder given earlier, and the folder comes back empty.
        QTest::newRow("short help after a folder") << QStringList{"/x", "-h"} << help << ""
                                                   << "";
        QTest::newRow("version") << QStringList{"--version"} << version << ""
                                 << "";
        // "-platform" takes the next argument, "-style=fusion" carries its own value and
        // "-reverse" has none, so only "/x" is left as the folder. Of the three, only the
        // platform's value is handed back.
        QTest::newRow("Qt's options and their values are not folders")
            << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse", "/x"} << run
            << "/x"
            << "offscreen";
        QTest::newRow("Qt's option with two dashes")
            << QStringList{"--platform", "xcb", "/x"} << run << "/x"
            << "xcb";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << error << ""
                                        << "";
        QTest::newRow("Qt's option without its value") << QStringList{"-platform"} << error << ""
                                                       << "";
        QTest::newRow("two folders") << QStringList{"/a", "/b"} << error << ""
                                     << "";
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, folder);
        QFETCH(QString, platform);
        // The base folder is passed in, so the expected absolute paths do not depend on where the
        // test is started.
        const WindowCommandLine line = ParseWindowCommandLine(arguments, "/home/user");
        QCOMPARE(int(line.What), action);
        QCOMPARE(line.Folder, folder);
        QCOMPARE(line.Platform, platform);
        if (line.What == WindowCommandLine::Action::Error) {
            QVERIFY(line.Message.startsWith("orvanta: "));
            QVERIFY(!line.Message.contains(u'\n'));
        }
    }

    void displayCheck_data() {
        QTest::addColumn<QString>("qpaPlatform");  // null: unset
        QTest::addColumn<QString>("platformOption");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("waylandDisplay");  // "listening": a socket that answers
        QTest::addColumn<QString>("problem");         // empty: reachable
        // A null string, which EnvironmentGuard turns into removing the variable. The "" used for
        // the option column means that no platform was given there.
        const QString unset;
        QTest::newRow("offscreen always works") << "offscreen"
                                                << "" << unset << unset << "";
        QTest::newRow("no DISPLAY") << unset << "" << unset << unset << "DISPLAY is not set";
        QTest::newRow("X server that is not there")
            << unset << ""
            << ":97" << unset << "cannot open the X11 display \":97\"";
        // With xcb from the environment and no DISPLAY the check would fail, so an empty result
        // shows that the option was used.
        QTest::newRow("the -platform option wins over the environment")
            << "xcb"
            << "offscreen" << unset << unset << "";
        QTest::newRow("Wayland socket that answers") << "wayland"
                                                     << "" << unset << "listening"
                                                     << "";
        // The platforms in the list are tried from left to right, and the message joins their
        // reasons in that order.
        QTest::newRow("Wayland socket that is not there, then no DISPLAY")
            << "wayland;xcb"
            << "" << unset << "wayland-97"
            << "cannot reach the Wayland display \"wayland-97\"; DISPLAY is not set";
        // One platform that works is enough, and the failure before it is not reported.
        QTest::newRow("Wayland failing, X11 fallback that works") << "wayland;offscreen"
                                                                  << "" << unset << "wayland-97"
                                                                  << "";
    }

    void displayCheck() {
        QFETCH(QString, qpaPlatform);
        QFETCH(QString, platformOption);
        QFETCH(QString, display);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, problem);
        // Locals are destroyed in reverse order: the socket closes first, then the variables are
        // restored, and the folder that held the socket file goes last.
        QTemporaryDir runtime;
        EnvironmentGuard environment;
        environment.Set("QT_QPA_PLATFORM", qpaPlatform);
        environment.Set("DISPLAY", display);
        // Cleared so that the kind of session the test itself runs in cannot influence the choice
        // of platform.
        environment.Set("XDG_SESSION_TYPE", QString());
        // A plain name in WAYLAND_DISPLAY is looked up in this folder. Being new and empty, it
        // guarantees that "wayland-97" does not exist, even on a desktop running Wayland.
        environment.Set("XDG_RUNTIME_DIR", runtime.path());
        std::unique_ptr<ListeningSocket> compositor;
        // The word is only a marker, since the socket's path is not known until the temporary
        // folder exists. The fetched copy is replaced by the real socket name.
        if (waylandDisplay == "listening") {
            compositor = std::make_unique<ListeningSocket>(runtime.filePath("wayland-5"));
            waylandDisplay = "wayland-5";
        }
        environment.Set("WAYLAND_DISPLAY", waylandDisplay);

        const QString message = UnreachableDisplay(platformOption, QString());
        if (problem.isEmpty()) {
            QCOMPARE(message, QString());
        } else {
            QCOMPARE(message, "orvanta: no display to show the window on (" + problem +
                                  "); orvanta-cli works without one");
        }
    }

    // The program itself, with no display at all: --help and --version work, a plain start says
    // why it cannot and ends with 1, a wrong option with 2; never Qt's abort.
    void programWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The version is spelled out here, so this row has to change together with the program's
        // version.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "orvanta 1.3.0\n"
                                 << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << WindowUsageText() << "";
        QTest::newRow("plain start")
            << QStringList{"/tmp"} << 1 << ""
            << "orvanta: no display to show the window on (DISPLAY is not set); orvanta-cli "
               "works without one\n";
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << 2 << ""
            << "orvanta: unknown option '--bogus' (orvanta --help lists what it takes)\n";
    }

    void programWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // Runs as a separate process, because an abort inside Qt would otherwise end the test
        // program too.
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removes the names from the child's copy only; the test's own environment stays as it is.
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(name);
        program.setProcessEnvironment(environment);
        program.start(ORVANTA_PROGRAM, arguments);
        QVERIFY(program.waitForFinished(20000));
        // Checked before the exit code, which means something only after a normal exit. An abort
        // would show up here as CrashExit.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()), out);
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
    }

    // orvanta(1) names every option of --help and the desktop entry by the name it is installed
    // under.
    void manPage() {
        QFile file(ORVANTA_MAN_PAGE);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Manual page source writes a hyphen as "\-", so "\-\-help" has to become "--help" before
        // the options can be searched for.
        const QString man = QString::fromUtf8(file.readAll()).replace(QLatin1String("\\-"), "-");
        for (const char* option : {"-h", "--help", "--version"}) {
            QVERIFY2(WindowUsageText().contains(option), option);
            QVERIFY2(man.contains(QLatin1String(".BR ") + option) ||
                         man.contains(QLatin1String(".B ") + option),
                     option);
        }
        // The three pieces are joined at compile time, so ORVANTA_APP_ID has to be a string
        // literal.
        QVERIFY(man.contains("/usr/share/applications/" ORVANTA_APP_ID ".desktop"));
    }

    // The window on the offscreen platform ends on TERM (as at the end of a desktop session),
    // INT and HUP with 128 + the signal's number, not killed by the signal.
    void programEndsOnSignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("TERM") << SIGTERM;
        QTest::newRow("INT") << SIGINT;
        QTest::newRow("HUP") << SIGHUP;
    }

    void programEndsOnSignal() {
        QFETCH(int, signal);
        // Declared before the process so that it is removed after it: the window's folder exists
        // for as long as the program runs.
        QTemporaryDir folder;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(ORVANTA_PROGRAM, {folder.path()});
        QVERIFY(program.waitForStarted(20000));
        // Having started does not mean that the handler is installed. A signal sent too early
        // would take its default action and kill the process, so the test polls until the kernel
        // reports the signal as caught.
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(program.processId(), signal), 20000);
        QTest::qWait(200);  // well into the event loop
        // Makes sure that the exit seen below is the answer to the signal and not an earlier end
        // of the program.
        QCOMPARE(program.state(), QProcess::Running);
        kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // TERM gives 128 + 15 = 143, INT 130 and HUP 129, the values a shell reports for a process
        // killed by these signals. Only the NormalExit check above tells the two cases apart.
        QCOMPARE(program.exitCode(), 128 + signal);
    }
};

QTEST_MAIN(WindowCommandLineTest)
#include "WindowCommandLineTest.moc"
