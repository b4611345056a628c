// The commands that look into one mailbox or add to it: "show" and "add".
//
// BASE is a path, or a mailbox's name below the working directory.
//
// show BASE [--json]: prints the live messages; it never creates, locks or
// changes a file. Exit 0 when every message was shown; 1 when the mailbox
// could not be opened or read whole, or a message's record or block could
// not be read, or its block overlaps one already shown (each such message is
// told on standard error with the file and the reason, and the others are
// still shown); 2 when BASE names no index file.
//
// add BASE ...: appends one message (creating the mailbox when missing),
// writes it to the disk and only then prints its number. Exit 1, with the
// reason on standard error and no number, when the mailbox cannot be opened
// or the message cannot be added or written; the mailbox is then as before.
#pragma once

#include "GlobalOptions.h"

#include <memory>

namespace CLI {
class App;
}

// Registers the commands; the one that runs stores its exit status in
// nExitCode. Main thread, before the command line is parsed.
void AddStoreCommands(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode);
