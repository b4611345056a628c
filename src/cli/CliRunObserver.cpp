/*
 * Follows a maintenance run through its callbacks. ShowRunAsItGoes must come before the run: it
 * sets the printer, output and progress line without which the mailbox callbacks show nothing.
 * OnMailboxStarted then opens a mailbox in m_pProgressLine, OnProgress moves it on, and
 * OnMailboxFinished closes it and prints its line. Redraws from OnProgress pass two brakes, a byte
 * count and then a time interval. The bases of printed mailboxes and the message boxes are
 * collected for the caller to read.
 */
#include "CliRunObserver.h"

#include "RunReportPrinter.h"

#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "platform/Env.h"

#include <cstdio>
#include <utility>

namespace {

// Even reading the clock at every step of a million small messages shows in
// a profile: it is read once this many more bytes are done.
constexpr uint64_t ClockCheckBytes = 64 * 1024;
// The bar's cells in thousandths of the run's bytes.
constexpr int RunBarWidth = 10;
constexpr int ProgressBarUpper = 1000;
// One column less than a classic terminal, so the line never wraps there
// (a wrapped line could not be redrawn in place).
constexpr size_t ProgressLineWidth = 79;

} // namespace

CCliRunObserver::CCliRunObserver(std::vector<bool> arrChosen, CliAnswers answers, bool bInteractive, bool bShowProgress,
                                 std::FILE* pInput, std::FILE* pOutput)
    : m_arrChosen(std::move(arrChosen)),
      m_answers(std::move(answers)),
      m_console(bInteractive, bShowProgress, pInput, pOutput)
{
}

CCliRunObserver::~CCliRunObserver() = default;

void CCliRunObserver::CatchInterrupt()
{
    m_interrupt.Catch();
}

void CCliRunObserver::PumpEvents()
{
    if (CInterruptCatcher::IsInterrupted())
        m_bAbort = true;
}

// A mailbox beyond the end of m_arrChosen is left alone, just like one marked false.
bool CCliRunObserver::ShouldProcess(size_t nMailbox)
{
    return nMailbox < m_arrChosen.size() && m_arrChosen[nMailbox];
}

void CCliRunObserver::ShowRunAsItGoes(const CRunReportPrinter& printer, const RunPlan& plan, std::FILE* pLines,
                                      CEnv* pClock)
{
    m_pPrinter = &printer;
    m_pLines = pLines;
    m_pClock = pClock;
    // Built even without a terminal; DrawProgress is what checks for one.
    m_pProgressLine = std::make_unique<CRunProgressLine>(plan);
}

void CCliRunObserver::OnMailboxStarted(const MailboxReport& report)
{
    if (!m_pProgressLine)
        return;
    m_pProgressLine->StartMailbox(m_pPrinter->NameOf(report.strBase), report.nSizeBefore, m_pClock->NowMillis());
    // Restarts the byte count from here, so the next look at the clock comes a further 64 KiB on.
    m_nBytesAtClockCheck = m_pProgressLine->GetBytesDone();
    DrawProgress(true);
}

void CCliRunObserver::OnMailboxFinished(const MailboxReport& report)
{
    if (m_pProgressLine)
        m_pProgressLine->FinishMailbox();
    if (!m_pLines)
        return;
    // pLines may lead to the same terminal as the progress line, which would otherwise share a row
    // with this text. Resetting the flag lets the next draw through whatever the interval says.
    m_console.ClearStatus();
    m_bProgressDrawn = false;
    std::fprintf(m_pLines, "%s\n", m_pPrinter->MailboxLine(report).c_str());
    std::fflush(m_pLines);
    m_arrPrinted.insert(report.strBase);
}

void CCliRunObserver::OnProgress(const MailboxProgress& progress)
{
    if (!m_pProgressLine || !m_pProgressLine->IsInMailbox())
        return;
    m_pProgressLine->OnProgress(progress.nDone, progress.nTotal);
    const uint64_t nDone = m_pProgressLine->GetBytesDone();
    // The first test keeps the unsigned difference from wrapping should the count go back; such a
    // step goes on to DrawProgress like a large one. From 100000, a count of 150000 returns here
    // and 165536 goes on.
    if (nDone >= m_nBytesAtClockCheck && nDone - m_nBytesAtClockCheck < ClockCheckBytes)
        return;
    m_nBytesAtClockCheck = nDone;
    DrawProgress(false);
}

// Needs m_pProgressLine and m_pClock on a terminal, so callers first make sure that
// ShowRunAsItGoes has run.
void CCliRunObserver::DrawProgress(bool bNow)
{
    if (!m_console.IsTerminal())
        return;
    const uint64_t nNow = m_pClock->NowMillis();
    if (!bNow && m_bProgressDrawn && nNow - m_nLastDrawMillis < StatusRedrawMillis)
        return;
    m_nLastDrawMillis = nNow;
    m_bProgressDrawn = true;
    const uint64_t nTotal = m_pProgressLine->GetBytesTotal();
    // A run of no bytes keeps an empty bar. The product is taken in double, as a 64-bit integer
    // could overflow: 45 of 180 bytes give 250, and DrawStatus then fills 2 of 10 cells.
    const int nFilled = nTotal == 0 ? 0
                                    : static_cast<int>(static_cast<double>(m_pProgressLine->GetBytesDone()) *
                                                       ProgressBarUpper / static_cast<double>(nTotal));
    // "[" + the bar + "] " stand before the text.
    const size_t nTextWidth = ProgressLineWidth - RunBarWidth - 3;
    m_console.DrawStatus("", nFilled, ProgressBarUpper, RunBarWidth,
                         m_pProgressLine->Text(nNow, nTextWidth).insert(0, 1, ' '));
}

void CCliRunObserver::ClearProgress()
{
    m_console.ClearStatus();
    m_bProgressDrawn = false;
}

void CCliRunObserver::ShowFrameworkBox(const std::string& strText)
{
    // Nothing is written here, so the progress line can stay where it is.
    m_arrBoxes.push_back(strText);
}

bool CCliRunObserver::AskYesNo(Question question, const std::string& strText)
{
    if (question == Question::CloseHost && m_answers.m_bCloseHost)
        return true;
    if (question == Question::TakeBackup && m_answers.m_nBackup != BackupAnswer::Ask)
        return m_answers.m_nBackup == BackupAnswer::Folder;
    m_bProgressDrawn = false;
    return m_console.AskYesNo(strText);
}

bool CCliRunObserver::ChooseFolder(const std::string& strTitle, const std::string&, std::string* pstrFolder)
{
    if (m_answers.m_nBackup == BackupAnswer::Folder) {
        *pstrFolder = m_answers.m_strBackupFolder;
        return true;
    }
    // The folder offered is the working directory, and copies there would be
    // taken for mailboxes of the installation: an empty answer is no folder.
    std::string strFolder;
    m_bProgressDrawn = false;
    if (!m_console.AskLine(strTitle + " (empty: no backup): ", &strFolder))
        return false;
    const size_t nFirst = strFolder.find_first_not_of(" \t");
    if (nFirst == std::string::npos)
        return false;
    // At least one character is left after trimming, so back() below has something to look at: "
    // copies " becomes "copies/".
    strFolder.erase(0, nFirst);
    strFolder.erase(strFolder.find_last_not_of(" \t") + 1);
    if (strFolder.back() != '/')
        strFolder += '/';
    *pstrFolder = strFolder;
    return true;
}
