// Measures how well the desktop window keeps answering while a large download runs at full speed
// in its event loop. The real main window (offscreen unless a platform is chosen) gets one entry
// per URL and its Begin Transfer button is clicked; meanwhile a 10 ms timer notes how late each
// of its ticks comes. A late tick is as late as the answer to a click or a repaint would be.
//
//   brisklet-responsiveness [--runs N] [--idle-ms MS] [--replace] [--parallel P] URL...
//
// Every URL is fetched N times (default 3), the URLs alternating, each into an empty destination
// directory; the file is checked and deleted after each run. With --parallel P the URLs are one
// batch instead, run with P simultaneous transfers, N times. With --replace a file of 1 MiB waits
// under the same name instead, and the window's question about it is answered with Replace.
// Before the downloads the same timer runs for MS milliseconds (default 1000) with nothing to do,
// which shows how late ticks come on this machine anyway. Prints one row per run and a summary
// per URL; exits with 1 when a download fails.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "gui/Application.h"
#include "gui/MainWindow.h"
#include "gui/StatusWindow.h"
#include "settings/Globals.h"
#include "statuslog/Status.h"

namespace {

constexpr int TickMs = 10;
// A download that takes longer than this is aborted and counts as failed.
constexpr qint64 RunLimitMs = 600000;

// One tick of the timer: when it came and how late, both in ms.
struct TTick
{
    double At = 0;
    double Late = 0;
};

struct TLateness
{
    double Worst = 0;   // ms
    double WorstAt = 0; // ms after the timer started
    double P99 = 0;     // ms
    size_t Ticks = 0;
};

struct TRun
{
    std::string Url;
    bool Ok = false;
    std::string Status;
    qint64 Bytes = 0;
    double Seconds = 0;
    TLateness Late;
};

TLateness Summarize(const std::vector<TTick> &ticks)
{
    TLateness result;
    result.Ticks = ticks.size();
    if (ticks.empty())
        return result;
    std::vector<double> late;
    for (const TTick &tick : ticks) {
        late.push_back(tick.Late);
        if (tick.Late >= result.Worst) {
            result.Worst = tick.Late;
            result.WorstAt = tick.At;
        }
    }
    std::sort(late.begin(), late.end());
    const auto rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(late.size())));
    result.P99 = late[std::max<size_t>(rank, 1) - 1];
    return result;
}

// Runs the event loop with a precise 10 ms timer until done() holds, calling step() on every tick.
// Returns how late each tick came against the timer's own schedule: each tick is due an interval
// after the previous one was due, or, once a tick came so late that this is past, an interval
// after that tick (the way Qt reschedules a precise timer).
std::vector<TTick> TickUntil(const std::function<bool()> &done, const std::function<void()> &step)
{
    std::vector<TTick> ticks;
    ticks.reserve(1 << 16);
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(TickMs);
    QElapsedTimer clock;
    constexpr qint64 interval = qint64{TickMs} * 1000000;
    qint64 due = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        ticks.push_back(
            {static_cast<double>(now) / 1e6, static_cast<double>(std::max<qint64>(0, now - due)) / 1e6});
        due += interval;
        if (due < now)
            due = now + interval;
        if (done()) {
            loop.quit();
            return;
        }
        step();
    });
    clock.start();
    due = interval;
    timer.start();
    loop.exec();
    return ticks;
}

// Clicks Replace in the window's question about an existing file, once it is open.
void AnswerReplace()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        return;
    if (auto *button = modal->findChild<QAbstractButton *>(QStringLiteral("btnReplace")))
        button->click();
}

// Fetches the URLs as one batch (one URL unless several transfers run at once).
TRun Download(TfrmMain &window, const std::vector<std::string> &urls, bool replace)
{
    TRun run;
    run.Url = urls.front();
    TDownloadManager &manager = window.Manager;
    manager.pmnuDeleteAllClick();
    for (const std::string &url : urls)
        manager.AddEntry(url);
    if (manager.URLList().size() != urls.size()) {
        run.Status = "not accepted as a URL";
        return run;
    }
    std::vector<QString> paths;
    for (const std::string &url : urls)
        paths.push_back(QString::fromStdString(DestinationDirectory + url.substr(url.find_last_of('/') + 1)));
    const QString &path = paths.front();
    if (replace) {
        QFile old(path);
        if (!old.open(QIODevice::WriteOnly) || old.write(QByteArray(1 << 20, 'x')) != (1 << 20)) {
            run.Status = "cannot write " + path.toStdString();
            return run;
        }
    }
    QElapsedTimer took;
    bool requested = false;
    bool clicked = false;
    bool aborted = false;
    // The question about an existing file comes before the batch counts as running.
    const auto ended = [&] {
        return clicked && !manager.BatchRunning() && QApplication::activeModalWidget() == nullptr;
    };
    const auto step = [&] {
        if (!requested) {
            // Clicked from the event loop, as a user would: the click's own work counts too. Not
            // from within this tick: Qt holds a timer back while its own handler runs, and the
            // question about an existing file runs a nested event loop.
            requested = true;
            QMetaObject::invokeMethod(
                &window,
                [&] {
                    clicked = true;
                    took.start();
                    window.btnBeginTransfer->click();
                },
                Qt::QueuedConnection);
        } else if (clicked && !aborted && took.elapsed() > RunLimitMs) {
            aborted = true;
            window.btnAbortAllTransfers->click();
        } else if (replace) {
            AnswerReplace();
        }
    };
    const std::vector<TTick> ticks = TickUntil(ended, step);
    run.Seconds = static_cast<double>(took.nsecsElapsed()) / 1e9;
    run.Late = Summarize(ticks);
    run.Ok = !aborted;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string status = i < manager.StatusList().size() ? manager.StatusList()[i] : "";
        // A transferred entry holds its elapsed time as its status.
        if (!std::regex_match(status, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"))) {
            run.Ok = false;
            run.Status = status;
        }
        run.Bytes += QFileInfo(paths[i]).size();
        QFile::remove(paths[i]);
    }
    return run;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

std::string Scheme(const std::string &url)
{
    std::string s = url.substr(0, url.find(':'));
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

int Usage()
{
    std::fprintf(
        stderr,
        "usage: brisklet-responsiveness [--runs N] [--idle-ms MS] [--replace] [--parallel P] URL...\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 3;
    int idleMs = 1000;
    bool replace = false;
    int parallel = 0;
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && hasValue)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--idle-ms") == 0 && hasValue)
            idleMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--parallel") == 0 && hasValue)
            parallel = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--replace") == 0)
            replace = true;
        else if (argv[i][0] == '-')
            return Usage();
        else
            urls.emplace_back(argv[i]);
    }
    if (urls.empty() || runs < 1 || idleMs < 0 || parallel < 0 || parallel > MaxSimultaneousTransfers)
        return Usage();
    // One batch of every URL, or one batch per URL.
    std::vector<std::vector<std::string>> batches;
    if (parallel > 0)
        batches.push_back(urls);
    else
        for (const std::string &url : urls)
            batches.push_back({url});

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings file, the destination and Qt's own configuration all live in a fresh directory.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QDir(dir.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    SettingsFileName = dir.path().toStdString() + "/Brisklet.ini";
    TBriskletApplication app(argc, argv);
    TStatusLog log;
    auto window = std::make_unique<TfrmMain>(log);
    auto statusWindow = std::make_unique<TfrmStatus>(log);
    frmStatus = statusWindow.get();
    const QString dest = QDir(dir.path()).filePath(QStringLiteral("dest"));
    QDir().mkpath(dest);
    DestinationDirectory = dest.toStdString() + "/";
    SimultaneousTransfers = std::max(parallel, 1);
    window->show();

    std::printf("%-6s %4s %8s %7s %7s %9s %8s %8s %6s\n", "what", "run", "MiB", "s", "MiB/s", "worst ms",
                "at s", "p99 ms", "ticks");
    QElapsedTimer idleClock;
    idleClock.start();
    const TLateness idle = Summarize(TickUntil([&] { return idleClock.elapsed() >= idleMs; }, [] {}));
    std::printf("%-6s %4s %8s %7s %7s %9.2f %8.3f %8.2f %6zu\n", "idle", "-", "-", "-", "-", idle.Worst,
                idle.WorstAt / 1000, idle.P99, idle.Ticks);
    std::fflush(stdout);

    std::vector<std::vector<TRun>> results(batches.size());
    bool failed = false;
    for (int r = 1; r <= runs; ++r) {
        for (size_t u = 0; u < batches.size(); ++u) {
            const TRun run = Download(*window, batches[u], replace);
            const double mib = static_cast<double>(run.Bytes) / (1 << 20);
            std::printf("%-6s %4d %8.1f %7.3f %7.0f %9.2f %8.3f %8.2f %6zu%s\n", Scheme(run.Url).c_str(), r,
                        mib, run.Seconds, run.Seconds > 0 ? mib / run.Seconds : 0.0, run.Late.Worst,
                        run.Late.WorstAt / 1000, run.Late.P99, run.Late.Ticks,
                        run.Ok ? "" : ("  FAILED: " + run.Status).c_str());
            std::fflush(stdout);
            failed = failed || !run.Ok;
            results[u].push_back(run);
        }
    }

    std::printf("\n");
    for (size_t u = 0; u < batches.size(); ++u) {
        std::vector<double> worst, p99, rate;
        qint64 bytes = 0;
        for (const TRun &run : results[u]) {
            worst.push_back(run.Late.Worst);
            p99.push_back(run.Late.P99);
            rate.push_back(run.Seconds > 0 ? static_cast<double>(run.Bytes) / (1 << 20) / run.Seconds : 0.0);
            bytes = std::max(bytes, run.Bytes);
        }
        const double worstOfAll = *std::max_element(worst.begin(), worst.end());
        std::printf(
            "window timer lateness under %zu %s download%s of %.0f MiB in all: worst %.1f ms, p99 %.1f ms "
            "(goal < 50 ms: %s); %.0f MiB/s (%d runs: the worst of all, the median p99 and rate)\n",
            batches[u].size(), Scheme(batches[u].front()).c_str(), batches[u].size() > 1 ? "s at once" : "",
            static_cast<double>(bytes) / (1 << 20), worstOfAll, Median(p99),
            worstOfAll < 50 ? "met" : "not met", Median(rate), runs);
    }

    frmStatus = nullptr;
    statusWindow.reset();
    window.reset();
    return failed ? 1 : 0;
}
