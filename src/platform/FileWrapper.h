// A CFile that forwards every call to another one; tests override single
// calls to make reads or writes fail part way.
#pragma once

#include "File.h"

#include <memory>
#include <utility>

class CFileWrapper : public CFile {
public:
    explicit CFileWrapper(std::unique_ptr<CFile> pTarget) : m_pTarget(std::move(pTarget)) {}

    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
    {
        return m_pTarget->ReadAt(nOffset, pBuffer, nLength, pnRead);
    }
    bool WriteAt(uint64_t nOffset, const void* pBuffer, size_t nLength) override
    {
        return m_pTarget->WriteAt(nOffset, pBuffer, nLength);
    }
    bool GetSize(uint64_t* pnSize) override { return m_pTarget->GetSize(pnSize); }
    uint64_t SizeAtOpen() const override { return m_pTarget->SizeAtOpen(); }
    bool GetIdentity(uint64_t* pnDevice, uint64_t* pnInode) override
    {
        return m_pTarget->GetIdentity(pnDevice, pnInode);
    }
    bool SetLength(uint64_t nLength) override { return m_pTarget->SetLength(nLength); }
    bool Sync() override { return m_pTarget->Sync(); }

private:
    std::unique_ptr<CFile> m_pTarget;
};
