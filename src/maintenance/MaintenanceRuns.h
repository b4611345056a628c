// The four maintenance runs of the processing page (compact, backup, repair,
// clean/backup) and the steps that start one, free of any user-interface
// toolkit: everything they need from the page comes through a CRunContext,
// and the page's own buttons through a CProcessPageView.
//
// Every run first takes the installation's run lock (one run at a time per
// installation, across programs), then settles whatever an interrupted
// compact or repair left (CMailboxHandOver), and holds each mailbox's lock
// from the moment it starts on it until its new files are in place: no other
// opener can add mail that a run would then drop, and none can find a
// mailbox half replaced. Compact and repair write the new pair as a
// temporary mailbox below "Temp/" and hand it over crash-safely.
//
// Each run leaves its result text in the prompt line, as the page shows it,
// and a RunReport that names every checked mailbox with what became of it.
// Nothing throws out of a run: a file error that ends a run is shown in the
// framework box and reported. UI thread only; a run pumps the page's events
// between units of work, which is where Abort is seen.
#pragma once

#include "maintenance/ProcessPageView.h"
#include "maintenance/RunContext.h"
#include "maintenance/RunReport.h"
#include "maintenance/TreeModel.h"
#include "platform/Env.h"

#include <map>
#include <memory>
#include <string>

class CHostProcesses;
class CInstallationLock;
class CMailbox;
class CMailboxHandOver;

// Bytes of the data file that repair reads per step.
inline constexpr size_t RepairChunkSize = 10240;
// State given to every message repair rebuilds.
inline constexpr uint32_t RepairedMessageState = 3;

inline constexpr const char* SelectMailboxText = "Please select a Mailbox ";
inline constexpr const char* CompactNoteText = "The Mailboxes in Red color need Compaction.";

// What became of one mailbox that compact or repair worked on.
enum class MailboxWorkResult {
    // The rebuilt pair stands in place of the mailbox's old files.
    Completed,
    // The user asked to stop; the mailbox's files are untouched.
    Aborted,
    // The mailbox could not be read, the rebuilt pair not written, or not
    // put in place; the mailbox's files are untouched, or it is waiting to be
    // restored from the temporary pair (the report says which).
    Failed,
};

class CMaintenanceRuns {
public:
    // The tables are discovery's (item -> mailbox name, item -> base path);
    // both folders end with the separator. pHost null: the real process
    // table. The context, the tables and pEnv must outlive this object.
    CMaintenanceRuns(CRunContext& context, const std::map<TreeItemId, std::string>& mapItemName,
                     const std::map<TreeItemId, std::string>& mapItemPath, std::string strWorkingDir,
                     std::string strUserFoldersDir, CEnv* pEnv, CHostProcesses* pHost = nullptr);
    virtual ~CMaintenanceRuns();

    // The page's operation button: the option's texts again, then the run
    // with the wizard locked, the button disabled meanwhile.
    void OnProcess(CProcessPageView& view, int nOption);
    // Button text, prompt and note for a WizardOption; clears the abort flag.
    void SetOperationTexts(CProcessPageView& view, int nOption);
    // Locks the wizard, runs the option's operation, unlocks the wizard.
    void RunOperation(CProcessPageView& view, int nOption);

    // The runs. Each leaves its result in the prompt line and its report in
    // GetLastReport().
    void CompactMailboxes();
    void RepairMailboxes();
    void BackupMailboxes();
    void CleanBackupMailboxes();

    // Copies every live message of the mailbox at strSource into the empty
    // mailbox strTarget and, when all were copied, puts that pair in place of
    // the mailbox's files (holding the mailbox's lock throughout).
    MailboxWorkResult CompactMailbox(const std::string& strSource, const std::string& strTarget);
    // Rebuilds strTarget from strSource's data file alone, cut at every record
    // marker, and puts it in place as compact does.
    MailboxWorkResult RebuildMailbox(const std::string& strSource, const std::string& strTarget);
    // Adds one piece of a data file to mailbox as a message; the data file's
    // leading signature and empty pieces are not messages. False only when
    // the mailbox could not take it. The piece is consumed.
    bool AddPieceAsMessage(CMailbox& mailbox, std::string strPiece);

    // The working directory followed by "Temp/Repair_Mailbox".
    std::string GetTempMailboxPath() const;

    const RunReport& GetLastReport() const { return m_report; }

private:
    enum class RewriteMode { Compact, Repair };
    // Which per-mailbox prologue steps the progress bar, as each run needs.
    enum class ProgressPerEntry { None, Every, CheckedOnly };
    enum class EntryStep { Work, Skip, Abort };

    void RunRewrites(RewriteMode mode);
    // The installation's lock (taken by the caller for the whole run), the
    // host guard and the settling of earlier hand-overs; false (the report
    // says why) when the run must not go on.
    bool BeginRun(const CInstallationLock& runLock);
    EntryStep NextEntry(TreeItemId item, const std::string& strBase, ProgressPerEntry progress,
                        const char* pszAborted);
    MailboxReport& Report(const std::string& strBase);
    // Marks every checked mailbox the run did not reach.
    void ReportUnreached();
    void EndWithFileError(const std::string& strText);
    bool IsAnyMailboxChecked();
    void SetResultText(const char* pszOne, const char* pszMany, int nCount);

    // One mailbox of compact or repair, its backup included; *pstrReason
    // says why it was not done (or what the user should still know).
    MailboxWorkResult RewriteMailbox(RewriteMode mode, const std::string& strBase, bool bBackup,
                                     const std::string& strBackupFolder, MailboxReport& report);
    MailboxWorkResult CopyLiveMessages(CMailbox& source, const std::string& strTemp, uint32_t nDataMode,
                                       uint32_t nIndexMode, std::string* pstrReason);
    MailboxWorkResult RebuildFromData(const std::string& strSource, const std::string& strTemp, uint32_t nDataMode,
                                      uint32_t nIndexMode, std::string* pstrReason);
    MailboxWorkResult HandOver(const std::string& strMailbox, const std::string& strTemp, std::string* pstrReason);
    // True when target, just opened at strTemp, is open and holds nothing
    // but its two headers; it then gets the mailbox's permission bits.
    bool PrepareTemp(CMailbox& target, const std::string& strTemp, uint32_t nDataMode, uint32_t nIndexMode,
                     std::string* pstrReason);
    bool HasRoomFor(const std::string& strMailbox, const std::string& strTemp, uint64_t nBytes,
                    std::string* pstrReason);
    bool TakeBackup(const std::string& strBase, const std::string& strBackupFolder, std::string* pstrBackupBase,
                    std::string* pstrReason);
    bool IsFileOfInstallation(const FileStatus& status);
    std::string WriteFailureReason(const std::string& strPath);

    CRunContext& m_context;
    const std::map<TreeItemId, std::string>& m_mapItemName;
    const std::map<TreeItemId, std::string>& m_mapItemPath;
    std::string m_strWorkingDir;
    std::string m_strUserFoldersDir;
    CEnv* m_pEnv;
    CHostProcesses* m_pHost;
    std::unique_ptr<CMailboxHandOver> m_pHandOver;
    RunReport m_report;
    // Mailboxes an earlier run left waiting to be restored and this run could
    // not settle -> the temporary base holding their copy.
    std::map<std::string, std::string> m_mapWaiting;
    // (device, inode) of every file of the installation's mailboxes, gathered
    // when a backup first needs them -> the file's path.
    std::map<std::pair<uint64_t, uint64_t>, std::string> m_mapInstallationFiles;
    bool m_bInstallationFilesKnown = false;
};
