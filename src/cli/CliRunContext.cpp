#include "CliRunContext.h"

#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "maintenance/TreeModel.h"

#include <cstdio>
#include <utility>

namespace {

constexpr int ProgressBarWidth = 40;

} // namespace

CCliRunContext::CCliRunContext(CTreeModel& tree, CliAnswers answers, bool bInteractive, bool bShowProgress,
                               std::FILE* pInput, std::FILE* pOutput)
    : m_tree(tree), m_answers(std::move(answers)), m_console(bInteractive, bShowProgress, pInput, pOutput)
{
}

CCliRunContext::~CCliRunContext() = default;

void CCliRunContext::CatchInterrupt()
{
    m_interrupt.Catch();
}

bool CCliRunContext::IsAbortRequested()
{
    return CInterruptCatcher::IsInterrupted();
}

void CCliRunContext::ClearAbort()
{
    CInterruptCatcher::Clear();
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
    if (m_nProgressUpper <= 0)
        return;
    // Redrawn only when the bar itself changes: a run steps once per message.
    const int nFilled = static_cast<int>(static_cast<long long>(m_nProgressPos) * ProgressBarWidth / m_nProgressUpper);
    if (nFilled == m_nProgressDrawn)
        return;
    m_nProgressDrawn = nFilled;
    char szCount[32];
    std::snprintf(szCount, sizeof szCount, " %d/%d", m_nProgressPos, m_nProgressUpper);
    m_console.DrawStatus("", m_nProgressPos, m_nProgressUpper, ProgressBarWidth, szCount);
}

void CCliRunContext::UnlockWizard()
{
    m_console.ClearStatus();
    m_nProgressDrawn = -1;
}

void CCliRunContext::SetPrompt(const std::string& strText)
{
    m_strPrompt = strText;
}

void CCliRunContext::ShowFrameworkBox(const std::string& strText)
{
    m_console.ShowLine(strText);
    m_nProgressDrawn = -1;
}

bool CCliRunContext::AskYesNo(const std::string& strText)
{
    if (strText == HostCloseQuestion && m_answers.m_bCloseHost)
        return true;
    if (strText == BackupQuestion && m_answers.m_nBackup != BackupAnswer::Ask)
        return m_answers.m_nBackup == BackupAnswer::Folder;
    m_nProgressDrawn = -1;
    return m_console.AskYesNo(strText);
}

bool CCliRunContext::ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                                  std::string* pstrFolder)
{
    if (m_answers.m_nBackup == BackupAnswer::Folder) {
        *pstrFolder = m_answers.m_strBackupFolder;
        return true;
    }
    std::string strFolder;
    m_nProgressDrawn = -1;
    if (!m_console.AskLine(strTitle + " [" + strInitialFolder + "]: ", &strFolder))
        return false;
    if (strFolder.empty())
        strFolder = strInitialFolder;
    if (strFolder.empty())
        return false;
    if (strFolder.back() != '/')
        strFolder += '/';
    *pstrFolder = strFolder;
    return true;
}
