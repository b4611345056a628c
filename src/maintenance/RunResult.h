// The line a maintenance run ends with: what the processing page's prompt
// shows once the run is over, and what the command line prints last and
// writes to the run log. Made from the run's report alone, in this one place
// for both front ends. Any thread.
#pragma once

#include "maintenance/MaintenanceOperation.h"
#include "maintenance/RunReport.h"
#include "platform/Status.h"

#include <string>

// What the processing page's prompt asks before a run of the WizardOption
// nOption ("Select Mailboxes to Compact"); "" for an option that is no
// maintenance run.
std::string SelectionPrompt(int nOption);

// The result of a run of operation that ended with report: how many mailboxes
// were done ("2 MailBoxes Compacted successfully") when it finished with at
// least one, that it was aborted, or else the selection prompt, which the
// page still shows then.
std::string ResultLine(MaintenanceOperation operation, const RunReport& report);

// Whether a run's end has a result of its own to show (a count or the
// abort), rather than leaving the prompt as it was.
bool HasOwnResult(const RunReport& report);

// Why a mailbox the run never reached was not done, where its report gives
// no reason of its own.
inline constexpr const char* NotReachedReason = "the run ended before it";
// The reason a mailbox's report gives, or NotReachedReason for one the run
// never reached.
std::string ReasonOf(const MailboxReport& mailbox);

// The line a run that left mailboxes undone ends with, naming them as given:
// "1 mailbox not done: Sent"; "" for none.
std::string NotDoneLine(const std::vector<std::string>& arrNames);
// All a run did not do, for the processing page to show under its result
// line: NotDoneLine of the mailboxes not done (named by their paths below
// strWorkingDir), one line per mailbox with its reason, and each interrupted
// run's problem it could not settle; "" when the run left nothing undone.
std::string NotDoneText(const RunReport& report, const std::string& strWorkingDir);

// The command line's command that puts a mailbox back from a backup copy,
// and the one that lists the copies.
inline constexpr const char* RestoreCommandName = "restore";
inline constexpr const char* BackupsCommandName = "backups";

// Where a run's backup copies went and how to put a mailbox back from one:
// a line per backup folder and the command that restores (naming the folder
// when restore would not look there by itself); "" when the run made no
// copy. strUserFoldersDir ends with the separator.
std::string BackupsText(const RunReport& report, const std::string& strUserFoldersDir);

// That a backup folder's manifest could not be written (status: which and
// why), so a restore would not find the copies it should have recorded.
std::string ManifestNotWrittenText(const CStatus& status);
