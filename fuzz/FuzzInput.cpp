/*
 * Cuts a fuzz input front to back by advancing m_nPos, which never passes m_nSize, so the
 * remaining size cannot wrap.
 */
#include "FuzzInput.h"

#include <algorithm>

uint8_t CFuzzInput::TakeByte()
{
    return m_nPos < m_nSize ? m_pData[m_nPos++] : 0;
}

std::string CFuzzInput::TakeText(size_t nCount)
{
    nCount = std::min(nCount, m_nSize - m_nPos);
    std::string strText(reinterpret_cast<const char*>(m_pData) + m_nPos, nCount);
    m_nPos += nCount;
    return strText;
}

std::string CFuzzInput::TakeRest()
{
    return TakeText(m_nSize - m_nPos);
}
