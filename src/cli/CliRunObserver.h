// A maintenance run as the command line watches it: the mailboxes it works
// on are the ones the command chose, message boxes are kept for the end of
// the run (where the command prints those its report does not already
// tell), and questions are answered by the command's flags, or on the
// terminal when there is one, or else with No. Ctrl-C asks the run to stop; a second
// Ctrl-C ends the program at once.
// Asked to (ShowRunAsItGoes), it shows the run as it goes: each mailbox's
// line the moment the mailbox is finished, and on a terminal one progress
// line, redrawn in place at most ten times a second and cleared before any
// other text is written.
#pragma once

#include "Console.h"
#include "InterruptCatcher.h"
#include "RunProgressLine.h"

#include "maintenance/RunObserver.h"

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CEnv;
class CRunReportPrinter;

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

class CCliRunObserver : public CRunObserver {
public:
    // arrChosen: for each mailbox the run is given, whether to work on it.
    // bInteractive: questions without a flag may be asked on the terminal
    // (pInput/pOutput); bShowProgress: pOutput is a terminal, on which the
    // progress line may be drawn.
    CCliRunObserver(std::vector<bool> arrChosen, CliAnswers answers, bool bInteractive, bool bShowProgress,
                    std::FILE* pInput = stdin, std::FILE* pOutput = stderr);
    ~CCliRunObserver() override;

    CCliRunObserver(const CCliRunObserver&) = delete;
    CCliRunObserver& operator=(const CCliRunObserver&) = delete;

    // Catches SIGINT from now until destruction (or the second Ctrl-C).
    void CatchInterrupt();

    // From now on: with pLines, each finished mailbox's line (as printer
    // words it) is written there at once and flushed, the progress line
    // cleared first; with bShowProgress, the progress line of plan, timed by
    // pClock. printer and pClock must outlive the run. Main thread.
    void ShowRunAsItGoes(const CRunReportPrinter& printer, const RunPlan& plan, std::FILE* pLines, CEnv* pClock);
    // The bases of the mailboxes whose lines were written as the run went.
    const std::set<std::string>& GetPrintedMailboxes() const { return m_arrPrinted; }
    // The texts of the message boxes the run showed, in order.
    const std::vector<std::string>& GetBoxes() const { return m_arrBoxes; }

    bool ShouldProcess(size_t nMailbox) override;
    // A Ctrl-C caught since the run began asks it to stop.
    void PumpEvents() override;
    bool AbortRequested() override { return m_bAbort; }
    bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                      std::string* pstrFolder) override;
    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override { ShowFrameworkBox(strText); }
    void OnMailboxStarted(const MailboxReport& report) override;
    void OnProgress(const MailboxProgress& progress) override;
    void OnMailboxFinished(const MailboxReport& report) override;
    // Takes the progress line off the terminal once the run has ended.
    void ClearProgress();

private:
    // Draws the progress line unless it was drawn less than the throttle's
    // interval ago (bNow: draws anyway).
    void DrawProgress(bool bNow);

    std::vector<bool> m_arrChosen;
    CliAnswers m_answers;
    bool m_bAbort = false;
    CConsole m_console;
    CInterruptCatcher m_interrupt;
    const CRunReportPrinter* m_pPrinter = nullptr;
    std::FILE* m_pLines = nullptr;
    CEnv* m_pClock = nullptr;
    std::unique_ptr<CRunProgressLine> m_pProgressLine;
    uint64_t m_nLastDrawMillis = 0;
    uint64_t m_nBytesAtClockCheck = 0;
    bool m_bProgressDrawn = false;
    std::set<std::string> m_arrPrinted;
    std::vector<std::string> m_arrBoxes;
};
