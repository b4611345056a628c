/*
 * Holds a progress bar's position between 0 and its upper end, starting again from 0 when a step
 * leaves that range.
 */
#include "maintenance/ProgressBar.h"

#include <algorithm>

void CProgressBar::SetRange(int nUpper)
{
    m_nUpper = nUpper & (RangeSpan - 1);
    if (m_nPos > m_nUpper)
        m_nPos = 0;
}

void CProgressBar::Step()
{
    const int nNext = m_nPos + m_nStep;
    m_nPos = nNext > m_nUpper || nNext < 0 ? 0 : nNext;
}

void CProgressBar::SetPos(int nPos)
{
    m_nPos = std::clamp(nPos, 0, m_nUpper);
}
