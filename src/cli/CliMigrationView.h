// The migration page as the command line plays it: the status line (which
// message of the file at work) is redrawn in place with a progress bar on
// standard error when it is a terminal, at most ten times a second, and left
// out anywhere else, where a line per message would bury the lines that
// matter (the file being converted, each failure, the completion text).
// Message boxes go to standard error, the question to
// close Zarvell is answered by --yes, or on the terminal when there is one,
// or else with No. Ctrl-C stands for the Abort button; a second Ctrl-C ends
// the program at once. Files and folders come from the command line, so the
// dialogs are never shown.
#pragma once

#include "Console.h"
#include "InterruptCatcher.h"

#include "migration/MigrationView.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CEnv;

class CCliMigrationView : public CMigrationView {
public:
    // bInteractive: questions may be asked on the terminal (pInput/pOutput);
    // bTerminal: the status line is redrawn in place with a progress bar,
    // timed by pClock, which must outlive the view.
    CCliMigrationView(bool bCloseHost, bool bInteractive, bool bTerminal, CEnv* pClock, std::FILE* pInput = stdin,
                      std::FILE* pOutput = stderr);
    ~CCliMigrationView() override;

    CCliMigrationView(const CCliMigrationView&) = delete;
    CCliMigrationView& operator=(const CCliMigrationView&) = delete;

    // Catches SIGINT from now until destruction (or the second Ctrl-C).
    void CatchInterrupt();
    // Takes the redrawn status line off the terminal.
    void ClearStatus();
    // strText on a line of its own on pOutput, in a pipe as on a terminal.
    void ShowLine(const std::string& strText);

    const std::string& GetLabel() const { return m_strLabel; }

    void SetLabel(const std::string& strText) override;
    // A Ctrl-C caught since the run began is the Abort button.
    void PumpMessages() override;
    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override { ShowFrameworkBox(strText); }
    void SetListNames(const std::vector<std::string>&) override {}
    void LockForRun(bool bRunning) override;
    bool ChooseFiles(const std::string&, std::vector<std::string>*) override { return false; }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }

protected:
    void ShowProgress(const CProgressBar& bar) override;

private:
    // Redraws the status line unless it was drawn less than the throttle's
    // interval ago.
    void DrawStatus();

    bool m_bCloseHost;
    CEnv* m_pClock;
    uint64_t m_nLastDrawMillis = 0;
    bool m_bStatusDrawn = false;
    CConsole m_console;
    CInterruptCatcher m_interrupt;
    std::string m_strLabel;
};
