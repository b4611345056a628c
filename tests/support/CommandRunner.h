// Runs a program with arguments (no shell), standard input closed, and
// collects its exit status and both output streams.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CommandResult {
    int nExitCode = -1; // -1 when it did not exit normally
    std::string strOut;
    std::string strErr;
};

// extra environment variables are added to (or replace those of) this process's.
CommandResult RunCommand(const std::string& strProgram, const std::vector<std::string>& arrArgs,
                         const std::map<std::string, std::string>& mapEnv = {});
