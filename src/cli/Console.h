// The terminal side of the command line's pages: messages on lines of their
// own, questions answered on the terminal (No when there is none), and one
// status line redrawn in place with a progress bar.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// How often a status line is redrawn at most: a run or a converter reports
// every message, and drawing each would cost more than the work; nobody reads
// faster than this.
inline constexpr uint64_t StatusRedrawMillis = 100;

class CConsole {
public:
    // bInteractive: questions may be asked (read from pInput); bTerminal:
    // pOutput is a terminal, so the status line may be redrawn in place.
    CConsole(bool bInteractive, bool bTerminal, std::FILE* pInput, std::FILE* pOutput);
    ~CConsole();
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    bool IsInteractive() const { return m_bInteractive; }
    bool IsTerminal() const { return m_bTerminal; }

    // strText on a line of its own, below any status line.
    void ShowLine(const std::string& strText);
    // Asks strQuestion with [y/N]; true only for an answer starting with y.
    bool AskYesNo(const std::string& strQuestion);
    // Asks for a line (without its line break); false when not interactive
    // or at the end of the input.
    bool AskLine(const std::string& strPrompt, std::string* pstrLine);

    // Redraws the status line: strText, then a bar of nWidth filled to
    // nPos/nUpper (none when nUpper <= 0), then strSuffix. Terminal only.
    void DrawStatus(const std::string& strText, int nPos, int nUpper, int nWidth, const std::string& strSuffix);
    // Takes the status line off the terminal.
    void ClearStatus();

private:
    bool m_bInteractive;
    bool m_bTerminal;
    std::FILE* m_pInput;
    std::FILE* m_pOutput;
    bool m_bStatusShown = false;
    std::string m_strDrawn;
};
