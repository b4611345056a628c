/*
 * Answers a maintenance run's questions and draws its progress through one m_console. m_answers is
 * tried first, and the console is asked only where no flag decides. m_nProgressDrawn remembers the
 * filled cells on screen; whatever may clear the status line sets it to -1, which matches no bar
 * of zero or more cells, so the next ShowProgress draws again. An interrupt is polled in
 * PumpMessages and passed on as RequestAbort.
 */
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

void CCliRunContext::PumpMessages()
{
    if (CInterruptCatcher::IsInterrupted())
        RequestAbort();
}

bool CCliRunContext::IsItemChecked(TreeItemId item)
{
    return m_tree.GetCheck(item);
}

void CCliRunContext::ShowProgress(const CProgressBar& bar)
{
    // An upper limit of zero would divide by zero below.
    if (bar.GetUpper() <= 0)
        return;
    // Redrawn only when the bar itself changes: a run steps once per message.
    const int nFilled = static_cast<int>(static_cast<long long>(bar.GetPos()) * ProgressBarWidth / bar.GetUpper());
    // With 2000 messages a cell stands for 50: positions 500 to 549 all give 10 cells, and the
    // count beside the bar is refreshed only when the cells change.
    if (nFilled == m_nProgressDrawn && bar.GetUpper() == m_nProgressDrawnUpper)
        return;
    m_nProgressDrawn = nFilled;
    m_nProgressDrawnUpper = bar.GetUpper();
    char szCount[32];
    std::snprintf(szCount, sizeof szCount, " %d/%d", bar.GetPos(), bar.GetUpper());
    m_console.DrawStatus("", bar.GetPos(), bar.GetUpper(), ProgressBarWidth, szCount);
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

bool CCliRunContext::AskYesNo(Question question, const std::string& strText)
{
    if (question == Question::CloseHost && m_answers.m_bCloseHost)
        return true;
    // Folder answers yes and No answers no; only Ask goes on to the terminal.
    if (question == Question::TakeBackup && m_answers.m_nBackup != BackupAnswer::Ask)
        return m_answers.m_nBackup == BackupAnswer::Folder;
    m_nProgressDrawn = -1;
    return m_console.AskYesNo(strText);
}

bool CCliRunContext::ChooseFolder(const std::string& strTitle, const std::string&, std::string* pstrFolder)
{
    if (m_answers.m_nBackup == BackupAnswer::Folder) {
        *pstrFolder = m_answers.m_strBackupFolder;
        return true;
    }
    // The folder offered is the working directory, and copies there would be
    // taken for mailboxes of the installation: an empty answer is no folder.
    std::string strFolder;
    m_nProgressDrawn = -1;
    if (!m_console.AskLine(strTitle + " (empty: no backup): ", &strFolder))
        return false;
    const size_t nFirst = strFolder.find_first_not_of(" \t");
    if (nFirst == std::string::npos)
        return false;
    // Both ends can be trimmed without emptying the text, as a character other than a blank was
    // found above: "  /tmp/copies " becomes "/tmp/copies/".
    strFolder.erase(0, nFirst);
    strFolder.erase(strFolder.find_last_not_of(" \t") + 1);
    if (strFolder.back() != '/')
        strFolder += '/';
    *pstrFolder = strFolder;
    return true;
}
