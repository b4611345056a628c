#include "MaintenanceCommands.h"

#include "CliRunContext.h"
#include "ExitCodes.h"
#include "JsonText.h"
#include "WorkingDirectory.h"

#include "maintenance/AppContext.h"
#include "store/InstallationLock.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MailboxHandOver.h"
#include "maintenance/MaintenanceRuns.h"
#include "maintenance/MemoryTreeModel.h"
#include "platform/Env.h"
#include "store/MailboxFormat.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>

namespace {

const std::map<std::string, int> OptionNames = {
    {"compact", OptionCompact},
    {"backup", OptionBackup},
    {"repair", OptionRepair},
    {"clean", OptionCleanBackup},
};

struct ListOptions {
    std::string strWorkDir;
    std::string strOption = "compact";
    bool bJson = false;
};

struct RunOptions {
    int nOption = OptionCompact;
    std::string strWorkDir;
    std::string strBackupTo;
    bool bNoBackup = false;
    bool bYes = false;
    bool bAll = false;
    std::vector<std::string> arrMailboxes;
};

std::string Relative(const std::string& strPath, const std::string& strWorkDir)
{
    std::string strRelative =
        strPath.compare(0, strWorkDir.size(), strWorkDir) == 0 ? strPath.substr(strWorkDir.size()) : strPath;
    if (!strRelative.empty() && strRelative.back() == '/')
        strRelative.pop_back();
    return strRelative;
}

// The installation's tree as the processing page shows it for one option.
struct Installation {
    std::string strWorkDir;
    CMemoryTreeModel tree;
    CMailboxDiscovery discovery;
};

// False (the reason told on standard error) when no working directory is known.
bool Discover(CEnv* pEnv, const std::string& strGivenWorkDir, int nOption, Installation* pInstallation)
{
    if (!ResolveWorkingDir(pEnv, strGivenWorkDir, &pInstallation->strWorkDir))
        return false;
    pInstallation->discovery.FillMailboxTree(pInstallation->tree, pInstallation->strWorkDir, nOption);
    return true;
}

int RunList(const ListOptions& options)
{
    CEnv* pEnv = CEnv::Default();
    Installation installation{std::string(), CMemoryTreeModel(), CMailboxDiscovery(pEnv)};
    if (!Discover(pEnv, options.strWorkDir, OptionNames.at(options.strOption), &installation))
        return ExitBadUsage;
    const std::string& strWorkDir = installation.strWorkDir;
    CMemoryTreeModel& tree = installation.tree;
    const CMailboxDiscovery& discovery = installation.discovery;

    // Full path of every item: folders end with the separator, mailboxes are
    // base paths.
    std::map<TreeItemId, std::string> mapPaths;
    for (TreeItemId item : tree.GetTreeOrder()) {
        const MemoryTreeItem* pItem = tree.GetItem(item);
        const bool bRoot = pItem->parent == NoTreeItem;
        const bool bMailbox = !bRoot && pItem->nImage == ImageMailbox;
        const std::string strParentPath = bRoot ? strWorkDir : mapPaths[pItem->parent];
        std::string strPath = bRoot ? strWorkDir : strParentPath + pItem->strText + (bMailbox ? "" : "/");
        mapPaths[item] = strPath;

        uint64_t nSize = 0;
        if (bMailbox && !pEnv->GetFileSize(strPath + std::string(MailboxFormat::DataExtension), &nSize))
            nSize = 0;
        const bool bProcessed = discovery.m_mapItemPath.count(item) != 0;
        const bool bMarked = bProcessed && pItem->dwColor == TreeColorRed && pItem->bBold && pItem->bChecked;
        const std::string strRelative = bRoot ? std::string() : Relative(strPath, strWorkDir);
        const int nDepth = tree.GetDepth(item);

        if (options.bJson) {
            nlohmann::ordered_json line = {
                {"kind", bRoot ? "root" : bMailbox ? "mailbox" : "folder"},
                {"name", BytesToJsonText(pItem->strText)},
                {"path", BytesToJsonText(strRelative)},
                {"depth", nDepth},
                {"size", nSize},
                {"marked", bMarked},
                {"processed", bProcessed},
            };
            std::cout << line.dump() << '\n';
            continue;
        }
        std::cout << std::string(static_cast<size_t>(nDepth) * 2, ' ') << pItem->strText;
        if (!bRoot && !bMailbox)
            std::cout << '/';
        if (bMailbox) {
            std::cout << "  " << strRelative << "  " << nSize << " bytes";
            if (bMarked)
                std::cout << "  marked for compaction";
        }
        std::cout << '\n';
    }
    // A mailbox an interrupted run left in its temporary copy may be missing
    // from the tree above: it is named here, with where its copy is.
    for (const PendingRestore& pending : CMailboxHandOver(strWorkDir, pEnv).ListPendingRestores()) {
        const std::string strMailbox = pending.strMailbox.empty() ? std::string("(unreadable note)")
                                                                  : Relative(pending.strMailbox, strWorkDir);
        if (options.bJson) {
            nlohmann::ordered_json line = {
                {"kind", "waiting"},
                {"path", BytesToJsonText(strMailbox)},
                {"copy", BytesToJsonText(pending.strTempBase)},
            };
            std::cout << line.dump() << '\n';
        } else {
            std::cout << strMailbox << "  waiting to be restored from " << pending.strTempBase
                      << std::string(MailboxFormat::DataExtension) << " and " << pending.strTempBase
                      << std::string(MailboxFormat::IndexExtension) << '\n';
        }
    }
    std::cout.flush();
    return std::cout ? ExitSuccess : ExitFailed;
}

// Tells on standard error what became of every mailbox that was not done.
void PrintReport(const RunReport& report, const std::vector<RestoreReport>& arrRestores, const std::string& strWorkDir)
{
    for (const RestoreReport& restore : arrRestores) {
        if (!restore.strProblem.empty())
            std::cerr << "pelloquin: " << restore.strProblem << '\n';
        else if (restore.bRestored)
            std::cerr << "pelloquin: " << Relative(restore.strMailbox, strWorkDir)
                      << ": put back from its complete copy, left by an interrupted run\n";
    }
    for (const MailboxReport& mailbox : report.arrMailboxes) {
        const std::string strName = Relative(mailbox.strBase, strWorkDir);
        switch (mailbox.outcome) {
        case MailboxOutcome::Done:
            if (!mailbox.strReason.empty())
                std::cerr << "pelloquin: " << strName << ": done, but " << mailbox.strReason << '\n';
            break;
        case MailboxOutcome::Failed:
            std::cerr << "pelloquin: " << strName << ": not done: " << mailbox.strReason << '\n';
            break;
        case MailboxOutcome::NotReached:
            std::cerr << "pelloquin: " << strName << ": not done: "
                      << (mailbox.strReason.empty() ? std::string("the run ended before it") : mailbox.strReason)
                      << '\n';
            break;
        }
    }
}

int RunMaintenance(const RunOptions& options)
{
    CEnv* pEnv = CEnv::Default();
    Installation installation{std::string(), CMemoryTreeModel(), CMailboxDiscovery(pEnv)};
    if (!ResolveWorkingDir(pEnv, options.strWorkDir, &installation.strWorkDir))
        return ExitBadUsage;
    // Before anything else: one run at a time, then whatever an interrupted
    // run left, so that a mailbox waiting in its copy is back before names
    // are looked up.
    CInstallationLock runLock(installation.strWorkDir, pEnv);
    if (!runLock.IsHeld()) {
        std::cerr << "pelloquin: " << runLock.GetProblem() << '\n';
        return ExitFailed;
    }
    const std::vector<RestoreReport> arrRestores =
        CMailboxHandOver(installation.strWorkDir, pEnv).FinishPendingRestores();
    installation.discovery.FillMailboxTree(installation.tree, installation.strWorkDir, options.nOption);
    const std::string& strWorkDir = installation.strWorkDir;
    CMemoryTreeModel& tree = installation.tree;
    CMailboxDiscovery& discovery = installation.discovery;

    if (options.bAll) {
        for (const auto& entry : discovery.m_mapItemPath)
            tree.SetCheck(entry.first, true);
    } else if (!options.arrMailboxes.empty()) {
        std::map<std::string, TreeItemId> mapByPath;
        for (const auto& [item, strBase] : discovery.m_mapItemPath)
            mapByPath[Relative(strBase, strWorkDir)] = item;
        for (const std::string& strName : options.arrMailboxes) {
            if (mapByPath.count(strName) == 0) {
                std::cerr << "pelloquin: no mailbox " << strName << " below " << strWorkDir
                          << " (\"pelloquin list\" shows their names)\n";
                return ExitBadUsage;
            }
        }
        for (const auto& entry : discovery.m_mapItemPath)
            tree.SetCheck(entry.first, false);
        for (const std::string& strName : options.arrMailboxes)
            tree.SetCheck(mapByPath[strName], true);
    }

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
    const bool bTerminal = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
    CCliRunContext context(tree, answers, bTerminal, ::isatty(STDERR_FILENO) != 0);

    CAppContext app;
    app.m_strWorkingDir = strWorkDir;
    app.m_nOption = options.nOption;
    CMaintenanceRuns runs(context, discovery.m_mapItemName, discovery.m_mapItemPath, strWorkDir,
                          app.GetUserFoldersDirectory(), pEnv);
    context.CatchInterrupt();
    runs.OnProcess(context, options.nOption);

    std::cout << context.GetPrompt() << '\n';
    std::cout.flush();

    const RunReport& report = runs.GetLastReport();
    PrintReport(report, arrRestores, strWorkDir);
    if (report.end == RunEnd::HostKeptRunning)
        std::cerr << "pelloquin: nothing was done: Zarvell is running (--yes closes it)\n";
    if (report.end == RunEnd::NoBackupFolder)
        std::cerr << "pelloquin: nothing was done: no backup folder was chosen (--backup-to DIR)\n";
    bool bRestoresSettled = true;
    for (const RestoreReport& restore : arrRestores)
        bRestoresSettled = bRestoresSettled && restore.strProblem.empty();
    // Nothing selected (discovery marked no mailbox) is nothing to do, not a failure.
    const bool bNothingToDo = report.end == RunEnd::NothingSelected;
    const bool bComplete = (report.IsComplete() || bNothingToDo) && bRestoresSettled;
    return bComplete && std::cout ? ExitSuccess : ExitFailed;
}

void AddRunCommand(CLI::App& app, int& nExitCode, const std::string& strName, int nOption, const std::string& strHelp)
{
    auto pOptions = std::make_shared<RunOptions>();
    pOptions->nOption = nOption;
    CLI::App* pCommand = app.add_subcommand(strName, strHelp);
    pCommand->add_option("--workdir", pOptions->strWorkDir,
                         "Zarvell's working directory (default: what the start-up helper names)");
    CLI::Option* pBackupTo = pCommand->add_option("--backup-to", pOptions->strBackupTo,
                                                  "Answer the backup question with Yes and this folder")
                                 ->check(CLI::ExistingDirectory);
    CLI::Option* pNoBackup =
        pCommand->add_flag("--no-backup", pOptions->bNoBackup, "Answer the backup question with No");
    pBackupTo->excludes(pNoBackup);
    pCommand->add_flag("--yes", pOptions->bYes, "Close a running Zarvell without asking");
    CLI::Option* pAll = pCommand->add_flag("--all", pOptions->bAll, "Every mailbox of the installation");
    CLI::Option* pMailboxes = pCommand->add_option(
        "MAILBOX", pOptions->arrMailboxes,
        "Mailboxes as \"pelloquin list\" names them (default: those discovery selects)");
    pAll->excludes(pMailboxes);
    pCommand->callback([pOptions, &nExitCode] { nExitCode = RunMaintenance(*pOptions); });
}

} // namespace

void AddMaintenanceCommands(CLI::App& app, int& nExitCode)
{
    auto pList = std::make_shared<ListOptions>();
    CLI::App* pListCommand = app.add_subcommand("list", "Show the installation's mailbox tree");
    pListCommand->add_option("--workdir", pList->strWorkDir,
                             "Zarvell's working directory (default: what the start-up helper names)");
    pListCommand->add_option("--option", pList->strOption, "The operation the tree is shown for")
        ->check(CLI::IsMember({"compact", "backup", "repair", "clean"}));
    pListCommand->add_flag("--json", pList->bJson, "One JSON object per tree item per line");
    pListCommand->callback([pList, &nExitCode] { nExitCode = RunList(*pList); });

    AddRunCommand(app, nExitCode, "compact", OptionCompact, "Drop the messages Zarvell marked as deleted");
    AddRunCommand(app, nExitCode, "repair", OptionRepair, "Rebuild mailboxes from their data files alone");
    AddRunCommand(app, nExitCode, "backup", OptionBackup, "Copy mailboxes into a backup folder");
    AddRunCommand(app, nExitCode, "clean", OptionCleanBackup,
                  "Copy mailboxes into UserFolders/Template_Mailbox_Backup, then empty them");
}
