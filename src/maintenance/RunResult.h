// The line a maintenance run ends with: what the processing page's prompt
// shows once the run is over, and what the command line prints last and
// writes to the run log. Made from the run's report alone, in this one place
// for both front ends. Any thread.
#pragma once

#include "maintenance/MaintenanceOperation.h"
#include "maintenance/RunReport.h"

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
