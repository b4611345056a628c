/*
 * Counts pumps and latches a stop flag at the chosen count, until rearmed.
 */
#include "FuzzRunObserver.h"

void CFuzzRunObserver::AbortAfterPumps(int nPumps)
{
    m_nAbortAfter = nPumps;
    m_nPumps = 0;
    m_bAbort = nPumps == 0;
}

void CFuzzRunObserver::PumpEvents()
{
    ++m_nPumps;
    if (m_nAbortAfter >= 0 && m_nPumps >= m_nAbortAfter)
        m_bAbort = true;
}
