// A file whose writes fail as on a full disk once nAllowed bytes were
// written: the write that crosses the limit puts down what still fits and
// reports failure.
#pragma once

#include "platform/FileWrapper.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

class CFailingWriteFile : public CFileWrapper {
public:
    CFailingWriteFile(std::unique_ptr<CFile> pTarget, uint64_t nAllowed)
        : CFileWrapper(std::move(pTarget)), m_nAllowed(nAllowed)
    {
    }

    bool WriteAt(uint64_t nOffset, const void* pBuffer, size_t nLength) override
    {
        if (m_nWritten + nLength > m_nAllowed) {
            const auto nFits = static_cast<size_t>(m_nAllowed - std::min(m_nAllowed, m_nWritten));
            CFileWrapper::WriteAt(nOffset, pBuffer, nFits);
            m_nWritten = m_nAllowed;
            return false;
        }
        m_nWritten += nLength;
        return CFileWrapper::WriteAt(nOffset, pBuffer, nLength);
    }

private:
    uint64_t m_nAllowed;
    uint64_t m_nWritten = 0;
};
