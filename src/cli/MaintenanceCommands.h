// The commands that work on the whole installation: "compact", "repair",
// "backup" and "clean" run the processing page's operations on the mailboxes
// named (mailboxes, folders or patterns; or all; or those discovery selects),
// print a line per mailbox, a summary and the result line the page would
// show (last), append the run to the run log, and exit 0 (all done),
// 1 (nothing done), 2 (bad usage), 3 (part done) or 128 + the signal that
// stopped it (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).
// --dry-run tells what a run would do and writes nothing.
#pragma once

#include "GlobalOptions.h"

#include "maintenance/RunReport.h"

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// Registers the commands; the one that runs stores its exit status in
// nExitCode. Main thread, before the command line is parsed.
void AddMaintenanceCommands(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode);

// Tells on standard error, once each, what the run's report does not show on
// standard output: the boxes and file errors the report does not tell,
// restores, the error that ended the run and, when the mailbox lines are not
// printed (bMailboxLines false), every mailbox that was not done;
// bHostCloseOffered: a run kept from starting by Zarvell running points to
// --yes. Main thread.
void PrintProblems(const RunReport& report, const std::vector<RestoreReport>& arrRestores,
                   const std::string& strWorkDir, const std::vector<std::string>& arrBoxes,
                   const std::vector<CStatus>& arrFileErrors, bool bMailboxLines, bool bHostCloseOffered);

// The exit status of a run that ended with report, after arrRestores were
// settled; nSignal: the signal that interrupted the run, 0 for none;
// bSkipped: the run was to be done only with Zarvell closed, and Zarvell was
// running.
int ExitCodeOf(const RunReport& report, const std::vector<RestoreReport>& arrRestores, int nSignal, bool bSkipped);
