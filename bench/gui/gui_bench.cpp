// Go! in the main window, on the offscreen platform, against brindlecast-cli on
// the same entry of the demo library: one 200 MiB video, so 20,480 progress
// lines. Runs alternate; prints the median wall time of each (the window's
// from the press of Go! until the last line is in the log), their ratio and
// whether the window stays within 5% of the command line. While the window
// runs, a 10 ms timer on its thread measures how late the event loop answers;
// the worst lateness of all runs is printed against its goal of 100 ms, with
// the CPU time the window thread spent on the log and painting.
//
// usage: gui_bench [runs=5]

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "app/app_settings.h"
#include "app/main_window.h"
#include "demo_catalogue.h"
#include "demo_server.h"
#include "demo_library.h"

extern char** environ;

namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.05;
constexpr int kProbeIntervalMs = 10;
constexpr double kLatencyGoalMs = 100;


struct Run {
    double seconds = 0;
    double cpu_seconds = 0;       ///< the window thread's; 0 for the command line
    double worst_latency_ms = 0;  ///< the window's event loop; 0 for the command line
    bool saved = false;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::uintmax_t file_size_or_zero(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

Run run_cli(const brindlecast::demo::DemoServer& servers, const std::string& address, std::uintmax_t expected_size) {
    QTemporaryDir directory;
    const std::string output = directory.path().toStdString();
    std::vector<std::string> arguments = {BRINDLECAST_CLI_PROGRAM,
                                          "--resource-host", servers.resource_host(),
                                          "--preview-host", servers.preview_host(),
                                          "--ca-file", brindlecast::demo::demo_certificate_path(),
                                          "--output-dir", output,
                                          address};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The command line's log goes where a redirected run would send it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    Run run;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        run.seconds = Seconds(Clock::now() - start).count();
    }
    posix_spawn_file_actions_destroy(&actions);
    run.saved = file_size_or_zero(std::filesystem::path(output) / "huge.mp4") == expected_size;
    return run;
}

Run run_window(const brindlecast::demo::DemoServer& servers, const std::string& address, std::uintmax_t expected_size,
               int* log_lines) {
    QTemporaryDir directory;
    brindlecast::AppSettings settings;
    settings.resource_host = servers.resource_host();
    settings.preview_host = servers.preview_host();
    settings.run_directory = directory.path().toStdString();
    settings.ca_file = brindlecast::demo::demo_certificate_path();
    brindlecast::MainWindow window(settings);
    window.show();
    QCoreApplication::processEvents();
    window.findChild<QLineEdit*>(QStringLiteral("url"))->setText(QString::fromStdString(address));
    auto* go = window.findChild<QPushButton*>(QStringLiteral("按钮1"));

    // How late the event loop answers a timer, through the whole run.
    QElapsedTimer probe_clock;
    qint64 last_tick = -1;
    qint64 worst_gap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probe_clock.elapsed();
        if (last_tick >= 0) worst_gap = std::max(worst_gap, now - last_tick);
        last_tick = now;
    });
    QEventLoop loop;
    QObject::connect(&window, &brindlecast::MainWindow::retrieval_finished, &loop, &QEventLoop::quit);

    const double cpu_start = thread_cpu_seconds();
    const auto start = Clock::now();
    probe_clock.start();
    probe.start(kProbeIntervalMs);
    go->click();
    loop.exec();
    Run run;
    run.seconds = Seconds(Clock::now() - start).count();
    run.cpu_seconds = thread_cpu_seconds() - cpu_start;
    probe.stop();
    run.worst_latency_ms = static_cast<double>(std::max<qint64>(0, worst_gap - kProbeIntervalMs));
    run.saved = file_size_or_zero(std::filesystem::path(directory.path().toStdString()) /
                                  "huge.mp4") == expected_size;
    *log_lines = window.findChild<QPlainTextEdit*>(QStringLiteral("Log"))->blockCount() - 1;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // The demo library on two loopback servers of this process.
    brindlecast::demo::DemoServer servers(brindlecast::demo::demo_catalogue());
    if (!servers.start()) {
        std::fprintf(stderr, "demo library: %s\n", servers.error().c_str());
        return 1;
    }
    const std::string address = "http://" + servers.resource_host() + "/cases?id=" +
                                brindlecast::demo::kCaseHugeVideo;
    const auto catalogue = brindlecast::demo::demo_catalogue();
    const std::uintmax_t video_size = catalogue.videos.at("huge").video.size();

    std::vector<double> cli_times;
    std::vector<double> window_times;
    std::vector<double> window_cpu;
    double worst_latency_ms = 0;
    int log_lines = 0;
    bool all_saved = true;
    for (int i = 0; i < runs; ++i) {
        const Run cli = run_cli(servers, address, video_size);
        const Run window = run_window(servers, address, video_size, &log_lines);
        all_saved = all_saved && cli.saved && window.saved;
        std::printf("run %d: cli %.3f s, window %.3f s (window thread cpu %.3f s, "
                    "worst event-loop latency %.0f ms)\n",
                    i + 1, cli.seconds, window.seconds, window.cpu_seconds, window.worst_latency_ms);
        cli_times.push_back(cli.seconds);
        window_times.push_back(window.seconds);
        window_cpu.push_back(window.cpu_seconds);
        worst_latency_ms = std::max(worst_latency_ms, window.worst_latency_ms);
    }

    const double cli = median(cli_times);
    const double window = median(window_times);
    const double mib = static_cast<double>(video_size) / (1024.0 * 1024.0);
    std::printf("entry: one video of %.0f MiB, %d log lines in the window\n", mib, log_lines);
    std::printf("brindlecast-cli (peer): %.3f s (%.1f MiB/s), median of %d\n", cli, mib / cli, runs);
    std::printf("window Go! (offscreen): %.3f s (%.1f MiB/s), median of %d\n", window, mib / window,
                runs);
    std::printf("ratio window/cli: %.3f (goal at most %.2f): %s\n", window / cli, kGoal,
                window / cli <= kGoal ? "met" : "missed");
    std::printf("best of %d: cli %.3f s, window %.3f s, ratio %.3f\n", runs, best(cli_times),
                best(window_times), best(window_times) / best(cli_times));
    std::printf("worst event-loop latency during the window's runs: %.0f ms (goal under %.0f ms): %s\n",
                worst_latency_ms, kLatencyGoalMs, worst_latency_ms < kLatencyGoalMs ? "met" : "missed");
    std::printf("window thread cpu (log and painting): %.3f s, median\n", median(window_cpu));
    if (!all_saved) {
        std::printf("warning: a run did not save the whole video\n");
        return 1;
    }
    return 0;
}
