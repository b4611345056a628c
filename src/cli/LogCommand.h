// The command "log": prints the last lines of the run log every maintenance
// run appends to (CRunLog), from the command line or the wizard. Exit 0, or
// 1 when there is no log yet.
#pragma once

#include "GlobalOptions.h"

#include <memory>

namespace CLI {
class App;
}

// Registers the command; when it runs it stores its exit status in nExitCode.
// Main thread, before the command line is parsed.
void AddLogCommand(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode);
