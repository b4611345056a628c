// The four maintenance runs of the processing page (compact, backup, repair,
// clean/backup) and the steps that start one, free of any user-interface
// toolkit: everything they need from the page comes through a CRunContext,
// and the page's own buttons through a CProcessPageView.
//
// Compact and repair rewrite a mailbox through the temporary mailbox
// "Temp/Repair_Mailbox" below the working directory. Once the rebuilt pair
// there is complete and on disk, a restore note (CRestoreMarker) is written
// beside it; only then are the mailbox's old files removed and the rebuilt
// pair copied into their place; the note goes when the copy is on disk. A
// run that finds a note first puts that mailbox back. So at every moment a
// mailbox's messages are either in its own files or in a complete pair that
// the next compact or repair restores, never only in a half of each.
#pragma once

#include "maintenance/ProcessPageView.h"
#include "maintenance/RunContext.h"
#include "maintenance/TreeModel.h"
#include "platform/Env.h"

#include <map>
#include <string>

class CHostProcesses;
class CMailbox;

// Bytes of the data file that repair reads per step.
inline constexpr size_t RepairChunkSize = 10240;
// State given to every message repair rebuilds.
inline constexpr uint32_t RepairedMessageState = 3;

inline constexpr const char* TempMailboxFolder = "Temp/";
inline constexpr const char* SelectMailboxText = "Please select a Mailbox ";
inline constexpr const char* CompactNoteText = "The Mailboxes in Red color need Compaction.";

// What became of one mailbox that compact or repair worked on.
enum class MailboxWorkResult {
    // The rebuilt pair is complete in the temporary mailbox, the restore note
    // names the mailbox, and its old files are gone.
    Completed,
    // The user asked to stop; the mailbox's files are untouched.
    Aborted,
    // The mailbox could not be read or the rebuilt pair not written; the
    // mailbox's files are untouched.
    Failed,
};

// How the last run ended, for front ends that report more than the prompt
// line (the command line's exit status).
struct RunOutcome {
    // The run did not start: the user kept Zarvell running, or gave Backup
    // no folder.
    bool m_bHostKeptRunning = false;
    bool m_bNoBackupFolder = false;
    bool m_bAborted = false;
    // A file error, or a mailbox that could not be put back, ended the run.
    bool m_bEndedByError = false;
    // Mailboxes done (the number in the result text), and checked ones that
    // could not be done.
    int m_nDone = 0;
    int m_nFailed = 0;
};

class CMaintenanceRuns {
public:
    // The tables are discovery's (item -> mailbox name, item -> base path);
    // both folders end with the separator. pHost null: the real process table.
    CMaintenanceRuns(CRunContext& context, const std::map<TreeItemId, std::string>& mapItemName,
                     const std::map<TreeItemId, std::string>& mapItemPath, std::string strWorkingDir,
                     std::string strUserFoldersDir, CEnv* pEnv = CEnv::Default(), CHostProcesses* pHost = nullptr);
    virtual ~CMaintenanceRuns() = default;

    // The page's operation button: the option's texts again, then the run
    // with the wizard locked, the button disabled meanwhile.
    void OnProcess(CProcessPageView& view, int nOption);
    // Button text, prompt and note for a WizardOption; clears the abort flag.
    void SetOperationTexts(CProcessPageView& view, int nOption);
    // Locks the wizard, runs the option's operation, unlocks the wizard. A
    // file error that ends the run is shown in the framework box.
    void RunOperation(CProcessPageView& view, int nOption);

    // The runs. Each leaves its result in the prompt line. A present file
    // that cannot be deleted ends a run with CFileException.
    void CompactMailboxes();
    void RepairMailboxes();
    void BackupMailboxes();
    void CleanBackupMailboxes();

    // Copies every live message of source into the empty mailbox target and,
    // when all were copied, hands the mailbox over to target (see above).
    MailboxWorkResult CompactMailbox(const std::string& strSource, const std::string& strTarget);
    // Rebuilds target from source's data file alone, cut at every record
    // marker, and hands the mailbox over to target as compact does.
    MailboxWorkResult RebuildMailbox(const std::string& strSource, const std::string& strTarget);
    // Adds one piece of a data file to mailbox as a message; the data file's
    // leading signature and empty pieces are not messages. False only when
    // the mailbox could not write it.
    bool AddPieceAsMessage(CMailbox& mailbox, const std::string& strPiece);

    // The working directory followed by "Temp/Repair_Mailbox".
    std::string GetTempMailboxPath() const;

    const RunOutcome& GetLastOutcome() const { return m_outcome; }

private:
    enum class ReplaceMode { Compact, Repair };

    void ReplaceMailboxes(ReplaceMode mode);
    bool IsAnyMailboxChecked();
    bool RunAbortRequested(const char* pszAbortText);
    bool TakeBackup(const std::string& strBase, const std::string& strBackupFolder);
    bool FinishPendingRestore();
    bool HandOver(const std::string& strSource, const std::string& strTarget);
    bool PutBack(const std::string& strTemp, const std::string& strTarget);
    void EndWithStrandedMailbox(const std::string& strTarget);
    void SetResultText(const char* pszOne, const char* pszMany, int nCount);

    CRunContext& m_context;
    const std::map<TreeItemId, std::string>& m_mapItemName;
    const std::map<TreeItemId, std::string>& m_mapItemPath;
    std::string m_strWorkingDir;
    std::string m_strUserFoldersDir;
    CEnv* m_pEnv;
    CHostProcesses* m_pHost;
    RunOutcome m_outcome;
};
