/*
 * Counts pumps and requests an abort once the count reaches the chosen limit.
 */
#include "FuzzRunContext.h"

void CFuzzRunContext::AbortAfterPumps(int nPumps)
{
    m_nAbortAfter = nPumps;
    m_nPumps = 0;
    ClearAbort();
    if (nPumps == 0)
        RequestAbort();
}

void CFuzzRunContext::PumpMessages()
{
    ++m_nPumps;
    if (m_nAbortAfter >= 0 && m_nPumps >= m_nAbortAfter)
        RequestAbort();
}
