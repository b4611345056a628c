// Prints what a maintenance run did from its RunReport: a line per mailbox,
// sorted by name
// (done, skipped or failed with the reason, its size before and after, where
// its backup went), then a summary (done, failed, skipped, bytes reclaimed,
// time), then the result line the wizard's prompt shows, always last. Quiet,
// or a run that took no mailbox: the result line alone. JSON: one object with the same facts.
#pragma once

#include "maintenance/MailboxHandOver.h"
#include "maintenance/RunReport.h"

#include <ostream>
#include <string>
#include <vector>

struct RunSummary {
    int nDone = 0;
    int nFailed = 0;
    int nSkipped = 0;
    // Bytes the done mailboxes lost (never negative: a mailbox that grew
    // counts 0).
    uint64_t nReclaimed = 0;
};

class CRunReportPrinter {
public:
    // strWorkDir (ending with the separator) is cut from the names printed.
    CRunReportPrinter(std::string strCommand, std::string strWorkDir, bool bExactBytes);

    static RunSummary Summarize(const RunReport& report);

    // Main thread.
    void PrintText(std::ostream& out, const RunReport& report, const std::string& strResult, double dSeconds,
                   bool bQuiet) const;
    void PrintJson(std::ostream& out, const RunReport& report, const std::vector<RestoreReport>& arrRestores,
                   const std::string& strResult, double dSeconds, int nExitCode) const;

    // How the run ended, as the JSON report names it ("finished", "busy", ...).
    static const char* EndText(RunEnd end);

private:
    std::string Name(const std::string& strBase) const;

    std::string m_strCommand;
    std::string m_strWorkDir;
    bool m_bExactBytes;
};
