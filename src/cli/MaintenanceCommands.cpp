/*
 * Registers the compact, repair, backup and clean commands and carries out whichever was parsed.
 * All four share one option set and one path: settle what an interrupted run left, discover the
 * mailboxes, narrow the choice, then either describe the run or perform it through
 * CMaintenanceRuns. The mailboxes travel as parallel vectors, where one index means the same
 * mailbox in each. Results go to stdout and problems to stderr, so output can be piped while
 * failures stay visible. The exit status is worked out from the report first, then lowered by
 * unread folders, an unwritten manifest or a failed stdout.
 */
#include "MaintenanceCommands.h"

#include "ByteSize.h"
#include "CliRunObserver.h"
#include "Console.h"
#include "ExitCodes.h"
#include "InterruptCatcher.h"
#include "JsonText.h"
#include "MailboxSelector.h"
#include "NameText.h"
#include "ReclaimThreshold.h"
#include "RunProgressLine.h"
#include "RunReportPrinter.h"
#include "WorkingDirectory.h"

#include "maintenance/AppContext.h"
#include "maintenance/BackupManifest.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MailboxLock.h"
#include "maintenance/MailboxReasons.h"
#include "maintenance/MailboxRewriter.h"
#include "maintenance/MailboxStatistics.h"
#include "maintenance/MaintenanceOperation.h"
#include "maintenance/MaintenanceRuns.h"
#include "maintenance/RunLog.h"
#include "maintenance/RunResult.h"
#include "maintenance/RunScope.h"
#include "platform/Env.h"
#include "platform/FileErrorCause.h"
#include "platform/FileErrorReporter.h"
#include "platform/TerminalCheck.h"
#include "store/FileNames.h"
#include "store/InstallationLock.h"
#include "store/MailboxFormat.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace {

constexpr const char* ErrorPrefix = "pelloquin: ";
// The result line, printed and logged, of a run --if-host-closed skipped.
constexpr const char* SkippedWhileHostRunsText = "Skipped: Zarvell is running, so nothing was done";

// One command's parsed options. The parser writes straight into these fields, so the object has to
// live until the command's callback has run.
struct RunOptions {
    std::string strCommand;
    MaintenanceOperation operation = MaintenanceOperation::Compact;
    // Empty means the option was not given. A closing slash is added where the path is used, not
    // here.
    std::string strBackupTo;
    bool bNoBackup = false;
    // Answers the question about closing the host with yes, and for clean also skips the
    // confirmation before emptying.
    bool bYes = false;
    bool bAll = false;
    bool bDryRun = false;
    bool bQuiet = false;
    bool bJson = false;
    bool bBytes = false;
    // --if-host-closed: ask nothing, and do nothing while Zarvell runs.
    bool bIfHostClosed = false;
    // Each compaction adds an identifier line to every message it copies, so
    // one that reclaims nothing only makes a mailbox grow: unless mailboxes
    // are named, or --min-reclaim says otherwise, those are left out.
    std::optional<CReclaimThreshold> minReclaim;
    // Empty changes three things: discovery's marks decide what is chosen (unless --all is given),
    // folders that could not be read count against the run, and compaction leaves out mailboxes
    // with nothing to reclaim.
    std::vector<std::string> arrMailboxes;
};

// Turns a path into the name shown to the user. With strWorkDir "/home/u/", "/home/u/Mail/Sent"
// becomes "Mail/Sent" and the folder "/home/u/Customers/" becomes "Customers". A path outside the
// working directory stays whole. Escaping comes last, because the prefix has to be compared on the
// raw bytes.
std::string Relative(const std::string& strPath, const std::string& strWorkDir)
{
    std::string strRelative =
        strPath.compare(0, strWorkDir.size(), strWorkDir) == 0 ? strPath.substr(strWorkDir.size()) : strPath;
    if (!strRelative.empty() && strRelative.back() == '/')
        strRelative.pop_back();
    return CNameText::Escape(strRelative);
}

// Holds back the file errors the store reports during a run: a mailbox's
// failure is told once, by its line in the run's report, not again in the
// words of the store's box.
class CHeldFileErrors final : public CFileErrorReporter {
public:
    void ReportFileError(const CStatus& status) override { m_arrStatuses.push_back(status); }
    const std::vector<CStatus>& Get() const { return m_arrStatuses; }

private:
    std::vector<CStatus> m_arrStatuses;
};

// Whether the report already tells of a failure at strPath: a file of one of
// its mailboxes, each of which has its own line and reason.
bool IsToldByReport(const RunReport& report, const std::string& strPath)
{
    return std::any_of(report.arrMailboxes.begin(), report.arrMailboxes.end(), [&](const MailboxReport& mailbox) {
        // A status carries the path of a single file, so both files of the pair are compared.
        return strPath == FileNames::DataFileOf(mailbox.strBase) || strPath == FileNames::IndexFileOf(mailbox.strBase);
    });
}

// Whether strText is already part of what the report tells: a reason, a
// restore's problem or the error that ended the run.
bool IsInReport(const RunReport& report, const std::vector<RestoreReport>& arrRestores, const std::string& strText)
{
    // The test is for a substring, since a reason may wrap the same text in more words. An empty
    // text is ruled out first because find would report it in every string.
    const auto contains = [&strText](const std::string& strTold) {
        return !strText.empty() && strTold.find(strText) != std::string::npos;
    };
    return contains(report.strError) ||
           std::any_of(report.arrMailboxes.begin(), report.arrMailboxes.end(),
                       [&](const MailboxReport& mailbox) { return contains(mailbox.strReason); }) ||
           std::any_of(arrRestores.begin(), arrRestores.end(),
                       [&](const RestoreReport& restore) { return contains(restore.strProblem); });
}

} // namespace

// Writes to stderr what went wrong, from the general to the particular: message boxes, held file
// errors, the error that ended the run, restores, then single mailboxes. The first two are
// filtered against the report so that one failure is not told twice. With bMailboxLines set, the
// mailbox loop is skipped, because stdout already has a line for those.
void PrintProblems(const RunReport& report, const std::vector<RestoreReport>& arrRestores,
                   const std::string& strWorkDir, const std::vector<std::string>& arrBoxes,
                   const std::vector<CStatus>& arrFileErrors, bool bMailboxLines, bool bHostCloseOffered)
{
    for (const std::string& strBox : arrBoxes) {
        if (!IsInReport(report, arrRestores, strBox))
            std::cerr << ErrorPrefix << strBox << '\n';
    }
    for (const CStatus& status : arrFileErrors) {
        if (!IsToldByReport(report, status.GetPath()) && !IsInReport(report, arrRestores, status.BoxText()))
            std::cerr << ErrorPrefix << status.BoxText() << '\n';
    }
    if (report.end == RunEnd::EndedByError)
        std::cerr << ErrorPrefix << "the run ended: " << report.strError << '\n';
    // A problem takes precedence over the notice of success. A restore with neither a problem nor
    // bRestored set prints nothing.
    for (const RestoreReport& restore : arrRestores) {
        if (!restore.strProblem.empty())
            std::cerr << ErrorPrefix << restore.strProblem << '\n';
        else if (restore.bRestored)
            std::cerr << ErrorPrefix << Relative(restore.strMailbox, strWorkDir)
                      << ": put back from its complete copy, left by an interrupted run\n";
    }
    for (const MailboxReport& mailbox : bMailboxLines ? std::vector<MailboxReport>() : report.arrMailboxes) {
        const std::string strName = Relative(mailbox.strBase, strWorkDir);
        switch (mailbox.outcome) {
        // A mailbox can be done and still carry a reason, which is then a warning. It does not
        // change the exit status, which counts outcomes and not reasons.
        case MailboxOutcome::Done:
            if (!mailbox.strReason.empty())
                std::cerr << ErrorPrefix << strName << ": done, but " << mailbox.strReason << '\n';
            break;
        case MailboxOutcome::Failed:
            std::cerr << ErrorPrefix << strName << ": not done: " << mailbox.strReason << '\n';
            break;
        case MailboxOutcome::NotReached:
            // An empty reason means that nothing about this mailbox itself stopped it, so the end
            // of the run is given as the cause.
            std::cerr << ErrorPrefix << strName << ": not done: "
                      << (mailbox.strReason.empty() ? std::string("the run ended before it") : mailbox.strReason)
                      << '\n';
            break;
        }
    }
    // The hint about --yes is held back under --if-host-closed: the two options exclude each
    // other, and finding the host running is an expected end there.
    if (report.end == RunEnd::HostKeptRunning && bHostCloseOffered)
        std::cerr << ErrorPrefix << "nothing was done: Zarvell is running (--yes closes it)\n";
    if (report.end == RunEnd::NoBackupFolder)
        std::cerr << ErrorPrefix << "nothing was done: no backup folder was chosen (--backup-to DIR)\n";
}

// Maps a finished run to its exit status. The order of the tests matters: an interruption comes
// first, then runs with nothing to do, then complete ones, and what remains is split by whether
// any mailbox was done. RunMaintenance may still lower the result afterwards.
int ExitCodeOf(const RunReport& report, const std::vector<RestoreReport>& arrRestores, int nSignal, bool bSkipped)
{
    // Both conditions are needed. A signal that arrives too late to abort the run leaves the
    // ordinary status, and an abort without a signal is judged by its outcomes below.
    if (report.end == RunEnd::Aborted && nSignal != 0)
        return ExitInterruptedBy(nSignal);
    // A single restore with a problem is enough to rule out success, even when every mailbox of
    // this run was done.
    bool bRestoresSettled = true;
    for (const RestoreReport& restore : arrRestores)
        bRestoresSettled = bRestoresSettled && restore.strProblem.empty();
    // Nothing selected (discovery marked no mailbox) is nothing to do, not a failure.
    if (report.end == RunEnd::NothingSelected || bSkipped)
        return bRestoresSettled ? ExitSuccess : ExitFailed;
    if (report.IsComplete() && bRestoresSettled)
        return ExitSuccess;
    // With three mailboxes of which two are done and one failed this gives ExitPartial; with none
    // done it gives ExitFailed. A complete run with an unsettled restore also ends here.
    return report.CountOf(MailboxOutcome::Done) > 0 ? ExitPartial : ExitFailed;
}

namespace {

// Chosen mailboxes whose compaction would reclaim less than minReclaim asks
// are no longer chosen; returns how many were.
int LeaveOutSmallReclaims(const std::vector<std::string>& arrBases, std::vector<bool>& arrChosen,
                          const CReclaimThreshold& minReclaim, CEnv* pEnv)
{
    CMailboxStatistics statistics(pEnv);
    int nLeftOut = 0;
    for (size_t n = 0; n < arrBases.size(); ++n) {
        // Mailboxes that are not chosen are skipped before Measure, so they are neither looked at
        // nor counted as left out.
        if (!arrChosen[n])
            continue;
        const MailboxFigures figures = statistics.Measure(arrBases[n]);
        // The size passed along is that of both files, which is what a percentage refers to. Under
        // a threshold of 20%, a pair of 100 MB with 15 MB reclaimable is left out.
        if (minReclaim.IsMissedBy(figures.nReclaimable, figures.nDataSize + figures.nIndexSize)) {
            arrChosen[n] = false;
            ++nLeftOut;
        }
    }
    return nLeftOut;
}

// The mailboxes the run will work on, as its progress line counts them: the
// chosen ones, with the bytes of their data and index files.
RunPlan PlanOf(const std::vector<std::string>& arrBases, const std::vector<bool>& arrChosen, CEnv* pEnv)
{
    RunPlan plan;
    for (size_t n = 0; n < arrBases.size(); ++n) {
        // The same index is read from both vectors, so they must be of equal length.
        if (arrBases[n].empty() || !arrChosen[n])
            continue;
        ++plan.nMailboxes;
        plan.nBytes += MailboxPairSize(arrBases[n], pEnv);
    }
    return plan;
}

// Why a folder the run writes in would refuse it: missing, or not writable
// by this user; "" when it would not.
std::string FolderProblem(const std::string& strFolder, const char* pszRole, CEnv* pEnv)
{
    // Checked before writability so that a missing folder gets its own wording instead of a
    // permission message.
    if (!pEnv->IsDirectory(strFolder))
        return MissingFolderDetail(strFolder);
    const CStatus writable = pEnv->CheckWritableFolder(strFolder);
    return writable.IsOk() ? std::string() : std::string(pszRole) + " cannot be written: " + writable.Text();
}

// What the run would meet before its first mailbox: the installation's lock
// (held by another run, or not to be made), the temporary folder compact and
// repair write in, and the backup folder.
std::vector<std::string> InstallationProblems(MaintenanceOperation operation, const std::string& strWorkDir,
                                              const std::string& strBackupFolder, CEnv* pEnv)
{
    std::vector<std::string> arrProblems;
    // The lock is tried only if its file is already there, because a dry run must not create one.
    // Without the file, the question becomes whether the folder could take a new one.
    if (pEnv->PathExists(FileNames::RunLockOf(strWorkDir))) {
        // Taken and let go at once; the lock file is not changed by it.
        const CInstallationLock lock(strWorkDir, pEnv);
        if (!lock.IsHeld())
            arrProblems.push_back(lock.GetProblem());
    } else if (std::string strProblem = FolderProblem(strWorkDir, "the installation's folder", pEnv);
               !strProblem.empty()) {
        arrProblems.push_back(strProblem);
    }
    // Backup and clean are left out here, so a broken temporary folder does not fail their dry
    // run.
    if (operation == MaintenanceOperation::Compact || operation == MaintenanceOperation::Repair) {
        if (std::string strProblem = FolderProblem(FileNames::TempFolderOf(strWorkDir), "the temporary folder", pEnv);
            !strProblem.empty())
            arrProblems.push_back(strProblem);
    }
    if (!strBackupFolder.empty()) {
        // A missing backup folder of its own the run makes, in its parent.
        const bool bMade = operation == MaintenanceOperation::CleanBackup && !pEnv->IsDirectory(strBackupFolder);
        // The folder name ends in a slash. It is cut off so that FolderOf yields the parent, where
        // the new folder would be made, and not the folder itself.
        const std::string strWritten =
            bMade ? FileNames::FolderOf(strBackupFolder.substr(0, strBackupFolder.size() - 1)) : strBackupFolder;
        if (std::string strProblem = FolderProblem(strWritten, "the backup folder", pEnv); !strProblem.empty())
            arrProblems.push_back(strProblem);
    }
    return arrProblems;
}

// What the run would do, told without writing anything: no lock of the
// installation, no settling of interrupted runs, no question. It looks at
// what the real run would meet: a mailbox it could not read or another
// program holds, and too little free room, each of which fails the dry run
// (exit 1) as it would the run.
int PrintDryRun(const RunOptions& options, const std::string& strWorkDir, const std::string& strUserFoldersDir,
                const std::vector<std::string>& arrBases, const std::vector<bool>& arrChosen,
                const std::vector<std::string>& arrUnseen, CEnv* pEnv)
{
    // Clean has a fixed backup folder, while the other operations have one only if --backup-to was
    // given. An empty string means no backup, and the backup name, its size and its folder check
    // are then all left out.
    std::string strBackupFolder;
    if (options.operation == MaintenanceOperation::CleanBackup)
        strBackupFolder = strUserFoldersDir + MailboxBackupFolderName;
    else if (!options.strBackupTo.empty())
        strBackupFolder = options.strBackupTo.back() == '/' ? options.strBackupTo : options.strBackupTo + "/";
    CMailboxStatistics statistics(pEnv);
    std::set<std::string> setBackupNames;
    uint64_t nReclaimTotal = 0;
    uint64_t nNeeded = 0;
    uint64_t nBackupNeeded = 0;
    int nCount = 0;
    // Gathers every foreseen failure, starting with those of the installation and the folders that
    // could not be read. The loop adds the mailboxes' own, and a single entry is enough to make
    // the exit status ExitFailed.
    std::vector<std::string> arrWouldFail = InstallationProblems(options.operation, strWorkDir, strBackupFolder, pEnv);
    arrWouldFail.insert(arrWouldFail.end(), arrUnseen.begin(), arrUnseen.end());
    for (size_t n = 0; n < arrBases.size(); ++n) {
        if (!arrChosen[n])
            continue;
        const std::string& strBase = arrBases[n];
        const std::string strName = Relative(strBase, strWorkDir);
        ++nCount;
        const MailboxFigures figures = statistics.Measure(strBase);
        const uint64_t nSize = figures.nDataSize + figures.nIndexSize;
        nlohmann::ordered_json line = {{JsonSchemaKey, JsonSchemaVersion}, {"path", strName}};
        std::string strText = strName + ": would be ";
        // Each case fills both the text and the JSON form. Only the rewriting operations raise
        // nNeeded, since the space for copies is counted separately in nBackupNeeded.
        switch (options.operation) {
        case MaintenanceOperation::Compact:
            strText += "compacted, reclaiming " + CByteSize::Text(figures.nReclaimable, options.bBytes);
            line["would"] = "compact";
            line["reclaimable"] = figures.nReclaimable;
            // The total is the sum over all mailboxes, while nNeeded keeps only the largest
            // demand, because the room for one new pair is free again when the next mailbox is
            // rewritten.
            nReclaimTotal += figures.nReclaimable;
            // The new pair is written beside the old one before it replaces it.
            nNeeded = std::max<uint64_t>(nNeeded, nSize - std::min(nSize, figures.nReclaimable));
            break;
        case MaintenanceOperation::Repair:
            strText += "repaired from its data file";
            line["would"] = "repair";
            // Repair is allowed twice the present size: a pair of 100 MB asks for 200 MB, whatever
            // could be reclaimed from it.
            nNeeded = std::max<uint64_t>(nNeeded, 2 * nSize);
            break;
        case MaintenanceOperation::Backup:
            strText += "copied";
            line["would"] = "copy";
            break;
        case MaintenanceOperation::CleanBackup:
            strText += "copied, then emptied";
            line["would"] = "copy and empty";
            break;
        }
        // The lock a run takes, taken and let go at once: no byte changes.
        CMailboxLock lock(pEnv);
        // The result is kept and the lock released before the other checks. A mailbox in use is
        // reported further down, and only if no link or unreadable file already explains the
        // failure.
        const CStatus held = lock.Acquire(strBase, false);
        lock.Release();
        // Only the first problem found is reported, in the order link, unreadable, held, too
        // large, folder not writable. Each later check runs only while strProblem is still empty.
        std::string strProblem = MailboxReasons::LinkedFile(pEnv, strBase);
        if (strProblem.empty() && !figures.bReadable)
            strProblem = figures.strProblem;
        if (strProblem.empty() && !held.IsOk())
            strProblem = MailboxReasons::OpenFailure(held);
        const bool bRewrite =
            options.operation == MaintenanceOperation::Compact || options.operation == MaintenanceOperation::Repair;
        if (strProblem.empty() && bRewrite) {
            const bool bCompact = options.operation == MaintenanceOperation::Compact;
            // The foreseen size is compared with the format's limit before the folder is looked
            // at, since a data file that is too large would fail in any folder.
            const uint64_t nForeseen = CMailboxRewriter::ForeseenDataSize(bCompact, figures);
            if (nForeseen > MailboxFormat::MaxDataFileSize)
                strProblem = MailboxReasons::PassesSizeLimit(nForeseen, !bCompact);
            else
                strProblem = FolderProblem(FileNames::FolderOf(strBase), "its folder", pEnv);
        }
        if (!strProblem.empty()) {
            strText += " (but it would fail now: " + strProblem + ")";
            arrWouldFail.push_back(strName + ": " + strProblem);
        }
        // The key is present in each line and holds null when no problem was found, so a reader
        // need not test whether it exists.
        line["problem"] = strProblem.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(strProblem);
        if (!strBackupFolder.empty()) {
            std::string strBackup =
                MakeUniqueBasePath(strBackupFolder + FileNames::NameOf(strBase),
                                   {MailboxFormat::DataExtension, MailboxFormat::IndexExtension}, pEnv);
            // Two mailboxes of one name would not get the same free name.
            for (int n = 1; setBackupNames.count(strBackup) != 0; ++n)
                strBackup = MakeUniqueBasePath(strBackupFolder + FileNames::NameOf(strBase) + std::to_string(n),
                                               {MailboxFormat::DataExtension, MailboxFormat::IndexExtension}, pEnv);
            // Nothing is created in a dry run, so the names given out have to be remembered here.
            // After "Mail/Sent" has taken "Sent", a "Customers/Sent" is tried as "Sent1", then
            // "Sent2", until a name is free both on disk and in this set.
            setBackupNames.insert(strBackup);
            strText += "; backup as " + CNameText::Escape(strBackup);
            line["backup"] = CNameText::Escape(strBackup);
            // Copies stay on disk, so their sizes add up, unlike the working room in nNeeded.
            nBackupNeeded += nSize;
        }
        if (options.bJson)
            std::cout << line.dump() << '\n';
        else
            std::cout << strText << '\n';
    }
    uint64_t nFree = 0;
    const bool bFreeKnown = pEnv->GetFreeSpace(strWorkDir, &nFree);
    // Compacting pairs of 100 MB and 60 MB with 30 MB and 10 MB reclaimable needs the larger of 70
    // and 50, so 70 MB. With backups, 160 MB come on top, which makes 230 MB.
    const uint64_t nSpaceNeeded = nNeeded + nBackupNeeded;
    // If the free space cannot be read, that is not counted as a failure; the JSON summary then
    // shows null and the text leaves the figure out.
    if (nCount > 0 && bFreeKnown && nFree < nSpaceNeeded)
        arrWouldFail.push_back(MailboxReasons::DiskTooFull(strWorkDir, nSpaceNeeded, nFree));
    // The JSON output is one object per line: first one for each mailbox, then this summary.
    if (options.bJson) {
        nlohmann::ordered_json summary = {
            {"mailboxes", nCount},
            {"space_needed", nSpaceNeeded},
            {"free", bFreeKnown ? nlohmann::ordered_json(nFree) : nlohmann::ordered_json()},
            {"would_fail", arrWouldFail},
            {"changed", false}};
        if (options.operation == MaintenanceOperation::Compact)
            summary["reclaimable"] = nReclaimTotal;
        std::cout << nlohmann::ordered_json({{JsonSchemaKey, JsonSchemaVersion}, {"summary", summary}}).dump() << '\n';
    } else if (nCount == 0) {
        std::cout << "No mailbox would be processed\n";
    } else {
        std::cout << nCount << (nCount == 1 ? " mailbox" : " mailboxes") << " would be processed";
        if (options.operation == MaintenanceOperation::Compact)
            std::cout << ", reclaiming " << CByteSize::Text(nReclaimTotal, options.bBytes);
        std::cout << "; disk space needed: " << CByteSize::Text(nSpaceNeeded, options.bBytes);
        if (bFreeKnown)
            std::cout << " (" << CByteSize::Text(nFree, options.bBytes) << " free)";
        std::cout << "\nNothing was changed (dry run)\n";
    }
    // Flushed before the failures go to stderr, which keeps the order on a shared terminal and
    // lets a failed write show in the stream state tested below.
    std::cout.flush();
    for (const std::string& strFail : arrWouldFail)
        std::cerr << ErrorPrefix << "the run would fail: " << strFail << '\n';
    if (!std::cout)
        return ExitFailed;
    return arrWouldFail.empty() ? ExitSuccess : ExitFailed;
}

// Runs one command from its checks to its exit status. Order matters throughout: usage errors
// return before the run scope is taken, interrupted restores are settled before discovery, and the
// dry run returns before anything needs the scope. After the run, the log is written before the
// report is printed, because a manifest that could not be written still changes the exit status
// the JSON report contains.
int RunMaintenance(const GlobalOptions& global, const RunOptions& options)
{
    const auto start = std::chrono::steady_clock::now();
    CEnv* pEnv = global.services.pEnv;
    std::string strWorkDir;
    if (!ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir))
        return ExitBadUsage;
    const bool bClean = options.operation == MaintenanceOperation::CleanBackup;
    // Refused with a message instead of ignored, so that nobody believes the mail was emptied
    // without a copy or copied to a folder of their choice.
    if (bClean && (!options.strBackupTo.empty() || options.bNoBackup)) {
        std::cerr << ErrorPrefix << "clean always backs up into UserFolders/" << MailboxBackupFolderName
                  << " first; --backup-to and --no-backup do not apply to it\n";
        return ExitBadUsage;
    }
    if (options.operation == MaintenanceOperation::Backup && options.bNoBackup) {
        std::cerr << ErrorPrefix
                  << "backup copies into the folder --backup-to names; --no-backup does not apply to it\n";
        return ExitBadUsage;
    }
    CAppContext app;
    app.m_strWorkingDir = strWorkDir;
    app.m_nOption = OptionOfOperation(options.operation);
    // Derived from the working directory set just above, so that assignment has to come first.
    const std::string strUserFoldersDir = app.GetUserFoldersDirectory();

    // Before anything else: one run at a time, then whatever an interrupted
    // run left, so that a mailbox waiting in its copy is back before names
    // are looked up. A dry run only looks.
    std::unique_ptr<CRunScope> pScope;
    // In a dry run pScope stays null. The code further down dereferences it without a test and
    // relies on the dry run having returned by then.
    if (!options.bDryRun) {
        pScope = std::make_unique<CRunScope>(strWorkDir, global.services);
        // Without the lock the run ends before discovery, so no mailbox is looked at while another
        // run may be changing it.
        if (!pScope->IsHeld()) {
            std::cerr << ErrorPrefix << pScope->GetProblem() << '\n';
            return ExitFailed;
        }
        pScope->SettleRestores();
    }
    const MailboxTreeNode root = CMailboxDiscovery(pEnv).Discover(strWorkDir, OptionOfOperation(options.operation));
    const std::vector<MailboxTreeNode> arrFound = CMailboxDiscovery::ProcessedMailboxes(root);
    // A run over every mailbox says which folders it could not look in: the
    // mail there is not done, whatever the rest of the run did.
    std::vector<std::string> arrUnseen;
    // With names given, folders that could not be read are not reported, since the user asked for
    // particular mailboxes. With --all the list of names is empty, so they are.
    if (options.arrMailboxes.empty()) {
        for (const MailboxTreeNode& folder : CMailboxDiscovery::UnreadableFolders(root))
            arrUnseen.push_back((folder.strPath == strWorkDir ? CNameText::Escape(strWorkDir)
                                                              : Relative(folder.strPath, strWorkDir) + "/") +
                                ": not looked in: " + folder.listStatus.Text());
    }
    // Three parallel vectors, filled together in discovery order. The index is the mailbox's
    // identity from here on: it is the selector's key and what the observer's choice refers to, so
    // nothing may be removed or reordered, only unmarked in arrChosen.
    std::vector<std::string> arrBases;
    std::vector<bool> arrChosen;
    std::vector<bool> arrBackupCopies;
    for (const MailboxTreeNode& mailbox : arrFound) {
        arrBases.push_back(mailbox.strPath);
        arrChosen.push_back(mailbox.bMarked);
        arrBackupCopies.push_back(mailbox.bBackups);
    }

    if (options.bAll || !options.arrMailboxes.empty()) {
        std::map<uint64_t, std::string> mapBases;
        // Using the index as key lets the selected keys address arrChosen directly.
        for (size_t n = 0; n < arrBases.size(); ++n)
            mapBases[n] = arrBases[n];
        std::vector<uint64_t> arrSelected;
        if (options.bAll) {
            for (const auto& [nMailbox, strBase] : mapBases) {
                // A backup copy is the user's undo, not mail to work on.
                if (!arrBackupCopies[nMailbox])
                    arrSelected.push_back(nMailbox);
            }
        } else {
            std::string strUnmatched;
            // A single unmatched name refuses the whole command, so a typing error does not lead
            // to a run over only the rest.
            if (!CMailboxSelector(mapBases, strWorkDir).Select(options.arrMailboxes, &arrSelected, &strUnmatched)) {
                std::cerr << ErrorPrefix << "no mailbox or folder " << strUnmatched << " below " << strWorkDir
                          << " (\"pelloquin list\" shows their names)\n";
                return ExitBadUsage;
            }
        }
        // Replaces discovery's marks instead of adding to them. With marks on mailboxes 0 and 1
        // and only 2 selected, 2 alone is chosen.
        arrChosen.assign(arrBases.size(), false);
        for (uint64_t nMailbox : arrSelected)
            arrChosen[nMailbox] = true;
    }
    // Without names, --all included, the default is 1 byte, which leaves out mailboxes that
    // reclaim 0. With names it is 0, so a named mailbox is compacted even if nothing is gained. A
    // given --min-reclaim replaces both.
    const CReclaimThreshold minReclaim =
        options.minReclaim.value_or(CReclaimThreshold::Bytes(options.arrMailboxes.empty() ? 1 : 0));
    if (options.operation == MaintenanceOperation::Compact && !minReclaim.TakesAll()) {
        const int nLeftOut = LeaveOutSmallReclaims(arrBases, arrChosen, minReclaim, pEnv);
        // Only the notice depends on --quiet and --json; the mailboxes are left out either way.
        if (nLeftOut > 0 && !options.bQuiet && !options.bJson) {
            std::cerr << ErrorPrefix << nLeftOut << (nLeftOut == 1 ? " mailbox" : " mailboxes") << " left out: ";
            if (minReclaim.IsAnyReclaim())
                std::cerr << "nothing to reclaim\n";
            else
                std::cerr << "a compaction would reclaim less than " << minReclaim.Text(options.bBytes) << '\n';
        }
    }
    // Placed after selection and threshold so that a dry run describes the same mailboxes the real
    // run would take.
    if (options.bDryRun)
        return PrintDryRun(options, strWorkDir, strUserFoldersDir, arrBases, arrChosen, arrUnseen, pEnv);

    // A scheduled run asks nothing: nobody is there to answer.
    const bool bCanAsk = !options.bIfHostClosed && CTerminalCheck::CanAsk();
    if (bClean && bCanAsk && !options.bYes) {
        const int nChecked = static_cast<int>(std::count(arrChosen.begin(), arrChosen.end(), true));
        // The question goes to stderr, so that redirected output holds nothing but the report.
        CConsole console(true, true, stdin, stderr);
        if (nChecked > 0 &&
            !console.AskYesNo("Back up " + std::to_string(nChecked) + (nChecked == 1 ? " mailbox" : " mailboxes") +
                              " into " + strUserFoldersDir + MailboxBackupFolderName + " and then empty " +
                              (nChecked == 1 ? "it" : "them") + "?")) {
            std::cerr << ErrorPrefix << "nothing was done\n";
            return ExitFailed;
        }
    }

    // Answers given in advance on the command line, which the observer gets before the run. If
    // neither backup option was given, m_nBackup keeps its default.
    CliAnswers answers;
    answers.m_bCloseHost = options.bYes;
    if (!options.strBackupTo.empty()) {
        answers.m_nBackup = BackupAnswer::Folder;
        answers.m_strBackupFolder = options.strBackupTo;
        if (answers.m_strBackupFolder.back() != '/')
            answers.m_strBackupFolder += '/';
    } else if (options.bNoBackup) {
        answers.m_nBackup = BackupAnswer::No;
    }
    const bool bTerminal = CTerminalCheck::IsErrorTerminal();
    CCliRunObserver observer(arrChosen, answers, bCanAsk, bTerminal);
    CRunReportPrinter printer(options.strCommand, strWorkDir, options.bBytes);
    // Under --quiet neither progress nor mailbox lines are shown. With JSON the observer gets no
    // output stream, because a mailbox line on stdout would break the single object printed at the
    // end.
    if (!options.bQuiet)
        observer.ShowRunAsItGoes(printer, PlanOf(arrBases, arrChosen, pEnv), options.bJson ? nullptr : stdout, pEnv);
    CHeldFileErrors heldErrors;
    Services services = global.services;
    // Set on a copy, so the global services keep their own reporter. heldErrors is declared before
    // runs and therefore outlives it.
    services.pErrorReporter = &heldErrors;
    CMaintenanceRuns runs(*pScope, strUserFoldersDir, services);
    // Has to come before Run, so that an interruption is already caught when the first mailbox is
    // worked on.
    observer.CatchInterrupt();
    const RunReport& report = runs.Run(options.operation, arrBases, observer);
    // Removes the progress line before further messages are written to the same terminal.
    observer.ClearProgress();

    // A scheduled run that meets Zarvell running has done what it was asked:
    // nothing, said in its result line (and so in the run log).
    const bool bSkipped = options.bIfHostClosed && report.end == RunEnd::HostKeptRunning;
    const std::string strResult = bSkipped ? SkippedWhileHostRunsText : ResultLine(options.operation, report);
    const std::vector<RestoreReport>& arrRestores = pScope->GetRestores();
    int nExitCode = ExitCodeOf(report, arrRestores, CInterruptCatcher::GetSignal(), bSkipped);
    // Folders that were not looked in rule out success. If nothing was selected and one folder was
    // unreadable, ExitSuccess becomes ExitFailed; with a mailbox done it becomes ExitPartial.
    // Worse statuses are left alone.
    if (!arrUnseen.empty() && nExitCode == ExitSuccess)
        nExitCode = report.CountOf(MailboxOutcome::Done) > 0 ? ExitPartial : ExitFailed;
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The log gets the unread folders in the same line as the result. The printed result goes
    // without them, as they are written to stderr separately.
    std::string strLogged = strResult;
    for (const std::string& strUnseen : arrUnseen)
        strLogged += "; " + strUnseen;
    const RunRecordResult record = pScope->Record(options.strCommand, report, strLogged);
    if (!record.manifests.IsOk()) {
        std::cerr << ErrorPrefix << ManifestNotWrittenText(record.manifests) << '\n';
        // The copies were made, but without their record no restore finds them.
        if (nExitCode == ExitSuccess)
            nExitCode = ExitPartial;
    }
    // Only a message: the mailboxes are done and the exit status stays, unlike with the manifests
    // above.
    if (!record.bLog)
        std::cerr << ErrorPrefix << "the run could not be written to the log " << record.strLogPath << '\n';

    // Under --quiet or --json stdout carries no mailbox lines in text, so PrintProblems is told to
    // put the failures on stderr.
    const bool bMailboxLines = !options.bQuiet && !options.bJson;
    PrintProblems(report, arrRestores, strWorkDir, observer.GetBoxes(), heldErrors.Get(), bMailboxLines,
                  !options.bIfHostClosed);
    for (const std::string& strUnseen : arrUnseen)
        std::cerr << ErrorPrefix << strUnseen << '\n';
    // Both forms come last, when the exit status is final. The text form is told which mailboxes
    // the observer has already printed.
    if (options.bJson)
        printer.PrintJson(std::cout, report, arrRestores, strResult, dSeconds, nExitCode);
    else
        printer.PrintText(std::cout, report, strResult, dSeconds, options.bQuiet, observer.GetPrintedMailboxes());
    std::cout.flush();
    // A report that could not be written, to a full disk for example, turns even a successful run
    // into ExitFailed.
    return std::cout ? nExitCode : ExitFailed;
}

// Builds one subcommand and ties its options to a RunOptions of its own. Options that do not apply
// to an operation are registered all the same, with a help text that says so, and RunMaintenance
// refuses them with an explanation.
void AddRunCommand(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode,
                   MaintenanceOperation operation, const std::string& strHelp)
{
    const std::string strName = OperationName(operation);
    const bool bClean = operation == MaintenanceOperation::CleanBackup;
    // Shared because the parser keeps references to the fields after this function has returned.
    // The callback below holds a copy of the pointer, which keeps them valid.
    auto pOptions = std::make_shared<RunOptions>();
    pOptions->strCommand = strName;
    pOptions->operation = operation;
    CLI::App* pCommand = app.add_subcommand(strName, strHelp);
    CLI::Option* pBackupTo = pCommand
                                 ->add_option("--backup-to", pOptions->strBackupTo,
                                              bClean ? "Not for clean: it always backs up into its own folder"
                                                     : "Answer the backup question with Yes and this folder")
                                 ->check(CLI::ExistingDirectory);
    const bool bBackup = operation == MaintenanceOperation::Backup;
    CLI::Option* pNoBackup = pCommand->add_flag(
        "--no-backup", pOptions->bNoBackup,
        bClean ? "Not for clean" : (bBackup ? "Not for backup" : "Answer the backup question with No"));
    // The exclusion works in both directions, whichever option comes first, and the parser reports
    // it before the callback runs.
    pBackupTo->excludes(pNoBackup);
    CLI::Option* pYes = pCommand->add_flag("--yes", pOptions->bYes,
                                           bClean ? "Close a running Zarvell and empty without asking"
                                                  : "Close a running Zarvell without asking");
    CLI::Option* pAll =
        pCommand->add_flag("--all", pOptions->bAll,
                           "Every mailbox of the installation, except backup copies (name those to include them)");
    CLI::Option* pMailboxes = pCommand->add_option(
        "MAILBOX", pOptions->arrMailboxes,
        "Mailboxes, folders (everything below) or patterns ('Customers/*') as \"pelloquin list\" names them "
        "(default: those discovery selects)");
    pAll->excludes(pMailboxes);
    pCommand->add_flag("-n,--dry-run", pOptions->bDryRun, "Tell what would be done, and change nothing");
    // Quiet and JSON exclude each other, so the code that prints never has to rank them.
    CLI::Option* pQuiet = pCommand->add_flag("-q,--quiet", pOptions->bQuiet, "Print only the result line");
    pCommand->add_flag("--json", pOptions->bJson, "Print the run's report as one JSON object")->excludes(pQuiet);
    pCommand->add_flag("--bytes", pOptions->bBytes, "Sizes in exact bytes");
    // Offered for compaction alone, so for other operations minReclaim stays empty and the
    // threshold is not applied.
    if (operation == MaintenanceOperation::Compact) {
        pCommand
            ->add_option("--min-reclaim",
                         "Leave out mailboxes whose compaction would reclaim less than SIZE (e.g. 10MiB) or PERCENT "
                         "of the mailbox's size (e.g. 20%); without names, those with nothing to reclaim are left "
                         "out unless it is 0")
            ->check(CLI::Validator(
                [pOptions](std::string& strThreshold) {
                    std::string strProblem;
                    // The validator also does the storing: it parses the text and puts the
                    // threshold into the options. An empty string returned means the value is
                    // accepted; any other text becomes the parser's error message.
                    pOptions->minReclaim = CReclaimThreshold::Parse(strThreshold, &strProblem);
                    return strProblem;
                },
                "SIZE|PERCENT%"));
    }
    pCommand
        ->add_flag("--if-host-closed", pOptions->bIfHostClosed,
                   "Ask nothing, and do nothing while Zarvell is running (for scheduled runs: the skipped run "
                   "is logged, and the exit status is 0)")
        ->excludes(pYes);
    // The callback runs during parsing, once this subcommand was given. nExitCode is held by
    // reference, so the caller's variable must still exist then.
    pCommand->callback([pGlobal, pOptions, &nExitCode] { nExitCode = RunMaintenance(*pGlobal, *pOptions); });
}

} // namespace

// Each call creates its own options, so the same flag on two commands never shares a value. They
// have to be registered before the command line is parsed.
void AddMaintenanceCommands(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode)
{
    AddRunCommand(app, pGlobal, nExitCode, MaintenanceOperation::Compact,
                  "Drop the messages Zarvell marked as deleted");
    AddRunCommand(app, pGlobal, nExitCode, MaintenanceOperation::Repair,
                  "Rebuild mailboxes from their data files alone");
    AddRunCommand(app, pGlobal, nExitCode, MaintenanceOperation::Backup, "Copy mailboxes into a backup folder");
    AddRunCommand(app, pGlobal, nExitCode, MaintenanceOperation::CleanBackup,
                  "Copy mailboxes into UserFolders/Template_Mailbox_Backup, then empty them");
}
