// The commands that look into one mailbox or add to it: "show" and "add".
#pragma once

#include <CLI/CLI.hpp>

// Registers the commands; the one that runs stores its exit status in nExitCode.
void AddStoreCommands(CLI::App& app, int& nExitCode);
