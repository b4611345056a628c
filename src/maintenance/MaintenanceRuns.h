// The four maintenance runs of the processing page (compact, backup, repair,
// clean/backup), free of any user-interface toolkit: everything they need
// from the page comes through a CRunContext. The page's own buttons around a
// run are CProcessSteps'.
//
// Every run works inside the run scope it is handed (CRunScope: the
// installation's lock, one run at a time across programs; a run whose scope
// is not held changes nothing). It settles whatever an interrupted compact
// or repair left (through the scope), and holds each mailbox's lock
// from the moment it starts on it until its new files are in place: no other
// opener can add mail that a run would then drop, and none can find a
// mailbox half replaced. Compact and repair write the new pair as a
// temporary mailbox below "Temp/" and hand it over crash-safely.
//
// Each run leaves a RunReport that names every checked mailbox with what
// became of it, and shows the result line made from it (RunResult) in the
// prompt line, as the page shows it.
// Nothing throws out of a run: a file error that ends a run is shown in the
// framework box and reported. UI thread only; a run pumps the page's events
// between units of work, which is where Abort is seen.
#pragma once

#include "maintenance/MailboxRewriter.h"
#include "maintenance/RunContext.h"
#include "maintenance/RunReport.h"
#include "maintenance/TreeModel.h"
#include "platform/Env.h"
#include "platform/Services.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CBackupCopier;
class CMailboxHandOver;
class CRunScope;

inline constexpr const char* SelectMailboxText = "Please select a Mailbox ";
inline constexpr const char* CompactNoteText = "The Mailboxes in Red color need Compaction.";

class CMaintenanceRuns {
public:
    // The tables are discovery's (item -> mailbox name, item -> base path)
    // below the scope's working directory; strUserFoldersDir ends with the
    // separator. The context, the tables, the scope and what the services
    // bundle points to must outlive this object.
    CMaintenanceRuns(CRunContext& context, const std::map<TreeItemId, std::string>& mapItemName,
                     const std::map<TreeItemId, std::string>& mapItemPath, CRunScope& scope,
                     std::string strUserFoldersDir, const Services& services);
    virtual ~CMaintenanceRuns();

    // The runs. Each leaves its result in the prompt line and its report in
    // GetLastReport().
    // The run a WizardOption names (compact to clean/backup); nothing for
    // any other option.
    void Run(int nOption);
    void CompactMailboxes();
    void RepairMailboxes();
    void BackupMailboxes();
    void CleanBackupMailboxes();

    // The working directory followed by "Temp/Repair_Mailbox".
    std::string GetTempMailboxPath() const;

    const RunReport& GetLastReport() const { return m_report; }

private:
    enum class RewriteMode { Compact, Repair };
    // Which per-mailbox prologue steps the progress bar, as each run needs.
    enum class ProgressPerEntry { None, Every, CheckedOnly };
    enum class EntryStep { Work, Skip, Abort };

    void RunRewrites(RewriteMode mode);
    // The scope's lock, the host guard and the settling of earlier
    // hand-overs; false (the report says why) when the run must not go on.
    bool BeginRun();
    EntryStep NextEntry(TreeItemId item, const std::string& strBase, ProgressPerEntry progress, int nOption);
    MailboxReport& Report(const std::string& strBase);
    // Report() for a mailbox the run now works on, told to the context.
    MailboxReport& StartReport(const std::string& strBase);
    void FinishReport(const MailboxReport& report);
    // Marks every checked mailbox the run did not reach.
    void ReportUnreached();
    void EndWithFileError(const std::string& strText);
    bool IsAnyMailboxChecked();
    // The run of WizardOption nOption ended: its result line, when it has
    // one of its own, goes to the prompt line.
    void ShowResult(int nOption);

    // One mailbox of compact or repair, its backup included; the report
    // says why it was not done (or what the user should still know).
    MailboxWorkResult RewriteMailbox(RewriteMode mode, const std::string& strBase, bool bBackup,
                                     const std::string& strBackupFolder, MailboxReport& report);
    // One mailbox of backup, copied under a free name in strFolder; the
    // report says whether it was, and why not.
    void BackupMailbox(const std::string& strBase, const std::string& strFolder, MailboxReport& report);
    MailboxWorkResult HandOver(const std::string& strMailbox, const std::string& strTemp, std::string* pstrReason);
    // Every base path of the installation, live and temporary mailboxes.
    std::vector<std::string> ListInstallationBases() const;

    CRunContext& m_context;
    CRunScope& m_scope;
    const std::map<TreeItemId, std::string>& m_mapItemName;
    const std::map<TreeItemId, std::string>& m_mapItemPath;
    std::string m_strWorkingDir;
    std::string m_strUserFoldersDir;
    Services m_services;
    CEnv* m_pEnv;
    std::unique_ptr<CMailboxHandOver> m_pHandOver;
    std::unique_ptr<CMailboxRewriter> m_pRewriter;
    // Made anew for every run, as the installation's files may have changed.
    std::unique_ptr<CBackupCopier> m_pCopier;
    RunReport m_report;
    // Mailboxes an earlier run left waiting to be restored and this run could
    // not settle -> the temporary base holding their copy.
    std::map<std::string, std::string> m_mapWaiting;
};
