/*
 * Turns the calls of a running migration into terminal output and answers. Lines, questions and
 * status redraws go through m_console, while m_bStatusDrawn and m_nLastDrawMillis hold the redraw
 * throttle. Whatever may take the status line away resets m_bStatusDrawn, so the next OnProgress
 * draws without waiting. An interrupt reaches the migration as a flag: PumpMessages sets m_bAbort,
 * which AbortRequested returns.
 */
#include "CliMigrationObserver.h"

#include "migration/MailboxMigration.h"
#include "platform/Env.h"

namespace {

constexpr int MigrationBarWidth = 30;

} // namespace

CCliMigrationObserver::CCliMigrationObserver(bool bCloseHost, bool bInteractive, bool bTerminal, CEnv* pClock,
                                             std::FILE* pInput, std::FILE* pOutput)
    : m_bCloseHost(bCloseHost), m_pClock(pClock), m_console(bInteractive, bTerminal, pInput, pOutput)
{
}

CCliMigrationObserver::~CCliMigrationObserver() = default;

void CCliMigrationObserver::CatchInterrupt()
{
    m_interrupt.Catch();
}

// The caught interrupt is only polled, so a Ctrl-C counts from the next call on; m_bAbort is not
// reset afterwards.
void CCliMigrationObserver::PumpMessages()
{
    if (CInterruptCatcher::IsInterrupted())
        m_bAbort = true;
}

void CCliMigrationObserver::OnProgress(int nCurrent, int nTotal)
{
    if (!m_console.IsTerminal())
        return;
    const uint64_t nNow = m_pClock->NowMillis();
    if (m_bStatusDrawn && nNow - m_nLastDrawMillis < StatusRedrawMillis)
        return;
    m_nLastDrawMillis = nNow;
    m_bStatusDrawn = true;
    m_console.DrawStatus(CMailboxMigration::ProgressText(nCurrent, nTotal), nCurrent, nTotal, MigrationBarWidth, "");
}

void CCliMigrationObserver::ClearStatus()
{
    m_console.ClearStatus();
    m_bStatusDrawn = false;
}

void CCliMigrationObserver::ShowLine(const std::string& strText)
{
    m_console.ShowLine(strText);
    m_bStatusDrawn = false;
}

void CCliMigrationObserver::ShowFrameworkBox(const std::string& strText)
{
    ShowLine(strText);
}

bool CCliMigrationObserver::AskYesNo(Question question, const std::string& strText)
{
    if (question == Question::CloseHostForMigration && m_bCloseHost)
        return true;
    m_bStatusDrawn = false;
    return m_console.AskYesNo(strText);
}
