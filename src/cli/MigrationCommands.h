// The commands that migrate an older Zarvell version's files:
// "migrate-mailboxes" hands old mailbox data files to the converter library
// beside the program; "migrate-templates" moves old templates from the older
// installation's folder into the working directory and registers them. Both
// print the status texts the migration page would show (on standard error)
// and, when the page would show it, its completion text (on standard output,
// exit status 0). "migrate-mailboxes" shows the completion text only when
// every file was converted; otherwise it prints one line per file that was
// not, with the reason, and exits with 1.
#pragma once

#include "GlobalOptions.h"

#include <memory>

namespace CLI {
class App;
}

// Registers the commands; the one that runs stores its exit status in nExitCode.
void AddMigrationCommands(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode);
