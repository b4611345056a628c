#include "CliMigrationView.h"

#include "migration/MigrationRunner.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_bInterrupted = 0;
struct sigaction g_previousAction {};

extern "C" void OnMigrationInterrupt(int)
{
    g_bInterrupted = 1;
}

constexpr int ProgressBarWidth = 30;

} // namespace

CCliMigrationView::CCliMigrationView(bool bCloseHost, bool bInteractive, bool bTerminal, std::FILE* pInput,
                                     std::FILE* pOutput)
    : m_bCloseHost(bCloseHost), m_bInteractive(bInteractive), m_bTerminal(bTerminal), m_pInput(pInput),
      m_pOutput(pOutput)
{
}

CCliMigrationView::~CCliMigrationView()
{
    ClearStatus();
    if (m_bCatching)
        ::sigaction(SIGINT, &g_previousAction, nullptr);
}

void CCliMigrationView::CatchInterrupt()
{
    if (m_bCatching)
        return;
    g_bInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnMigrationInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl-C is seen at the next pump, like a click on Abort; a
    // second one meets the default action, for a user who will not wait.
    action.sa_flags = SA_RESETHAND;
    m_bCatching = ::sigaction(SIGINT, &action, &g_previousAction) == 0;
}

void CCliMigrationView::PumpMessages()
{
    if (g_bInterrupted && m_pRunner)
        m_pRunner->OnAbort();
}

void CCliMigrationView::SetLabel(const std::string& strText)
{
    if (strText == m_strLabel)
        return;
    m_strLabel = strText;
    if (m_bTerminal) {
        DrawStatus();
    } else {
        std::fprintf(m_pOutput, "%s\n", m_strLabel.c_str());
        std::fflush(m_pOutput);
    }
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
    if (!m_bTerminal)
        return;
    std::string strBar;
    if (m_nProgressUpper > 0) {
        const int nFilled =
            static_cast<int>(static_cast<long long>(m_nProgressPos) * ProgressBarWidth / m_nProgressUpper);
        strBar = std::string(static_cast<size_t>(nFilled), '#');
        strBar.resize(ProgressBarWidth, '.');
        strBar = " [" + strBar + "]";
    }
    std::fprintf(m_pOutput, "\r\033[K%s%s", m_strLabel.c_str(), strBar.c_str());
    std::fflush(m_pOutput);
    m_bStatusShown = true;
}

void CCliMigrationView::ClearStatus()
{
    if (!m_bStatusShown)
        return;
    std::fputs("\r\033[K", m_pOutput);
    std::fflush(m_pOutput);
    m_bStatusShown = false;
}

void CCliMigrationView::LockForRun(bool bRunning)
{
    if (!bRunning)
        ClearStatus();
}

void CCliMigrationView::ShowFrameworkBox(const std::string& strText)
{
    ClearStatus();
    std::fprintf(m_pOutput, "%s\n", strText.c_str());
    std::fflush(m_pOutput);
}

bool CCliMigrationView::AskYesNo(const std::string& strText)
{
    if (strText == MigrationHostQuestion && m_bCloseHost)
        return true;
    if (!m_bInteractive)
        return false;
    ClearStatus();
    std::fprintf(m_pOutput, "%s [y/N] ", strText.c_str());
    std::fflush(m_pOutput);
    char szLine[64] = {};
    if (!std::fgets(szLine, sizeof szLine, m_pInput))
        return false;
    return szLine[0] == 'y' || szLine[0] == 'Y';
}
