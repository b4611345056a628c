/*
 * Decides from isatty whether standard streams are terminals; for standard error a non-empty
 * variable wins, any value but "0" meaning yes.
 */
#include "TerminalCheck.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool CTerminalCheck::IsErrorTerminal()
{
    if (const char* pszValue = std::getenv(TerminalVariable); pszValue && *pszValue)
        return std::strcmp(pszValue, "0") != 0;
    return ::isatty(STDERR_FILENO) != 0;
}

bool CTerminalCheck::CanAsk()
{
    return ::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0;
}
