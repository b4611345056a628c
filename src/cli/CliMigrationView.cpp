#include "CliMigrationView.h"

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
    if (CInterruptCatcher::IsInterrupted())
        RequestAbort();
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

void CCliMigrationView::ShowProgress(const CProgressBar&)
{
    DrawStatus();
}

void CCliMigrationView::DrawStatus()
{
    m_console.DrawStatus(m_strLabel, GetProgress().GetPos(), GetProgress().GetUpper(), ProgressBarWidth, "");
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

bool CCliMigrationView::AskYesNo(Question question, const std::string& strText)
{
    if (question == Question::CloseHostForMigration && m_bCloseHost)
        return true;
    return m_console.AskYesNo(strText);
}
