#include "maintenance/RunResult.h"

#include "maintenance/AppContext.h"

#include <string_view>

namespace {

struct ResultTexts {
    const char* pszPrompt;
    const char* pszDoneOne;
    const char* pszDoneMany;
    const char* pszAborted;
};

// Indexed by WizardOption, compact to clean/backup; "%d" stands for the count.
constexpr ResultTexts ResultTextTable[] = {
    {"Select Mailboxes to Compact", "%d MailBox Compacted successfully", "%d MailBoxes Compacted successfully",
     "Compact Operation Aborted"},
    {"Select Mailboxes to Backup", "%d MailBox taken Backup successfully", "%d MailBoxes taken Backup successfully",
     "Backup Operation Aborted"},
    {"Select Mailboxes to Repair", "%d MailBox Repaired successfully", "%d MailBoxes Repaired successfully",
     "Repair Operation Aborted"},
    {"Select Mailboxes to Clean/Backup", "%d MailBox Cleaned and taken Backup successfully",
     "%d MailBoxes Cleaned and taken Backup successfully", "Clean/Backup Operation Aborted"},
};

const ResultTexts* TextsOf(int nOption)
{
    if (nOption < OptionCompact || nOption > OptionCleanBackup)
        return nullptr;
    return &ResultTextTable[nOption];
}

std::string FormatCount(std::string_view strPattern, int nCount)
{
    std::string strText(strPattern);
    const size_t nAt = strText.find("%d");
    if (nAt != std::string::npos)
        strText.replace(nAt, 2, std::to_string(nCount));
    return strText;
}

} // namespace

std::string SelectionPrompt(int nOption)
{
    const ResultTexts* pTexts = TextsOf(nOption);
    return pTexts ? pTexts->pszPrompt : "";
}

bool HasOwnResult(const RunReport& report)
{
    return report.end == RunEnd::Aborted ||
           (report.end == RunEnd::Finished && report.CountOf(MailboxOutcome::Done) > 0);
}

std::string ResultLine(MaintenanceOperation operation, const RunReport& report)
{
    const ResultTexts* pTexts = TextsOf(OptionOfOperation(operation));
    if (report.end == RunEnd::Aborted)
        return pTexts->pszAborted;
    const int nDone = report.CountOf(MailboxOutcome::Done);
    if (!HasOwnResult(report))
        return pTexts->pszPrompt;
    return FormatCount(nDone == 1 ? pTexts->pszDoneOne : pTexts->pszDoneMany, nDone);
}
