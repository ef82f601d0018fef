// SPDX-License-Identifier: MIT
// A search through the window against the same search by orvanta-cli, on one tree, in one run.
//
//   build/WindowBench FOLDER [TEXT] [REPETITIONS]      (TEXT "error", 11 repetitions by default)
//
// The window runs on the offscreen platform (unless QT_QPA_PLATFORM says otherwise) and is
// driven as a user would: the folder and text typed into the boxes, a click on "&Search", then
// the event loop until "Search Done.". Its workers' steps reach it through the event loop, with
// the forced repaints of every progress step. Each repetition times one window search (from the
// click to "Search Done.", the folder scan included) and one `orvanta-cli search` of the same
// folder and text (output to /dev/null), the two taking turns to go first; one untimed run of
// each warms the file cache first. Prints the median of each, their ratio (window / CLI), and
// the median of the ratios of each pair; the same for the processor time each used (user and
// system, all threads; the window's excludes the display server's), which other processes on a
// busy machine disturb less than the wall time; and the peak resident memory of the window's
// process against the bytes of the found files' paths (UTF-8). (The CLI's peak is not among
// them: a child started from this process reports this process's peak as its own; measure it
// with `/usr/bin/time -v` from a shell.)
//
// A tree to try: bench/make-tree.sh /tmp/orvanta-tree (20,000 files, about 100 MB).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TForm1.h"
#include "TListView.h"
#include "TThread.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The window with a way to learn when a search has ended.
class BenchForm : public TForm1 {
public:
    void SetStatusText(const std::u16string& text) override {
        TForm1::SetStatusText(text);
        if (text == u"Search Done." && Loop != nullptr) Loop->quit();
    }
    QEventLoop* Loop = nullptr;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Processor time (user and system) of this process so far, all its threads.
double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// One run's wall and processor time.
struct Times {
    double Wall = 0;
    double Cpu = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One search through the window; returns its times and sets `rows` to the rows it found.
Times WindowSearch(BenchForm& form, const QString& folder, const QString& text, int& rows) {
    form.Clear1Click();
    form.Edit1->setText(folder);
    form.Edit2->setText(text);
    QEventLoop loop;
    form.Loop = &loop;
    const double cpuStart = OwnCpuSeconds();
    const Clock::time_point start = Clock::now();
    form.Button1->click();
    loop.exec();
    const Clock::time_point end = Clock::now();
    const double cpuEnd = OwnCpuSeconds();
    form.Loop = nullptr;
    // Let the worker finish returning before the next run.
    while (RunningThreadCount() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    rows = form.RowCount();
    return {Seconds(end - start), cpuEnd - cpuStart};
}

// One `orvanta-cli search FOLDER TEXT` with its output and its status text to /dev/null; returns
// its times. Exit code 1 (no row) is an answer like 0.
Times CliSearch(const std::string& cli, const std::string& folder, const std::string& text) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{cli, "search", folder, text};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", cli.c_str());
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const Clock::time_point end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s search failed\n", cli.c_str());
        std::exit(1);
    }
    return {Seconds(end - start), Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

// The bytes of the paths in the list, as UTF-8.
long long PathBytes(const TForm1& form) {
    long long bytes = 0;
    for (int row = 0; row < form.ListView1->RowCount(); ++row)
        bytes += ToQString(form.ListView1->Text(row, 1)).toUtf8().size();
    return bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s FOLDER [TEXT] [REPETITIONS]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string text = argc > 2 ? argv[2] : "error";
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;
    const std::string cli = ORVANTA_CLI;

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    BenchForm form;
    form.show();
    QCoreApplication::processEvents();

    rusage atStart{};
    getrusage(RUSAGE_SELF, &atStart);  // the window shown, before any search
    const QString windowFolder = QString::fromStdString(folder);
    const QString windowText = QString::fromStdString(text);
    int rows = 0;
    WindowSearch(form, windowFolder, windowText, rows);  // warm-up
    CliSearch(cli, folder, text);

    std::vector<double> windowTimes;
    std::vector<double> cliTimes;
    std::vector<double> pairRatios;
    std::vector<double> windowCpu;
    std::vector<double> cliCpu;
    std::vector<double> cpuRatios;
    for (int i = 0; i < repetitions; ++i) {
        // Each goes first every other time, so neither gains from the order.
        Times window;
        Times cliRun;
        if (i % 2 == 0) {
            window = WindowSearch(form, windowFolder, windowText, rows);
            cliRun = CliSearch(cli, folder, text);
        } else {
            cliRun = CliSearch(cli, folder, text);
            window = WindowSearch(form, windowFolder, windowText, rows);
        }
        windowTimes.push_back(window.Wall);
        cliTimes.push_back(cliRun.Wall);
        pairRatios.push_back(window.Wall / cliRun.Wall);
        windowCpu.push_back(window.Cpu);
        cliCpu.push_back(cliRun.Cpu);
        cpuRatios.push_back(window.Cpu / cliRun.Cpu);
        std::printf("run %d: window %.3f s (cpu %.3f s), cli %.3f s (cpu %.3f s)\n", i + 1,
                    window.Wall, window.Cpu, cliRun.Wall, cliRun.Cpu);
        std::fflush(stdout);
    }
    const double window = Median(windowTimes);
    const double cliMedian = Median(cliTimes);
    std::printf("search \"%s\" in %s: %d files with matches\n", text.c_str(), folder.c_str(), rows);
    std::printf("window  median %.3f s\n", window);
    std::printf("cli     median %.3f s\n", cliMedian);
    std::printf("ratio   %.2f (window / cli)\n", window / cliMedian);
    // The machine's speed drifts over seconds; a ratio within each pair, run back to back, is
    // less touched by that drift than the ratio of the two medians.
    std::printf("paired  %.2f (median of the ratios of each pair)\n", Median(pairRatios));
    std::printf("cpu     window %.3f s, cli %.3f s (medians); paired %.2f\n", Median(windowCpu),
                Median(cliCpu), Median(cpuRatios));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double paths = static_cast<double>(PathBytes(form));
    std::printf("memory  window peak %.1f MiB (%.1f MiB before the first search), paths %.1f MiB\n",
                usage.ru_maxrss / 1024.0, atStart.ru_maxrss / 1024.0, paths / 1048576);
    return 0;
}
