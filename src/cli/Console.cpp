/*
 * Writes lines, questions and one redrawable status line to m_pOutput. m_bStatusShown and
 * m_strDrawn hold what stands on the terminal; ShowLine and AskLine clear it first, so that their
 * text starts on an empty row, and the destructor clears what is left. DrawStatus draws only on a
 * terminal, and AskLine reads only when interactive.
 */
#include "Console.h"

#include <algorithm>

CConsole::CConsole(bool bInteractive, bool bTerminal, std::FILE* pInput, std::FILE* pOutput)
    : m_bInteractive(bInteractive), m_bTerminal(bTerminal), m_pInput(pInput), m_pOutput(pOutput)
{
}

CConsole::~CConsole()
{
    ClearStatus();
}

void CConsole::ShowLine(const std::string& strText)
{
    ClearStatus();
    std::fprintf(m_pOutput, "%s\n", strText.c_str());
    std::fflush(m_pOutput);
}

bool CConsole::AskYesNo(const std::string& strQuestion)
{
    std::string strAnswer;
    // No terminal to ask on, end of input and an empty line all count as No.
    return AskLine(strQuestion + " [y/N] ", &strAnswer) && !strAnswer.empty() &&
           (strAnswer[0] == 'y' || strAnswer[0] == 'Y');
}

bool CConsole::AskLine(const std::string& strPrompt, std::string* pstrLine)
{
    if (!m_bInteractive)
        return false;
    ClearStatus();
    std::fputs(strPrompt.c_str(), m_pOutput);
    std::fflush(m_pOutput);
    char szLine[4096] = {};
    if (!std::fgets(szLine, sizeof szLine, m_pInput))
        return false;
    *pstrLine = szLine;
    // Drops a CRLF ending as well as a bare newline.
    while (!pstrLine->empty() && (pstrLine->back() == '\n' || pstrLine->back() == '\r'))
        pstrLine->pop_back();
    return true;
}

void CConsole::DrawStatus(const std::string& strText, int nPos, int nUpper, int nWidth, const std::string& strSuffix)
{
    if (!m_bTerminal)
        return;
    std::string strLine = strText;
    if (nUpper > 0) {
        // 250 of 1000 on a bar of 10 gives 2 cells, two # and eight dots. The product is long long
        // since int could overflow, and the clamp below covers positions outside the range.
        const int nFilled = static_cast<int>(static_cast<long long>(nPos) * nWidth / nUpper);
        std::string strBar(static_cast<size_t>(std::max(0, std::min(nFilled, nWidth))), '#');
        strBar.resize(static_cast<size_t>(nWidth), '.');
        strLine += (strLine.empty() ? "[" : " [") + strBar + "]";
    }
    strLine += strSuffix;
    // Redrawing an unchanged line would only flood a slow terminal.
    if (m_bStatusShown && strLine == m_strDrawn)
        return;
    // Returns to the first column and erases to the end of the row, so a shorter line leaves no
    // remains of a longer one.
    std::fprintf(m_pOutput, "\r\033[K%s", strLine.c_str());
    std::fflush(m_pOutput);
    m_strDrawn = strLine;
    m_bStatusShown = true;
}

void CConsole::ClearStatus()
{
    if (!m_bStatusShown)
        return;
    std::fputs("\r\033[K", m_pOutput);
    std::fflush(m_pOutput);
    m_bStatusShown = false;
    m_strDrawn.clear();
}
