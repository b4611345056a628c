// A CEnv that forwards every call to another one. Tests derive from it and
// override just the calls they want to fail or observe.
// The wrapped env must outlive the wrapper; threads as the wrapped env.
#pragma once

#include "Env.h"

// An override takes effect only for calls made through the wrapper. Once a call is forwarded, the
// target runs its own methods, so overriding SyncPath here does not change how the target's
// CopyFile flushes. ReadWholeFile is not virtual and is not forwarded; it runs with the wrapper as
// its object.
class CEnvWrapper : public CEnv {
public:
    explicit CEnvWrapper(CEnv* pTarget) : m_pTarget(pTarget) {}

    CEnv* Target() const { return m_pTarget; }

    // The file comes from the target unwrapped. An override that puts it in a CFileWrapper must
    // check for nullptr first, because that class calls through its pointer unchecked.
    std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) override
    {
        return m_pTarget->OpenFile(strPath, mode, pStatus);
    }
    bool PathExists(const std::string& strPath) override { return m_pTarget->PathExists(strPath); }
    bool IsDirectory(const std::string& strPath) override { return m_pTarget->IsDirectory(strPath); }
    bool GetFileSize(const std::string& strPath, uint64_t* pnSize) override
    {
        return m_pTarget->GetFileSize(strPath, pnSize);
    }
    bool GetFileStatus(const std::string& strPath, FileStatus* pStatus) override
    {
        return m_pTarget->GetFileStatus(strPath, pStatus);
    }
    bool IsSymbolicLink(const std::string& strPath) override { return m_pTarget->IsSymbolicLink(strPath); }
    bool GetCanonicalPath(const std::string& strPath, std::string* pstrCanonical) override
    {
        return m_pTarget->GetCanonicalPath(strPath, pstrCanonical);
    }
    bool GetFreeSpace(const std::string& strPath, uint64_t* pnBytes) override
    {
        return m_pTarget->GetFreeSpace(strPath, pnBytes);
    }
    CStatus CheckWritableFolder(const std::string& strFolder) override
    {
        return m_pTarget->CheckWritableFolder(strFolder);
    }
    CStatus DeleteFile(const std::string& strPath) override { return m_pTarget->DeleteFile(strPath); }
    CStatus RenameFile(const std::string& strFrom, const std::string& strTo) override
    {
        return m_pTarget->RenameFile(strFrom, strTo);
    }
    CStatus CopyFile(const std::string& strFrom, const std::string& strTo) override
    {
        return m_pTarget->CopyFile(strFrom, strTo);
    }
    CStatus StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                      std::string* pstrCopy) override
    {
        return m_pTarget->StageCopy(strFrom, strFolder, nMode, pstrCopy);
    }
    CStatus SetFileMode(const std::string& strPath, uint32_t nMode) override
    {
        return m_pTarget->SetFileMode(strPath, nMode);
    }
    CStatus SetFileOwner(const std::string& strPath, uint32_t nOwner, uint32_t nGroup) override
    {
        return m_pTarget->SetFileOwner(strPath, nOwner, nGroup);
    }
    CStatus CreateDirectory(const std::string& strPath, bool* pbExisted) override
    {
        return m_pTarget->CreateDirectory(strPath, pbExisted);
    }
    bool SyncPath(const std::string& strPath) override { return m_pTarget->SyncPath(strPath); }
    using CEnv::ListDirectory;
    // Both shorter overloads end here, passing a null fnExamine, so overriding this one form
    // catches every listing. Declaring the name hides them, hence the using declaration; a derived
    // class that overrides this needs its own.
    bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries, CStatus* pStatus,
                       const ExamineEntry& fnExamine) override
    {
        return m_pTarget->ListDirectory(strPath, pEntries, pStatus, fnExamine);
    }
    // Forwarded separately from SleepMillis: a derived class that fakes only the sleep leaves this
    // clock running at the target's pace, and a loop waiting for a deadline may then spin.
    uint64_t NowMillis() override { return m_pTarget->NowMillis(); }
    void SleepMillis(unsigned nMillis) override { m_pTarget->SleepMillis(nMillis); }

private:
    // Not deleted here, and must not be null: the methods call through it unchecked.
    CEnv* m_pTarget;
};
