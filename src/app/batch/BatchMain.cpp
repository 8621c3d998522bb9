// brisklet-batch: the download manager from a terminal, for servers, scripts and cron.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "app/batch/BatchOptions.h"
#include "app/batch/BatchRun.h"

int main(int argc, char *argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const TParsedOptions parsed = ParseBatchOptions(args);
    if (!parsed.Error.empty()) {
        std::fprintf(stderr, "brisklet-batch: %s\nTry 'brisklet-batch --help' for more information.\n",
                     parsed.Error.c_str());
        return ExitUsage;
    }
    if (parsed.Options.Help) {
        std::fputs(BatchUsage().c_str(), stdout);
        return ExitAllDone;
    }
    if (parsed.Options.Version) {
        std::printf("brisklet-batch %s\n", BRISKLET_VERSION);
        return ExitAllDone;
    }
    // A reader of standard error that went away must not end the run before the list is saved.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brisklet"));
    return RunBatch(parsed.Options);
}
