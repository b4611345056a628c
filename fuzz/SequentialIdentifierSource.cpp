/*
 * Formats a running counter into an identifier-shaped text; the 48-bit mask keeps the count within
 * twelve digits.
 */
#include "SequentialIdentifierSource.h"

#include <cinttypes>
#include <cstdio>

bool CSequentialIdentifierSource::NewIdentifier(std::string* pstrText)
{
    char szText[40];
    std::snprintf(szText, sizeof szText, "00000000-0000-4000-8000-%012" PRIX64, static_cast<uint64_t>(m_nNext++ & 0xFFFFFFFFFFFFu));
    pstrText->assign(szText);
    return true;
}
