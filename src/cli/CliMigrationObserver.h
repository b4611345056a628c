// How the command line follows a migration: the status line (which message
// of the file at work, of how many) is redrawn in place with a progress bar
// on standard error when it is a terminal, at most ten times a second, and
// left out anywhere else, where a line per message would bury the lines that
// matter (the file being converted, each failure, the completion text).
// Message boxes go to standard error; the question to close Zarvell is
// answered by --yes, or on the terminal when there is one, or else with No.
// Ctrl-C asks the migration to stop; a second Ctrl-C ends the program at
// once.
//
// Main thread only, the one that runs the migration.
#pragma once

#include "Console.h"
#include "InterruptCatcher.h"

#include "migration/MigrationObserver.h"

#include <cstdint>
#include <cstdio>
#include <string>

class CEnv;

class CCliMigrationObserver : public CMigrationObserver {
public:
    // bCloseHost: --yes was given. bInteractive: questions may be asked on
    // the terminal (pInput/pOutput); bTerminal: the status line is redrawn in
    // place with a progress bar, timed by pClock, which must outlive the
    // observer.
    CCliMigrationObserver(bool bCloseHost, bool bInteractive, bool bTerminal, CEnv* pClock, std::FILE* pInput = stdin,
                          std::FILE* pOutput = stderr);
    ~CCliMigrationObserver() override;

    CCliMigrationObserver(const CCliMigrationObserver&) = delete;
    CCliMigrationObserver& operator=(const CCliMigrationObserver&) = delete;

    // Catches SIGINT from now until destruction (or the second Ctrl-C).
    void CatchInterrupt();
    // Takes the redrawn status line off the terminal.
    void ClearStatus();
    // strText on a line of its own on pOutput, in a pipe as on a terminal.
    void ShowLine(const std::string& strText);

    // A Ctrl-C caught since CatchInterrupt is a request to stop.
    void PumpMessages() override;
    bool AbortRequested() const override { return m_bAbort; }
    // "Migrating <current>  of <total> mails " and a bar filled to
    // current/total, on a terminal.
    void OnProgress(int nCurrent, int nTotal) override;
    void ShowFrameworkBox(const std::string& strText) override;
    bool AskYesNo(Question question, const std::string& strText) override;
    void ShowSystemBox(const std::string& strText) override { ShowFrameworkBox(strText); }

private:
    bool m_bCloseHost;
    CEnv* m_pClock;
    uint64_t m_nLastDrawMillis = 0;
    bool m_bStatusDrawn = false;
    bool m_bAbort = false;
    CConsole m_console;
    CInterruptCatcher m_interrupt;
};
