#include "FuzzRunContext.h"

void CFuzzRunContext::AbortAfterPumps(int nPumps)
{
    m_nAbortAfter = nPumps;
    m_nPumps = 0;
}

bool CFuzzRunContext::IsAbortRequested()
{
    return m_nAbortAfter >= 0 && m_nPumps >= m_nAbortAfter;
}

void CFuzzRunContext::PumpMessages()
{
    ++m_nPumps;
}
