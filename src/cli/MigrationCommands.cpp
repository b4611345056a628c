/*
 * Registers the two migration commands and runs whichever the command line picks. Both share one
 * option struct and one run function, and the option code decides between mailboxes and templates.
 * A run finds the working directory, takes the run scope, settles restores, then walks the files
 * one by one through a single migration object created at the first file that needs it. Each
 * file's fate goes to standard error and to a list that is written to the run log at the end. The
 * completion text goes to standard output only when no file was left unmigrated.
 */
#include "MigrationCommands.h"

#include "CliMigrationObserver.h"
#include "ExitCodes.h"
#include "WorkingDirectory.h"

#include "maintenance/AppContext.h"
#include "maintenance/RunLog.h"
#include "maintenance/RunScope.h"
#include "migration/ConverterBinding.h"
#include "migration/MailboxMigration.h"
#include "migration/MigrationRecord.h"
#include "migration/TemplateMigration.h"
#include "platform/Env.h"
#include "platform/TerminalCheck.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// Begins the line that names an old mailbox that was not migrated, followed
// by its path and the reason.
constexpr const char* NotMigratedPrefix = "pelloquin: not migrated: ";
// Begins the line that names the file being migrated, followed by its path
// as it was given.
constexpr const char* MigratingPrefix = "migrating ";

// Filled in two steps: the parser writes the flags and files, and the command's callback adds the
// working directory and services just before the run.
struct MigrationOptions {
    int nOption = OptionMigrateMailbox;
    std::string strWorkDir;
    std::string strOldInstallDir;
    bool bYes = false;
    // Migrates again a file the installation's record says was migrated.
    bool bAgain = false;
    std::vector<std::string> arrFiles;
    Services services;
};

// Returns the exit status: bad usage without a working directory, success when every file is
// migrated now or was before, and failure otherwise. One failed file does not stop the loop, so
// the files after it still get their turn.
int RunMigrationCommand(const MigrationOptions& options)
{
    CEnv* pEnv = options.services.pEnv;
    std::string strWorkDir;
    if (!ResolveWorkingDir(pEnv, options.strWorkDir, &strWorkDir))
        return ExitBadUsage;
    // One run at a time; then whatever an interrupted compact or repair left.
    CRunScope scope(strWorkDir, options.services);
    // A scope that is not held means the run must not touch the installation, so this returns
    // before restores are settled or anything is logged.
    if (!scope.IsHeld()) {
        std::cerr << "pelloquin: " << scope.GetProblem() << '\n';
        return ExitFailed;
    }
    scope.SettleRestores();
    // A restore problem is told but does not stop the migration or change its exit status.
    for (const RestoreReport& restore : scope.GetRestores()) {
        if (!restore.strProblem.empty())
            std::cerr << "pelloquin: " << restore.strProblem << '\n';
    }

    CCliMigrationObserver observer(options.bYes, CTerminalCheck::CanAsk(), CTerminalCheck::IsErrorTerminal(), pEnv);
    MigrationSetup setup;
    setup.strModuleFolder = CAppContext::GetModuleFolder();
    setup.services = options.services;
    const bool bMailboxes = options.nOption == OptionMigrateMailbox;
    // Holds a reference to strWorkDir, which is declared before pRun and so outlives it.
    const auto fnWorkingDir = [&strWorkDir] { return strWorkDir; };
    std::string strOldInstallDir;
    // Stays empty for mailboxes, whose command has no --old-install option.
    if (!options.strOldInstallDir.empty())
        strOldInstallDir = std::filesystem::absolute(options.strOldInstallDir).lexically_normal().string();

    // One file at a time, so that each is named as its turn comes and each
    // failure is told when it happens; the installation stays locked by this
    // command throughout.
    observer.CatchInterrupt();
    // Declared after scope, observer and setup, so it is destroyed before them on every return.
    std::unique_ptr<CFileMigration> pRun;
    bool bAllMigrated = true;
    bool bHostKept = false;
    // What became of each file, for the run log.
    std::vector<CRunLog::Item> arrLogged;
    const char* pszCommand = bMailboxes ? MigrateMailboxesCommand : MigrateTemplatesCommand;
    CMigrationRecord record(strWorkDir, pEnv);
    int nMigrated = 0;
    int nAlready = 0;
    for (const std::string& strFile : options.arrFiles) {
        // The record is searched and written under this text, so both must use the same form: run
        // from /home/u, "old/../a.qbx" becomes /home/u/a.qbx. Normalizing is purely textual and
        // does not resolve symbolic links.
        const std::string strPath = std::filesystem::absolute(strFile).lexically_normal().string();
        if (!options.bAgain) {
            // Looked up before the abort check, so a file migrated earlier is reported as such
            // even after Ctrl-C. It leaves bAllMigrated true, because such a file is no failure.
            if (const std::optional<MigrationRecordEntry> earlier = record.Find(pszCommand, strPath)) {
                const std::string strWhat = "already migrated on " + earlier->strTime +
                                            (earlier->strNewPath.empty() ? "" : " to " + earlier->strNewPath);
                std::cerr << "pelloquin: " << strPath << ": " << strWhat << "; --again migrates it again" << std::endl;
                arrLogged.push_back({strPath, "left as it is: " + strWhat});
                ++nAlready;
                continue;
            }
        }
        if (observer.AbortRequested()) {
            // Never left out without a word: Ctrl-C stopped the run before it.
            std::cerr << NotMigratedPrefix << strPath << ": " << StoppedReason << std::endl;
            arrLogged.push_back({strPath, std::string("not migrated: ") + StoppedReason});
            continue;
        }
        observer.ShowLine(MigratingPrefix + strFile);
        // Begun when the first file is named, so that the question to close
        // Zarvell comes under the file it holds up.
        if (!pRun) {
            if (bMailboxes)
                pRun = CMailboxMigration::Begin(setup, fnWorkingDir, observer);
            else
                pRun = CTemplateMigration::Begin(setup, strOldInstallDir, fnWorkingDir, observer);
        }
        // No migration object means nothing was migrated in this run. The loop ends here with
        // bAllMigrated perhaps still true, which is why bHostKept is tested beside it below.
        if (!pRun) {
            bHostKept = true;
            break;
        }
        const MigrationFileResult result = pRun->MigrateFile(strPath);
        const bool bMigrated = result.outcome == MigrationOutcome::Migrated;
        if (bMigrated) {
            ++nMigrated;
            // A failed write to the record only warns: the file is migrated and still counts as
            // such, but a later run would not find it and would take it up again.
            if (const CStatus recorded = record.Add(pszCommand, strPath, result.strNewPath); !recorded.IsOk())
                std::cerr << "pelloquin: " << strPath << " was migrated, but the record of it could not be written ("
                          << recorded.Text() << "): it would not be known as migrated\n";
        }
        arrLogged.push_back({strPath, bMigrated ? (result.strNewPath.empty() ? std::string("migrated")
                                                                             : "migrated to " + result.strNewPath)
                                                : "not migrated: " + result.strReason});
        // A file that was migrated while an abort came in is logged and recorded as migrated, yet
        // falls through here so that the run ends as aborted, even if it was the last file.
        if (bMigrated && !observer.AbortRequested())
            continue;
        bAllMigrated = false;
        // Clears the status display before the error line is printed.
        observer.ClearStatus();
        if (!bMigrated)
            std::cerr << NotMigratedPrefix << strPath << ": " << result.strReason << std::endl;
    }
    observer.ClearStatus();

    if (bAllMigrated && !bHostKept) {
        // Only files migrated before: nothing was done, and that is no fault.
        const std::string strCompleted =
            nMigrated == 0 && nAlready > 0
                ? "Nothing to migrate: " + std::string(nAlready == 1 ? "the file was" : "every file was") +
                      " migrated before"
                : std::string(bMailboxes ? MailboxMigrationCompletedText : TemplateMigrationCompletedText);
        const char* pszCompleted = strCompleted.c_str();
        if (!scope.RecordMigration(pszCommand, pszCompleted, arrLogged))
            std::cerr << "pelloquin: the run could not be written to the log\n";
        std::cout << pszCompleted << '\n';
        std::cout.flush();
        // The stream is tested after the flush, so output that could not be written, as on a full
        // disk, turns the exit status into a failure.
        return std::cout ? ExitSuccess : ExitFailed;
    }
    std::string strEnd;
    // Abort is tested first, since an abort may also be why no migration object was made.
    if (observer.AbortRequested())
        strEnd = "aborted";
    else if (bHostKept)
        strEnd = "nothing was done: Zarvell is running (--yes closes it)";
    else
        strEnd = "not every file was migrated";
    if (!scope.RecordMigration(pszCommand, strEnd, arrLogged))
        std::cerr << "pelloquin: the run could not be written to the log\n";
    // When files merely failed, each was already named with its reason, so the closing line is
    // left to the log.
    if (observer.AbortRequested() || bHostKept)
        std::cerr << "pelloquin: " << strEnd << '\n';
    return ExitFailed;
}

// The parser keeps references into *pOptions, and the callback's copy of the pointer keeps that
// struct alive until parsing is over. nExitCode is held by reference and must outlive the parse
// too.
CLI::App* AddMigrationCommand(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode,
                              const std::string& strName, int nOption, const std::string& strHelp,
                              const std::string& strFilesHelp, const std::shared_ptr<MigrationOptions>& pOptions)
{
    pOptions->nOption = nOption;
    CLI::App* pCommand = app.add_subcommand(strName, strHelp);
    pCommand->add_flag("--yes", pOptions->bYes, "Close a running Zarvell without asking");
    pCommand->add_flag("--again", pOptions->bAgain,
                       "Migrate files again that this installation's record says were migrated before");
    pCommand->add_option("FILE", pOptions->arrFiles, strFilesHelp)->required()->check(CLI::ExistingFile);
    pCommand->callback([pGlobal, pOptions, &nExitCode] {
        // Copied here and not at registration, because the global options have their values only
        // once the command line is parsed.
        pOptions->strWorkDir = pGlobal->strWorkDir;
        pOptions->services = pGlobal->services;
        nExitCode = RunMigrationCommand(*pOptions);
    });
    return pCommand;
}

} // namespace

void AddMigrationCommands(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode)
{
    AddMigrationCommand(app, pGlobal, nExitCode, MigrateMailboxesCommand, OptionMigrateMailbox,
                        "Convert mailboxes of an older Zarvell version into the installation",
                        "Old mailbox data files (.qbx), converted in this order", std::make_shared<MigrationOptions>());

    // Kept in a variable because --old-install must be bound to the same struct that the shared
    // function binds the files to.
    auto pTemplates = std::make_shared<MigrationOptions>();
    CLI::App* pTemplatesCommand = AddMigrationCommand(
        app, pGlobal, nExitCode, MigrateTemplatesCommand, OptionMigrateTemplate,
        "Move templates of an older Zarvell installation into the working directory and register them",
        "Old templates (.qtf), migrated in this order", pTemplates);
    pTemplatesCommand
        ->add_option("--old-install", pTemplates->strOldInstallDir,
                     "The folder of the older Zarvell installation, which holds the templates' settings files")
        ->required()
        ->check(CLI::ExistingDirectory);
}
