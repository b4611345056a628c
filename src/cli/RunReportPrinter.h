// Prints what a maintenance run did from its RunReport: a line per mailbox
// (done, skipped or failed with the reason, its size before and after, where
// its backup went), then a summary (done, failed, skipped, bytes reclaimed,
// time), then the result line the wizard's prompt shows, always last. A
// mailbox's line is printed as soon as it is finished (MailboxLine), so the
// end prints, sorted by name, only the lines not printed yet: the mailboxes
// the run never reached. Quiet, or a run that took no mailbox: the result
// line alone. JSON: one object with the same facts.
#pragma once

#include "maintenance/MailboxHandOver.h"
#include "maintenance/RunReport.h"

#include <ostream>
#include <set>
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

    // A mailbox as every line names it: its path below the working
    // directory, escaped. Any thread.
    std::string NameOf(const std::string& strBase) const;
    // One mailbox's line, without its line break. Any thread.
    std::string MailboxLine(const MailboxReport& mailbox) const;
    // The lines of the mailboxes whose base is not in setPrinted, then the
    // summary and the result line (bQuiet: the result line alone), and last,
    // when the run left mailboxes not done, a line naming them. Main
    // thread.
    void PrintText(std::ostream& out, const RunReport& report, const std::string& strResult, double dSeconds,
                   bool bQuiet, const std::set<std::string>& setPrinted) const;
    void PrintJson(std::ostream& out, const RunReport& report, const std::vector<RestoreReport>& arrRestores,
                   const std::string& strResult, double dSeconds, int nExitCode) const;

    // How the run ended, as the JSON report names it ("finished", "busy", ...).
    static const char* EndText(RunEnd end);

private:
    std::string m_strCommand;
    std::string m_strWorkDir;
    bool m_bExactBytes;
};
