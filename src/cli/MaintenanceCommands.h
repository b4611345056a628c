// The commands that look at or work on the whole installation: "list" shows
// the discovered mailbox tree; "compact", "repair", "backup" and "clean" run
// the processing page's operations on the mailboxes named (or all, or those
// discovery selects) and print the result line the page would show.
#pragma once

#include <CLI/CLI.hpp>

// Registers the commands; the one that runs stores its exit status in nExitCode.
void AddMaintenanceCommands(CLI::App& app, int& nExitCode);
