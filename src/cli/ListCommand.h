// The command "list": the installation's mailboxes sorted by path, each with
// its live and deleted messages, data-file size, the bytes a compaction would
// reclaim and its state (marked for compaction, waiting to be restored, not
// processed, unreadable); each folder's line sums the mailboxes below it.
// Sizes are human-readable, or exact with --bytes; --json prints one object
// per line with the same fields. Only reads; exit 0, or 2 without a working
// directory.
#pragma once

#include "GlobalOptions.h"

#include <memory>

namespace CLI {
class App;
}

// Registers the command; when it runs it stores its exit status in nExitCode.
// Main thread, before the command line is parsed.
void AddListCommand(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode);
