/*
 * Turns a run's report into text for the user, touching no file and keeping no state. One table
 * row per wizard option supplies the wordings, which SelectionPrompt finds by option and
 * ResultLine by operation. HasOwnResult decides whether ResultLine gives a result or falls back to
 * the prompt. NotDoneText puts the summary from NotDoneLine above the reasons from ReasonOf, and
 * BackupsText names the folders of the copies and the command that restores from them.
 */
#include "maintenance/RunResult.h"

#include "maintenance/AppContext.h"
#include "maintenance/BackupManifest.h"
#include "maintenance/MailboxBackup.h"
#include "store/FileNames.h"

#include <set>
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
    // The option itself is the index, so the table rows must keep the order of the option values,
    // and an option added between these bounds needs a row of its own.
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

// A run ended by an error counts as having no result, even when some mailboxes were done before
// the error; so does a finished run in which each mailbox failed.
bool HasOwnResult(const RunReport& report)
{
    return report.end == RunEnd::Aborted ||
           (report.end == RunEnd::Finished && report.CountOf(MailboxOutcome::Done) > 0);
}

// Only a mailbox that was not reached gets the stock reason; a failed one without a reason yields
// an empty text.
std::string ReasonOf(const MailboxReport& mailbox)
{
    return mailbox.strReason.empty() && mailbox.outcome == MailboxOutcome::NotReached ? std::string(NotReachedReason)
                                                                                      : mailbox.strReason;
}

std::string NotDoneLine(const std::vector<std::string>& arrNames)
{
    if (arrNames.empty())
        return std::string();
    std::string strLine =
        std::to_string(arrNames.size()) + (arrNames.size() == 1 ? " mailbox" : " mailboxes") + " not done: ";
    for (size_t i = 0; i < arrNames.size(); ++i)
        strLine += (i > 0 ? ", " : "") + arrNames[i];
    return strLine;
}

std::string NotDoneText(const RunReport& report, const std::string& strWorkingDir)
{
    std::vector<std::string> arrNames;
    std::string strDetails;
    for (const MailboxReport& mailbox : report.arrMailboxes) {
        if (mailbox.outcome == MailboxOutcome::Done)
            continue;
        // With "/w/" as working directory, "/w/Mail/Inbox" is shown as "Mail/Inbox". A base that
        // does not begin with that text keeps its full path.
        const bool bBelow =
            !strWorkingDir.empty() && mailbox.strBase.compare(0, strWorkingDir.size(), strWorkingDir) == 0;
        const std::string strName = bBelow ? mailbox.strBase.substr(strWorkingDir.size()) : mailbox.strBase;
        arrNames.push_back(strName);
        // Each detail brings its own leading line break, so the heading can be put in front at the
        // end, once it is known which one applies.
        strDetails += "\n" + strName + ": " + ReasonOf(mailbox);
    }
    for (const RestoreReport& restore : report.arrRestores) {
        if (!restore.strProblem.empty())
            strDetails += "\n" + restore.strProblem;
    }
    if (arrNames.empty() && strDetails.empty())
        return std::string();
    // Restore problems can remain although no mailbox was left undone; they then get a heading
    // without a count.
    return (arrNames.empty() ? std::string("Left undone:") : NotDoneLine(arrNames)) + strDetails;
}

std::string ResultLine(MaintenanceOperation operation, const RunReport& report)
{
    const ResultTexts* pTexts = TextsOf(OptionOfOperation(operation));
    // Abort is tested before the count: a run stopped after 2 mailboxes says it was aborted, not
    // that 2 were done.
    if (report.end == RunEnd::Aborted)
        return pTexts->pszAborted;
    const int nDone = report.CountOf(MailboxOutcome::Done);
    if (!HasOwnResult(report))
        return pTexts->pszPrompt;
    return FormatCount(nDone == 1 ? pTexts->pszDoneOne : pTexts->pszDoneMany, nDone);
}

std::string BackupsText(const RunReport& report, const std::string& strUserFoldersDir)
{
    // A set names each folder once, in sorted order, however many mailboxes were copied into it.
    std::set<std::string> setFolders;
    for (const MailboxReport& mailbox : report.arrMailboxes) {
        if (!mailbox.strBackupBase.empty())
            setFolders.insert(FileNames::FolderOf(mailbox.strBackupBase));
    }
    if (setFolders.empty())
        return std::string();
    const std::string strOwnFolder = strUserFoldersDir + MailboxBackupFolderName;
    std::string strText;
    std::string strCommand = std::string("pelloquin ") + RestoreCommandName + " NAME";
    for (const std::string& strFolder : setFolders) {
        strText += "Backup copies are in " + strFolder + ".\n";
        // This compares text, so both folders must be spelled alike, closing separator included,
        // for the option to be left out.
        if (strFolder != strOwnFolder)
            strCommand += " --in " + strFolder;
    }
    return strText + "To put a mailbox back from its copy, run: " + strCommand +
           " (NAME as the tree shows it, e.g. Mail/Inbox; \"pelloquin " + BackupsCommandName + "\" lists every copy).";
}

std::string ManifestNotWrittenText(const CStatus& status)
{
    return "The backup record (" + std::string(BackupManifestName) +
           ") could not be written, so a restore will not find the copies made there: " + status.Text();
}
