#pragma once

#include <string>
#include <vector>

// The outcome of running a program of the system (cmake, bash, appstreamcli ...).
struct TToolRun
{
    bool Started = false;
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs program with args and waits for it, at most a minute (a run that does not end is killed).
TToolRun RunTool(const std::string &program, const std::vector<std::string> &args);

// The paths of every regular file under dir, relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string &dir);
