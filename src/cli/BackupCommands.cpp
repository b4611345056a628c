/*
 * Lists the recorded backup copies of mailboxes and puts a mailbox back from one of them, as two
 * subcommands of the command line. Both resolve the working directory first and then ask a backup
 * catalog for its records; listing filters and prints them, while restoring settles on a mailbox,
 * then on a copy, and then either tells what would happen or runs the restore. A real restore
 * takes the run scope before it reads the catalog and keeps it until the run is recorded and
 * printed; a dry run has no scope. Results go to standard output and problems to standard error,
 * and the exit code returns through a reference the callbacks hold.
 */
#include "BackupCommands.h"

#include "ByteSize.h"
#include "CliRunObserver.h"
#include "ExitCodes.h"
#include "JsonText.h"
#include "MaintenanceCommands.h"
#include "NameText.h"
#include "RunReportPrinter.h"
#include "TextTable.h"
#include "WorkingDirectory.h"

#include "maintenance/AppContext.h"
#include "maintenance/BackupCatalog.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MailboxLock.h"
#include "maintenance/MailboxReasons.h"
#include "maintenance/MailboxRestore.h"
#include "maintenance/RunResult.h"
#include "maintenance/RunScope.h"
#include "platform/TerminalCheck.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

namespace {

constexpr const char* ErrorPrefix = "pelloquin: ";
// Stands only in the table's STATE column, where a copy with a problem shows the problem text;
// JSON has a boolean instead.
constexpr const char* WholeText = "whole";

// An empty strName means the copies of every mailbox.
struct BackupsOptions {
    std::string strName;
    std::vector<std::string> arrFolders;
    bool bJson = false;
    bool bBytes = false;
};

struct RestoreOptions {
    std::string strName;
    // Empty means the latest suitable copy; otherwise a copy's base path or the path of one of its
    // files.
    std::string strFrom;
    std::vector<std::string> arrFolders;
    bool bYes = false;
    bool bDryRun = false;
    bool bQuiet = false;
    bool bJson = false;
    bool bBytes = false;
};

// A path as the commands print it: below the working directory without it.
std::string Shown(const std::string& strPath, const std::string& strWorkDir)
{
    // Only a leading match is cut, by length, and escaping comes last, on what remains. With "/m/"
    // as working directory, "/m/Inbox" shows as "Inbox", while "/other/Inbox" stays whole. Names
    // are joined to strWorkDir without a separator elsewhere here, so it has to end with one.
    return CNameText::Escape(strPath.compare(0, strWorkDir.size(), strWorkDir) == 0 ? strPath.substr(strWorkDir.size())
                                                                                    : strPath);
}

// The base path a copy's name stands for: the name itself, or the name of
// one of its files.
std::string CopyBaseOf(const std::string& strCopy)
{
    // At most one extension is removed. The size test is strict, so a text that is nothing but an
    // extension is kept instead of becoming an empty base path.
    for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
        if (strCopy.size() > strExtension.size() &&
            strCopy.compare(strCopy.size() - strExtension.size(), strExtension.size(), strExtension) == 0)
            return strCopy.substr(0, strCopy.size() - strExtension.size());
    }
    return strCopy;
}

// Why copy (a whole pair or not) cannot be put back, as a clause; "" when
// it is whole.
std::string PairProblem(CBackupCatalog& catalog, const std::string& strCopyBase, const BackupRecord* pRecord)
{
    // pRecord may be null: a copy named with --from need not have a record. For a generic failure
    // the clause is put together from the path and the detail; other causes use the status's own
    // text.
    const CStatus whole = catalog.CheckWhole(strCopyBase, pRecord);
    if (whole.IsOk())
        return std::string();
    return "not a whole pair: " +
           (whole == FileErrorCause::Generic ? whole.GetPath() + " " + whole.GetDetail() : whole.Text());
}

int RunBackups(const GlobalOptions& global, const BackupsOptions& options)
{
    CEnv* pEnv = global.services.pEnv;
    std::string strWorkDir;
    if (!ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir))
        return ExitBadUsage;
    CBackupCatalog catalog(strWorkDir, pEnv);
    std::vector<BackupRecord> arrCopies = catalog.ListCopies(options.arrFolders);
    // The listing prints mailbox names escaped and relative to the working directory, so the name
    // typed is unescaped and made absolute before it is compared. A name copied from the output
    // therefore finds its mailbox again.
    if (!options.strName.empty())
        std::erase_if(arrCopies, [&](const BackupRecord& record) {
            return !catalog.IsCopyOf(record, strWorkDir + CNameText::Unescape(options.strName));
        });

    // Each copy is a separate object on its own line, so the output can be read line by line; with
    // no copies, standard output stays empty.
    if (options.bJson) {
        for (const BackupRecord& record : arrCopies) {
            const std::string strProblem = PairProblem(catalog, record.strCopyBase, &record);
            nlohmann::ordered_json line = {{JsonSchemaKey, JsonSchemaVersion},
                                           {"mailbox", Shown(record.strMailbox, strWorkDir)},
                                           {"copy", CNameText::Escape(record.strCopyBase)},
                                           {"time", record.strTime},
                                           {"run", record.strRun},
                                           {"size", record.nDataSize + record.nIndexSize},
                                           {"data_size", record.nDataSize},
                                           {"index_size", record.nIndexSize},
                                           {"whole", strProblem.empty()}};
            // The key is present only when "whole" is false, unlike in the restore's dry run,
            // where "problem" is present in either case and null when there is none.
            if (!strProblem.empty())
                line["problem"] = strProblem;
            std::cout << line.dump() << '\n';
        }
    } else if (!arrCopies.empty()) {
        // One flag per column, in the order of the header row; only SIZE has it set. A new column
        // needs a flag here and a cell in both AddRow calls.
        CTextTable table({false, false, false, true, false, false});
        table.AddRow({"MAILBOX", "MADE", "RUN", "SIZE", "COPY", "STATE"});
        for (const BackupRecord& record : arrCopies) {
            const std::string strProblem = PairProblem(catalog, record.strCopyBase, &record);
            table.AddRow({Shown(record.strMailbox, strWorkDir), record.strTime,
                          record.strRun.empty() ? std::string("-") : record.strRun,
                          CByteSize::Text(record.nDataSize + record.nIndexSize, options.bBytes),
                          CNameText::Escape(record.strCopyBase), strProblem.empty() ? WholeText : strProblem});
        }
        table.Print(std::cout);
    }
    // Output is buffered, so a failed write, for example to a full disk, may show in the stream's
    // state only after the flush. The tests of std::cout below depend on this order.
    std::cout.flush();
    if (arrCopies.empty()) {
        std::cerr << ErrorPrefix << "no backup copy"
                  << (options.strName.empty() ? std::string() : " of " + options.strName) << " is recorded below "
                  << strWorkDir << (options.arrFolders.empty() ? "" : " or in the folders named") << '\n';
        // Finding nothing is a success when all copies were asked for, but a failure when a
        // mailbox was named. Output that could not be written fails in both cases.
        return options.strName.empty() && std::cout ? ExitSuccess : ExitFailed;
    }
    return std::cout ? ExitSuccess : ExitFailed;
}

// The mailbox NAME stands for and whether it is one: a mailbox of the
// installation that is no backup copy, or one a manifest records copies of
// (it may have been deleted since).
bool FindMailbox(CEnv* pEnv, const std::string& strWorkDir, const std::string& strName,
                 const std::vector<BackupRecord>& arrCopies, CBackupCatalog& catalog, std::string* pstrMailbox)
{
    // Unescaping comes first, then trailing slashes go, so "Inbox/" and "Inbox" name the same
    // mailbox. The path is stored in *pstrMailbox even when the function then returns false.
    std::string strRelative = CNameText::Unescape(strName);
    while (!strRelative.empty() && strRelative.back() == '/')
        strRelative.pop_back();
    *pstrMailbox = strWorkDir + strRelative;
    // A mailbox found on disk decides the answer at once: if it is itself a backup copy the result
    // is false, and the records are not asked. Only a path that discovery does not find gets as
    // far as the manifests' records.
    for (const MailboxTreeNode& mailbox :
         CMailboxDiscovery::ProcessedMailboxes(CMailboxDiscovery(pEnv).Discover(strWorkDir, OptionBackup))) {
        if (mailbox.strPath == *pstrMailbox)
            return !mailbox.bBackups;
    }
    return std::any_of(arrCopies.begin(), arrCopies.end(),
                       [&](const BackupRecord& record) { return catalog.IsCopyOf(record, *pstrMailbox); });
}

// What the restore would do, told without writing anything; exit 1 when it
// would fail.
int PrintRestoreDryRun(const RestoreOptions& options, const std::string& strWorkDir, const std::string& strMailbox,
                       const std::string& strCopyBase, const BackupRecord* pRecord, const std::string& strProblem,
                       CEnv* pEnv)
{
    // A problem with the copy takes precedence over one with the lock, so only the first reason is
    // told. The lock is taken just to learn whether the mailbox could be had now, and is released
    // before anything is printed; the answer can change before a real run.
    std::string strWouldFail = strProblem;
    CMailboxLock lock(pEnv);
    const CStatus held = lock.Acquire(strMailbox, false);
    lock.Release();
    if (strWouldFail.empty() && !held.IsOk())
        strWouldFail = MailboxReasons::OpenFailure(held);
    CAppContext app;
    app.m_strWorkingDir = strWorkDir;
    // One file of the pair is enough for a save, so a half-present mailbox counts too. With
    // neither file there is nothing to save, and strSavedAs stays empty.
    const bool bSaved =
        pEnv->PathExists(FileNames::DataFileOf(strMailbox)) || pEnv->PathExists(FileNames::IndexFileOf(strMailbox));
    const std::string strSavedAs =
        bSaved ? MakeUniqueBasePath(app.GetUserFoldersDirectory() + MailboxBackupFolderName +
                                        FileNames::NameOf(strMailbox),
                                    {MailboxFormat::DataExtension, MailboxFormat::IndexExtension,
                                     MailboxFormat::CompanionExtension1, MailboxFormat::CompanionExtension2},
                                    pEnv)
               : std::string();
    const std::string strName = Shown(strMailbox, strWorkDir);
    // A copy without a record gives null for "made", and a restore expected to succeed gives null
    // for "problem". "backup" is an empty string, not null, when no present files would be saved.
    if (options.bJson) {
        nlohmann::ordered_json line = {
            {JsonSchemaKey, JsonSchemaVersion},
            {"path", strName},
            {"would", "restore"},
            {"from", CNameText::Escape(strCopyBase)},
            {"made", pRecord ? nlohmann::ordered_json(pRecord->strTime) : nlohmann::ordered_json()},
            {"backup", CNameText::Escape(strSavedAs)},
            {"problem", strWouldFail.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(strWouldFail)},
            {"changed", false}};
        std::cout << line.dump() << '\n';
    } else {
        std::cout << strName << ": would be put back from " << CNameText::Escape(strCopyBase);
        if (pRecord)
            std::cout << " (made " << pRecord->strTime << (pRecord->strRun.empty() ? "" : " by " + pRecord->strRun)
                      << ", " << CByteSize::Text(pRecord->nDataSize + pRecord->nIndexSize, options.bBytes) << ")";
        if (bSaved)
            std::cout << "; its present files, " << CByteSize::Text(MailboxPairSize(strMailbox, pEnv), options.bBytes)
                      << ", saved first as " << CNameText::Escape(strSavedAs);
        if (!strWouldFail.empty())
            std::cout << " (but it would fail now: " << strWouldFail << ")";
        std::cout << "\nNothing was changed (dry run)\n";
    }
    std::cout.flush();
    if (!strWouldFail.empty())
        std::cerr << ErrorPrefix << "the restore would fail: " << strName << ": " << strWouldFail << '\n';
    // Unwritable output is a failure even when the restore itself would succeed.
    if (!std::cout)
        return ExitFailed;
    return strWouldFail.empty() ? ExitSuccess : ExitFailed;
}

int RunRestore(const GlobalOptions& global, const RestoreOptions& options)
{
    // Taken before the scope, so the seconds reported include settling earlier restores and
    // searching for copies, but not writing the run's record, which comes after the time is read.
    const auto start = std::chrono::steady_clock::now();
    CEnv* pEnv = global.services.pEnv;
    std::string strWorkDir;
    if (!ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir))
        return ExitBadUsage;
    CAppContext app;
    app.m_strWorkingDir = strWorkDir;

    // One run at a time, and whatever an interrupted run left first.
    std::unique_ptr<CRunScope> pScope;
    // pScope stays null in a dry run. It is dereferenced only below the dry run's return, and code
    // that uses it must stay there.
    if (!options.bDryRun) {
        pScope = std::make_unique<CRunScope>(strWorkDir, global.services);
        if (!pScope->IsHeld()) {
            std::cerr << ErrorPrefix << pScope->GetProblem() << '\n';
            return ExitFailed;
        }
        // This has to come before the catalog is read, so that the mailbox and copy are chosen
        // from the settled state. What it settled is fetched later through GetRestores and counts
        // in the exit code and the report.
        pScope->SettleRestores();
    }

    std::vector<std::string> arrFolders = options.arrFolders;
    const std::string strFrom = options.strFrom.empty() ? std::string() : CopyBaseOf(options.strFrom);
    // The folder of the named copy is searched as well, so a record kept there is found without
    // --in. This also lets FindMailbox accept a deleted mailbox that only such a record knows.
    if (!strFrom.empty())
        arrFolders.push_back(FileNames::FolderOf(strFrom));
    CBackupCatalog catalog(strWorkDir, pEnv);
    const std::vector<BackupRecord> arrAll = catalog.ListCopies(arrFolders);
    std::string strMailbox;
    if (!FindMailbox(pEnv, strWorkDir, options.strName, arrAll, catalog, &strMailbox)) {
        std::cerr << ErrorPrefix << "no mailbox " << options.strName << " below " << strWorkDir
                  << ", and no backup copy of one (\"pelloquin list\" and \"pelloquin " << BackupsCommandName
                  << "\" show their names)\n";
        return ExitBadUsage;
    }
    std::vector<BackupRecord> arrCopies;
    for (const BackupRecord& record : arrAll) {
        if (catalog.IsCopyOf(record, strMailbox))
            arrCopies.push_back(record);
    }
    // Null means the copy has no record. With --from it points into arrAll, and otherwise it comes
    // from a search of arrCopies, so neither vector may change once it is set.
    const BackupRecord* pRecord = nullptr;
    std::string strCopyBase;
    if (strFrom.empty()) {
        // Copies that earlier restores saved are passed over here, so there may be no result
        // although arrCopies is not empty; the message then says so. Such a copy can still be
        // named with --from.
        pRecord = CBackupCatalog::LatestToRestore(arrCopies);
        if (!pRecord) {
            std::cerr << ErrorPrefix << "no backup copy of " << options.strName << " is recorded"
                      << (arrCopies.empty() ? "" : " apart from those restores saved") << " (\"pelloquin "
                      << BackupsCommandName << "\" lists the copies; --from COPY names one)\n";
            return ExitFailed;
        }
        strCopyBase = pRecord->strCopyBase;
    } else {
        strCopyBase = strFrom;
        FileStatus from;
        // The same copy can be reached by different paths, such as a relative one or one through a
        // link, so the data files' identity is compared besides the text. If the named data file
        // has no status, only the text counts. The loop does not stop at a match: if the second
        // and fifth records match, the fifth is used.
        const bool bFrom = pEnv->GetFileStatus(FileNames::DataFileOf(strFrom), &from);
        for (const BackupRecord& record : arrAll) {
            FileStatus recorded;
            if (record.strCopyBase == strFrom ||
                (bFrom && pEnv->GetFileStatus(FileNames::DataFileOf(record.strCopyBase), &recorded) &&
                 recorded.IsSameFile(from)))
                pRecord = &record;
        }
    }
    if (options.bDryRun)
        return PrintRestoreDryRun(options, strWorkDir, strMailbox, strCopyBase, pRecord,
                                  PairProblem(catalog, strCopyBase, pRecord), pEnv);

    // --yes answers the question about closing the running host in advance; CanAsk tells the
    // observer whether other answers can come from a terminal.
    CliAnswers answers;
    answers.m_bCloseHost = options.bYes;
    CCliRunObserver observer({true}, answers, CTerminalCheck::CanAsk(), false);
    CMailboxRestore restore(*pScope, app.GetUserFoldersDirectory(), global.services);
    // The report and the list of restores below are held by reference, so restore and pScope must
    // stay alive until both have been printed.
    const RunReport& report = restore.Run(strMailbox, strCopyBase, pRecord, observer);

    const std::string strResult = CMailboxRestore::ResultLine(report);
    const std::vector<RestoreReport>& arrRestores = pScope->GetRestores();
    int nExitCode = ExitCodeOf(report, arrRestores, 0, false);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const RunRecordResult record = pScope->Record(RestoreCommandName, report, strResult);
    // A missing manifest entry only lowers a success to a partial result; a code that already
    // tells of something worse is kept. A log that cannot be written is told below but leaves the
    // exit code alone.
    if (!record.manifests.IsOk()) {
        std::cerr << ErrorPrefix << ManifestNotWrittenText(record.manifests) << '\n';
        if (nExitCode == ExitSuccess)
            nExitCode = ExitPartial;
    }
    if (!record.bLog)
        std::cerr << ErrorPrefix << "the run could not be written to the log " << record.strLogPath << '\n';
    const bool bMailboxLines = !options.bQuiet && !options.bJson;
    PrintProblems(report, arrRestores, strWorkDir, observer.GetBoxes(), {}, bMailboxLines, true);
    CRunReportPrinter printer(RestoreCommandName, strWorkDir, options.bBytes);
    // The JSON object contains the exit code, so every change to nExitCode has to be made before
    // this point. Only a failure of standard output itself can still alter what is returned.
    if (options.bJson)
        printer.PrintJson(std::cout, report, arrRestores, strResult, dSeconds, nExitCode);
    else
        printer.PrintText(std::cout, report, strResult, dSeconds, options.bQuiet, {});
    std::cout.flush();
    return std::cout ? nExitCode : ExitFailed;
}

} // namespace

// The callbacks run during parsing, after this function has returned. They hold shared pointers,
// which keep the option structures alive for the parser to fill, but nExitCode only by reference,
// so the caller's variable must outlive the parse.
void AddBackupCommands(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode)
{
    auto pBackups = std::make_shared<BackupsOptions>();
    CLI::App* pList =
        app.add_subcommand(BackupsCommandName, "List the backup copies with their mailbox, time, size and the run that "
                                               "made them");
    pList->add_option("NAME", pBackups->strName, "Only the copies of this mailbox, as \"pelloquin list\" names it");
    // The check rejects a folder that does not exist while the arguments are parsed, so the
    // command does not start.
    pList->add_option("--in", pBackups->arrFolders, "Also a backup folder outside the installation (repeatable)")
        ->check(CLI::ExistingDirectory);
    pList->add_flag("--json", pBackups->bJson, "One JSON object per copy");
    pList->add_flag("--bytes", pBackups->bBytes, "Sizes in exact bytes");
    pList->callback([pGlobal, pBackups, &nExitCode] { nExitCode = RunBackups(*pGlobal, *pBackups); });

    auto pRestore = std::make_shared<RestoreOptions>();
    CLI::App* pCommand = app.add_subcommand(
        RestoreCommandName, "Put a mailbox back from its latest backup copy, saving its present files first");
    pCommand->add_option("NAME", pRestore->strName, "The mailbox, as \"pelloquin list\" names it")->required();
    // No check for an existing file is attached, because a base path without its extension is
    // normally not a file itself.
    pCommand->add_option("--from", pRestore->strFrom,
                         "The copy to put back (its path without extension, as \"pelloquin backups\" shows it)");
    pCommand
        ->add_option("--in", pRestore->arrFolders,
                     "Also look for copies in this backup folder outside the installation (repeatable)")
        ->check(CLI::ExistingDirectory);
    pCommand->add_flag("--yes", pRestore->bYes, "Close a running Zarvell without asking");
    pCommand->add_flag("-n,--dry-run", pRestore->bDryRun, "Tell what would be done, and change nothing");
    CLI::Option* pQuiet = pCommand->add_flag("-q,--quiet", pRestore->bQuiet, "Print only the result line");
    // Giving both --json and --quiet is a parse error, so RunRestore never has to choose between
    // them.
    pCommand->add_flag("--json", pRestore->bJson, "Print the restore's report as one JSON object")->excludes(pQuiet);
    pCommand->add_flag("--bytes", pRestore->bBytes, "Sizes in exact bytes");
    pCommand->callback([pGlobal, pRestore, &nExitCode] { nExitCode = RunRestore(*pGlobal, *pRestore); });
}
