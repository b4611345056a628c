#include "CliMigrationView.h"

#include "migration/MigrationRunner.h"

namespace {

constexpr int ProgressBarWidth = 30;

} // namespace

CCliMigrationView::CCliMigrationView(bool bCloseHost, bool bInteractive, bool bTerminal, std::FILE* pInput,
                                     std::FILE* pOutput)
    : m_bCloseHost(bCloseHost), m_console(bInteractive, bTerminal, pInput, pOutput)
{
}

CCliMigrationView::~CCliMigrationView() = default;

void CCliMigrationView::CatchInterrupt()
{
    m_interrupt.Catch();
}

void CCliMigrationView::PumpMessages()
{
    if (CInterruptCatcher::IsInterrupted() && m_pRunner)
        m_pRunner->OnAbort();
}

void CCliMigrationView::SetLabel(const std::string& strText)
{
    if (strText == m_strLabel)
        return;
    m_strLabel = strText;
    if (m_console.IsTerminal())
        DrawStatus();
    else
        m_console.ShowLine(m_strLabel);
}

void CCliMigrationView::SetProgressRange(int nUpper)
{
    m_nProgressUpper = nUpper;
    if (m_nProgressPos > m_nProgressUpper)
        m_nProgressPos = 0;
    DrawStatus();
}

void CCliMigrationView::SetProgressStep(int nStep)
{
    m_nProgressStep = nStep;
}

void CCliMigrationView::StepProgress()
{
    m_nProgressPos += m_nProgressStep;
    // Like the wizard's bar, it starts again from empty once it is full.
    if (m_nProgressPos > m_nProgressUpper)
        m_nProgressPos = m_nProgressUpper > 0 ? m_nProgressStep : 0;
    DrawStatus();
}

void CCliMigrationView::SetProgressPos(int nPos)
{
    m_nProgressPos = nPos;
    DrawStatus();
}

void CCliMigrationView::DrawStatus()
{
    m_console.DrawStatus(m_strLabel, m_nProgressPos, m_nProgressUpper, ProgressBarWidth, "");
}

void CCliMigrationView::ClearStatus()
{
    m_console.ClearStatus();
}

void CCliMigrationView::LockForRun(bool bRunning)
{
    if (!bRunning)
        ClearStatus();
}

void CCliMigrationView::ShowFrameworkBox(const std::string& strText)
{
    m_console.ShowLine(strText);
}

bool CCliMigrationView::AskYesNo(const std::string& strText)
{
    if (strText == MigrationHostQuestion && m_bCloseHost)
        return true;
    return m_console.AskYesNo(strText);
}
