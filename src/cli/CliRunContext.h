// The processing page as the command line plays it: the check boxes are the
// discovered tree's, the prompt line is kept and printed at the end, message
// boxes go to standard error, and questions are answered by the command's
// flags, or on the terminal when there is one, or else with No. Ctrl-C
// stands for the Abort button; a second Ctrl-C ends the program at once.
#pragma once

#include "Console.h"
#include "InterruptCatcher.h"

#include "maintenance/ProcessPageView.h"
#include "maintenance/RunContext.h"

#include <cstdio>
#include <string>

class CTreeModel;

enum class BackupAnswer {
    // No flag: ask on the terminal, or No without one.
    Ask,
    // --backup-to: Yes, into m_strBackupFolder.
    Folder,
    // --no-backup.
    No,
};

struct CliAnswers {
    // --yes: close a running Zarvell.
    bool m_bCloseHost = false;
    BackupAnswer m_nBackup = BackupAnswer::Ask;
    std::string m_strBackupFolder;
};

class CCliRunContext : public CRunContext, public CProcessPageView {
public:
    // bInteractive: questions without a flag may be asked on the terminal
    // (pInput/pOutput); bShowProgress: draw a progress bar on pOutput.
    CCliRunContext(CTreeModel& tree, CliAnswers answers, bool bInteractive, bool bShowProgress,
                   std::FILE* pInput = stdin, std::FILE* pOutput = stderr);
    ~CCliRunContext() override;

    CCliRunContext(const CCliRunContext&) = delete;
    CCliRunContext& operator=(const CCliRunContext&) = delete;

    // Catches SIGINT from now until destruction (or the second Ctrl-C).
    void CatchInterrupt();

    const std::string& GetPrompt() const { return m_strPrompt; }

    // A Ctrl-C caught since the run began is the Abort button.
    void PumpMessages() override;
    bool IsItemChecked(TreeItemId item) override;
    void SetPrompt(const std::string& strText) override;
    bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                      std::string* pstrFolder) override;
    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override { ShowFrameworkBox(strText); }

    void SetProcessButtonText(const std::string&) override {}
    void EnableProcessButton(bool) override {}
    void ShowCompactNote(bool) override {}
    void LockWizard() override {}
    void UnlockWizard() override;

protected:
    void ShowProgress(const CProgressBar& bar) override;

private:
    CTreeModel& m_tree;
    CliAnswers m_answers;
    CConsole m_console;
    CInterruptCatcher m_interrupt;
    std::string m_strPrompt;
    // What the drawn bar shows, so a run that steps once per message redraws
    // it only when it changes.
    int m_nProgressDrawn = -1;
    int m_nProgressDrawnUpper = -1;
};
