#include "FaultInjectionEnv.h"

#include "platform/FileWrapper.h"

#include <utility>

namespace {

using CallClass = CFaultInjectionEnv::CallClass;

// A file whose calls go through the environment's plan.
class CFaultInjectionFile : public CFileWrapper {
public:
    CFaultInjectionFile(std::unique_ptr<CFile> pTarget, CFaultInjectionEnv* pEnv, std::string strPath)
        : CFileWrapper(std::move(pTarget)), m_pEnv(pEnv), m_strPath(std::move(strPath))
    {
    }

    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
    {
        if (pnRead)
            *pnRead = 0;
        if (!m_pEnv->Trip(CallClass::ReadTransfer, "ReadAt", m_strPath))
            return CFileWrapper::ReadAt(nOffset, pBuffer, nLength, pnRead);
        const FaultKind kind = m_pEnv->GetFailKind();
        if (kind != FaultKind::ShortReadReportedAsSuccess && kind != FaultKind::ShortReadReportedAsFailure)
            return false;
        // Half of what was asked, however much the file holds behind it.
        size_t nGot = 0;
        const bool bRead = CFileWrapper::ReadAt(nOffset, pBuffer, nLength / 2, &nGot);
        if (pnRead)
            *pnRead = nGot;
        return bRead && kind == FaultKind::ShortReadReportedAsSuccess;
    }

    bool WriteAt(uint64_t nOffset, const void* pBuffer, size_t nLength) override
    {
        if (!m_pEnv->Trip(CallClass::WriteTransfer, "WriteAt", m_strPath))
            return CFileWrapper::WriteAt(nOffset, pBuffer, nLength);
        if (m_pEnv->GetFailKind() == FaultKind::ShortWrite && nLength / 2 > 0)
            CFileWrapper::WriteAt(nOffset, pBuffer, nLength / 2);
        return false;
    }

    bool GetSize(uint64_t* pnSize) override
    {
        return !m_pEnv->Trip(CallClass::OtherRead, "GetSize", m_strPath) && CFileWrapper::GetSize(pnSize);
    }

    bool GetIdentity(uint64_t* pnDevice, uint64_t* pnInode) override
    {
        return !m_pEnv->Trip(CallClass::OtherRead, "GetIdentity", m_strPath) &&
               CFileWrapper::GetIdentity(pnDevice, pnInode);
    }

    bool SetLength(uint64_t nLength) override
    {
        return !m_pEnv->Trip(CallClass::OtherWrite, "SetLength", m_strPath) && CFileWrapper::SetLength(nLength);
    }

    bool Sync() override { return !m_pEnv->Trip(CallClass::OtherWrite, "Sync", m_strPath) && CFileWrapper::Sync(); }

private:
    CFaultInjectionEnv* m_pEnv;
    std::string m_strPath;
};

} // namespace

CFaultInjectionEnv::CFaultInjectionEnv(CEnv* pTarget) : CEnvWrapper(pTarget)
{
}

void CFaultInjectionEnv::Arm(const FaultPlan& plan)
{
    m_plan = plan;
    m_nCounted = 0;
    m_nFailures = 0;
    m_arrCalls.clear();
}

std::string CFaultInjectionEnv::DescribeFirstFailure() const
{
    for (size_t i = 0; i < m_arrCalls.size(); ++i) {
        if (m_arrCalls[i].bFailed)
            return "#" + std::to_string(i + 1) + " " + m_arrCalls[i].strName + " " + m_arrCalls[i].strPath;
    }
    return std::string();
}

bool CFaultInjectionEnv::Counts(const FaultPlan& plan, const FaultCall& call)
{
    if ((call.bWrite && plan.scope == FaultScope::Reads) || (!call.bWrite && plan.scope == FaultScope::Writes))
        return false;
    switch (plan.kind) {
    case FaultKind::ShortReadReportedAsSuccess:
    case FaultKind::ShortReadReportedAsFailure:
        return call.bTransfer && !call.bWrite;
    case FaultKind::ShortWrite:
        return call.bTransfer && call.bWrite;
    case FaultKind::Generic:
    case FaultKind::DiskFull:
        break;
    }
    return true;
}

bool CFaultInjectionEnv::Trip(CallClass callClass, const char* pszName, const std::string& strPath)
{
    FaultCall call;
    call.strName = pszName;
    call.strPath = strPath;
    call.bWrite = callClass == CallClass::WriteTransfer || callClass == CallClass::OtherWrite;
    call.bTransfer = callClass == CallClass::ReadTransfer || callClass == CallClass::WriteTransfer;
    if (Counts(m_plan, call)) {
        ++m_nCounted;
        call.bFailed = m_plan.nCall != 0 &&
                       (m_nCounted == m_plan.nCall || (m_plan.bPersistent && m_nCounted > m_plan.nCall));
    }
    if (call.bFailed)
        ++m_nFailures;
    m_arrCalls.push_back(std::move(call));
    return m_arrCalls.back().bFailed;
}

FileErrorCause CFaultInjectionEnv::GetFailCause() const
{
    return m_plan.kind == FaultKind::DiskFull ? FileErrorCause::DiskFull : FileErrorCause::Generic;
}

std::unique_ptr<CFile> CFaultInjectionEnv::OpenFile(const std::string& strPath, FileOpenMode mode,
                                                    FileErrorCause* pCause)
{
    const bool bWrite = mode != FileOpenMode::Read;
    if (Trip(bWrite ? CallClass::OtherWrite : CallClass::OtherRead, "OpenFile", strPath)) {
        if (pCause)
            *pCause = GetFailCause();
        return nullptr;
    }
    std::unique_ptr<CFile> pFile = CEnvWrapper::OpenFile(strPath, mode, pCause);
    if (!pFile)
        return nullptr;
    return std::make_unique<CFaultInjectionFile>(std::move(pFile), this, strPath);
}

bool CFaultInjectionEnv::PathExists(const std::string& strPath)
{
    return !Trip(CallClass::OtherRead, "PathExists", strPath) && CEnvWrapper::PathExists(strPath);
}

bool CFaultInjectionEnv::IsDirectory(const std::string& strPath)
{
    return !Trip(CallClass::OtherRead, "IsDirectory", strPath) && CEnvWrapper::IsDirectory(strPath);
}

bool CFaultInjectionEnv::GetFileSize(const std::string& strPath, uint64_t* pnSize)
{
    return !Trip(CallClass::OtherRead, "GetFileSize", strPath) && CEnvWrapper::GetFileSize(strPath, pnSize);
}

bool CFaultInjectionEnv::GetFileStatus(const std::string& strPath, FileStatus* pStatus)
{
    return !Trip(CallClass::OtherRead, "GetFileStatus", strPath) && CEnvWrapper::GetFileStatus(strPath, pStatus);
}

bool CFaultInjectionEnv::GetCanonicalPath(const std::string& strPath, std::string* pstrCanonical)
{
    return !Trip(CallClass::OtherRead, "GetCanonicalPath", strPath) &&
           CEnvWrapper::GetCanonicalPath(strPath, pstrCanonical);
}

bool CFaultInjectionEnv::GetFreeSpace(const std::string& strPath, uint64_t* pnBytes)
{
    return !Trip(CallClass::OtherRead, "GetFreeSpace", strPath) && CEnvWrapper::GetFreeSpace(strPath, pnBytes);
}

FileErrorCause CFaultInjectionEnv::DeleteFile(const std::string& strPath)
{
    if (Trip(CallClass::OtherWrite, "DeleteFile", strPath))
        return GetFailCause();
    return CEnvWrapper::DeleteFile(strPath);
}

FileErrorCause CFaultInjectionEnv::RenameFile(const std::string& strFrom, const std::string& strTo)
{
    if (Trip(CallClass::OtherWrite, "RenameFile", strFrom + " -> " + strTo))
        return GetFailCause();
    return CEnvWrapper::RenameFile(strFrom, strTo);
}

FileErrorCause CFaultInjectionEnv::CopyFile(const std::string& strFrom, const std::string& strTo)
{
    if (Trip(CallClass::OtherWrite, "CopyFile", strFrom + " -> " + strTo))
        return GetFailCause();
    return CEnvWrapper::CopyFile(strFrom, strTo);
}

FileErrorCause CFaultInjectionEnv::StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                                             std::string* pstrCopy)
{
    if (Trip(CallClass::OtherWrite, "StageCopy", strFrom + " -> " + strFolder))
        return GetFailCause();
    return CEnvWrapper::StageCopy(strFrom, strFolder, nMode, pstrCopy);
}

FileErrorCause CFaultInjectionEnv::SetFileMode(const std::string& strPath, uint32_t nMode)
{
    if (Trip(CallClass::OtherWrite, "SetFileMode", strPath))
        return GetFailCause();
    return CEnvWrapper::SetFileMode(strPath, nMode);
}

FileErrorCause CFaultInjectionEnv::CreateDirectory(const std::string& strPath, bool* pbExisted)
{
    if (Trip(CallClass::OtherWrite, "CreateDirectory", strPath)) {
        if (pbExisted)
            *pbExisted = false;
        return GetFailCause();
    }
    return CEnvWrapper::CreateDirectory(strPath, pbExisted);
}

bool CFaultInjectionEnv::SyncPath(const std::string& strPath)
{
    return !Trip(CallClass::OtherWrite, "SyncPath", strPath) && CEnvWrapper::SyncPath(strPath);
}

bool CFaultInjectionEnv::ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries)
{
    return !Trip(CallClass::OtherRead, "ListDirectory", strPath) && CEnvWrapper::ListDirectory(strPath, pEntries);
}
