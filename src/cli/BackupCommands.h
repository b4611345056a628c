// The commands that work with backup copies: "backups" lists every copy the
// manifests record (its source mailbox, path, time, size and the run that
// made it, and whether it is still a whole pair); "restore" puts a mailbox
// back from its latest copy, or from the one --from names, after saving
// the mailbox's present files as a copy of their own, and exits as the runs
// do: 0 done, 1 not done or refused, 2 bad usage, 3 done but the copy of the
// present files went unrecorded. --dry-run tells what a restore would do and
// writes nothing.
#pragma once

#include "GlobalOptions.h"

#include <memory>

namespace CLI {
class App;
}

// Registers the commands; the one that runs stores its exit status in
// nExitCode. Main thread, before the command line is parsed.
void AddBackupCommands(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode);
