// The command "verify": checks the mailboxes named (mailboxes, folders or
// patterns; every one by default) without changing anything, and tells per
// mailbox whether its index and data file agree, each problem found, and
// what a repair would change. Exit 0 when every one is consistent, 1 when
// one is not, 2 for bad usage.
#pragma once

#include "GlobalOptions.h"

#include <memory>

namespace CLI {
class App;
}

// Registers the command; when it runs it stores its exit status in nExitCode.
// Main thread, before the command line is parsed.
void AddVerifyCommand(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode);
