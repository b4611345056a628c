/*
 * Keeps a label and draws it together with the view's progress as one status line. SetLabel and
 * ShowProgress both end in DrawStatus, which holds the terminal check and the throttle.
 * ClearStatus, ShowLine and AskYesNo reset m_bStatusDrawn, so that the next draw is not held back.
 * PumpMessages turns a caught interrupt into RequestAbort.
 */
#include "CliMigrationView.h"

#include "platform/Env.h"

namespace {

constexpr int ProgressBarWidth = 30;
// The converter reports every message: drawing each would cost more than
// converting it.
constexpr uint64_t RedrawIntervalMillis = 100;

} // namespace

CCliMigrationView::CCliMigrationView(bool bCloseHost, bool bInteractive, bool bTerminal, CEnv* pClock,
                                     std::FILE* pInput, std::FILE* pOutput)
    : m_bCloseHost(bCloseHost), m_pClock(pClock), m_console(bInteractive, bTerminal, pInput, pOutput)
{
}

CCliMigrationView::~CCliMigrationView() = default;

void CCliMigrationView::CatchInterrupt()
{
    m_interrupt.Catch();
}

void CCliMigrationView::PumpMessages()
{
    if (CInterruptCatcher::IsInterrupted())
        RequestAbort();
}

void CCliMigrationView::SetLabel(const std::string& strText)
{
    if (strText == m_strLabel)
        return;
    // Stored before drawing, so a label the throttle holds back appears with the next redraw.
    m_strLabel = strText;
    DrawStatus();
}

void CCliMigrationView::ShowProgress(const CProgressBar&)
{
    DrawStatus();
}

void CCliMigrationView::DrawStatus()
{
    if (!m_console.IsTerminal())
        return;
    const uint64_t nNow = m_pClock->NowMillis();
    if (m_bStatusDrawn && nNow - m_nLastDrawMillis < RedrawIntervalMillis)
        return;
    m_nLastDrawMillis = nNow;
    m_bStatusDrawn = true;
    // Position and upper limit come from GetProgress(), since SetLabel draws too and has no bar at
    // hand.
    m_console.DrawStatus(m_strLabel, GetProgress().GetPos(), GetProgress().GetUpper(), ProgressBarWidth, "");
}

void CCliMigrationView::ClearStatus()
{
    m_console.ClearStatus();
    m_bStatusDrawn = false;
}

void CCliMigrationView::ShowLine(const std::string& strText)
{
    m_console.ShowLine(strText);
    m_bStatusDrawn = false;
}

void CCliMigrationView::LockForRun(bool bRunning)
{
    // The end of the run takes the status line away; nothing is done at its start.
    if (!bRunning)
        ClearStatus();
}

void CCliMigrationView::ShowFrameworkBox(const std::string& strText)
{
    ShowLine(strText);
}

bool CCliMigrationView::AskYesNo(Question question, const std::string& strText)
{
    if (question == Question::CloseHostForMigration && m_bCloseHost)
        return true;
    m_bStatusDrawn = false;
    return m_console.AskYesNo(strText);
}
