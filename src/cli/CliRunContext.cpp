#include "CliRunContext.h"

#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "maintenance/TreeModel.h"

#include <csignal>
#include <utility>

namespace {

volatile std::sig_atomic_t g_bInterrupted = 0;
struct sigaction g_previousAction {};

extern "C" void OnInterrupt(int)
{
    g_bInterrupted = 1;
}

constexpr int ProgressBarWidth = 40;

} // namespace

CCliRunContext::CCliRunContext(CTreeModel& tree, CliAnswers answers, bool bInteractive, bool bShowProgress,
                               std::FILE* pInput, std::FILE* pOutput)
    : m_tree(tree), m_answers(std::move(answers)), m_bInteractive(bInteractive), m_bShowProgress(bShowProgress),
      m_pInput(pInput), m_pOutput(pOutput)
{
}

CCliRunContext::~CCliRunContext()
{
    ClearProgress();
    if (m_bCatching)
        ::sigaction(SIGINT, &g_previousAction, nullptr);
}

void CCliRunContext::CatchInterrupt()
{
    if (m_bCatching)
        return;
    g_bInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl-C asks the run to stop at its next check; a second one
    // meets the default action, for a user who will not wait.
    action.sa_flags = SA_RESETHAND;
    m_bCatching = ::sigaction(SIGINT, &action, &g_previousAction) == 0;
}

bool CCliRunContext::IsAbortRequested()
{
    return g_bInterrupted != 0;
}

void CCliRunContext::ClearAbort()
{
    g_bInterrupted = 0;
}

bool CCliRunContext::IsItemChecked(TreeItemId item)
{
    return m_tree.GetCheck(item);
}

void CCliRunContext::SetProgressRange(int nUpper)
{
    // The wizard's bar keeps only the low 16 bits of its range.
    m_nProgressUpper = nUpper & 0xFFFF;
    m_nProgressPos = 0;
    m_nProgressDrawn = -1;
    DrawProgress();
}

void CCliRunContext::SetProgressStep(int nStep)
{
    m_nProgressStep = nStep;
}

void CCliRunContext::StepProgress()
{
    m_nProgressPos += m_nProgressStep;
    // Like the wizard's bar, it starts again from empty once it is full.
    if (m_nProgressUpper > 0 && m_nProgressPos > m_nProgressUpper)
        m_nProgressPos = m_nProgressStep;
    DrawProgress();
}

void CCliRunContext::DrawProgress()
{
    if (!m_bShowProgress || m_nProgressUpper <= 0)
        return;
    const int nFilled = static_cast<int>(static_cast<long long>(m_nProgressPos) * ProgressBarWidth / m_nProgressUpper);
    if (nFilled == m_nProgressDrawn)
        return;
    m_nProgressDrawn = nFilled;
    std::string strBar(static_cast<size_t>(nFilled), '#');
    strBar.resize(ProgressBarWidth, '.');
    std::fprintf(m_pOutput, "\r[%s] %d/%d", strBar.c_str(), m_nProgressPos, m_nProgressUpper);
    std::fflush(m_pOutput);
    m_bProgressShown = true;
}

void CCliRunContext::ClearProgress()
{
    if (!m_bProgressShown)
        return;
    std::fputs("\r\033[K", m_pOutput);
    std::fflush(m_pOutput);
    m_bProgressShown = false;
    m_nProgressDrawn = -1;
}

void CCliRunContext::UnlockWizard()
{
    ClearProgress();
}

void CCliRunContext::SetPrompt(const std::string& strText)
{
    m_strPrompt = strText;
}

void CCliRunContext::ShowFrameworkBox(const std::string& strText)
{
    ClearProgress();
    std::fprintf(m_pOutput, "%s\n", strText.c_str());
    std::fflush(m_pOutput);
}

bool CCliRunContext::AskOnTerminal(const std::string& strQuestion)
{
    if (!m_bInteractive)
        return false;
    ClearProgress();
    std::fprintf(m_pOutput, "%s [y/N] ", strQuestion.c_str());
    std::fflush(m_pOutput);
    char szLine[64] = {};
    if (!std::fgets(szLine, sizeof szLine, m_pInput))
        return false;
    return szLine[0] == 'y' || szLine[0] == 'Y';
}

bool CCliRunContext::AskYesNo(const std::string& strText)
{
    if (strText == HostCloseQuestion && m_answers.m_bCloseHost)
        return true;
    if (strText == BackupQuestion && m_answers.m_nBackup != BackupAnswer::Ask)
        return m_answers.m_nBackup == BackupAnswer::Folder;
    return AskOnTerminal(strText);
}

bool CCliRunContext::ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                                  std::string* pstrFolder)
{
    if (m_answers.m_nBackup == BackupAnswer::Folder) {
        *pstrFolder = m_answers.m_strBackupFolder;
        return true;
    }
    if (!m_bInteractive)
        return false;
    ClearProgress();
    std::fprintf(m_pOutput, "%s [%s]: ", strTitle.c_str(), strInitialFolder.c_str());
    std::fflush(m_pOutput);
    char szLine[4096] = {};
    if (!std::fgets(szLine, sizeof szLine, m_pInput))
        return false;
    std::string strFolder = szLine;
    while (!strFolder.empty() && (strFolder.back() == '\n' || strFolder.back() == '\r'))
        strFolder.pop_back();
    if (strFolder.empty())
        strFolder = strInitialFolder;
    if (strFolder.empty())
        return false;
    if (strFolder.back() != '/')
        strFolder += '/';
    *pstrFolder = strFolder;
    return true;
}
