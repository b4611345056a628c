// The four maintenance runs (compact, backup, repair, clean/backup), free of
// any user-interface toolkit and of any page: a run is given the mailboxes
// of the installation and a CRunObserver, which chooses among them, answers
// the run's questions, hears how far it got and asks it to stop. Both front
// ends call Run and read the RunReport it returns; the wizard's page plays
// its check boxes and bar through CPageRunObserver.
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
// Nothing throws out of a run: a file error that ends a run is shown in the
// framework box and reported. One thread: the one that calls Run, on which
// the observer is called between units of work.
#pragma once

#include "maintenance/MailboxRewriter.h"
#include "maintenance/MaintenanceOperation.h"
#include "maintenance/RunObserver.h"
#include "maintenance/RunReport.h"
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
    // The scope and what the services bundle points to must outlive this
    // object; strUserFoldersDir ends with the separator.
    CMaintenanceRuns(CRunScope& scope, std::string strUserFoldersDir, const Services& services);
    virtual ~CMaintenanceRuns();

    // Runs operation over arrMailboxes, the base paths of the installation's
    // mailboxes in the order they are to be met (discovery's), of which the
    // observer chooses. What each mailbox's files hold afterwards is in the
    // report: done ones are rewritten, copied or emptied; every other one is
    // as it was, or waits to be put back from its complete copy (the report
    // says where). The report stays until the next run.
    const RunReport& Run(MaintenanceOperation operation, const std::vector<std::string>& arrMailboxes,
                         CRunObserver& observer);

    // The working directory followed by "Temp/Repair_Mailbox".
    std::string GetTempMailboxPath() const;
    // The scope's working directory, ending with the separator.
    const std::string& GetWorkingDir() const { return m_strWorkingDir; }
    // The user-folders directory the runs were given.
    const std::string& GetUserFoldersDir() const { return m_strUserFoldersDir; }

    const RunReport& GetLastReport() const { return m_report; }

private:
    enum class EntryStep { Work, Skip, Abort };

    void CompactOrRepair(bool bCompact);
    void BackupMailboxes();
    void CleanBackupMailboxes();
    // The scope's lock, the host guard and the settling of earlier
    // hand-overs; false (the report says why) when the run must not go on.
    bool BeginRun();
    // Abort, pump, and whether the observer chooses the nMailbox-th mailbox
    // (*pbChosen); Work only for a chosen one with a base path.
    EntryStep NextEntry(size_t nMailbox, bool* pbChosen);
    MailboxReport& Report(const std::string& strBase);
    // Report() for a mailbox the run now works on, told to the observer.
    MailboxReport& StartReport(const std::string& strBase);
    // Marks every chosen mailbox the run did not reach.
    void ReportUnreached();
    void EndWithFileError(const std::string& strText);
    bool IsAnyMailboxChosen();

    // Why the run must leave strBase alone, or "": a data or index file that
    // is a symbolic link, and, for a run that writes (bWrites), a restore the
    // mailbox still waits for.
    std::string WhyLeftAlone(const std::string& strBase, bool bWrites) const;
    // One mailbox of compact or repair, its backup included; the report
    // says why it was not done (or what the user should still know).
    MailboxWorkResult RewriteMailbox(bool bCompact, const std::string& strBase, bool bBackup,
                                     const std::string& strBackupFolder, MailboxReport& report);
    // One mailbox of backup, copied under a free name in strFolder; the
    // report says whether it was, and why not.
    void BackupMailbox(const std::string& strBase, const std::string& strFolder, MailboxReport& report);
    MailboxWorkResult HandOver(const std::string& strMailbox, const std::string& strTemp, std::string* pstrReason);
    // Every base path of the installation, live and temporary mailboxes.
    std::vector<std::string> ListInstallationBases() const;

    CRunScope& m_scope;
    std::string m_strWorkingDir;
    std::string m_strUserFoldersDir;
    Services m_services;
    CEnv* m_pEnv;
    std::unique_ptr<CMailboxHandOver> m_pHandOver;
    // Set for the length of a run.
    CRunObserver* m_pObserver = nullptr;
    const std::vector<std::string>* m_pMailboxes = nullptr;
    std::unique_ptr<CMailboxRewriter> m_pRewriter;
    // Made anew for every run, as the installation's files may have changed.
    std::unique_ptr<CBackupCopier> m_pCopier;
    RunReport m_report;
    // Mailboxes an earlier run left waiting to be restored and this run could
    // not settle -> the temporary base holding their copy.
    std::map<std::string, std::string> m_mapWaiting;
};
