#include "maintenance/RestoreMarker.h"

#include "store/MailboxFormat.h"

#include <charconv>
#include <string_view>
#include <utility>

namespace {

constexpr const char* MarkerExtension = ".restore";
// A note is a path and four short lines; anything larger is not ours.
constexpr uint64_t MaxMarkerSize = 64 * 1024;

std::string FolderOf(const std::string& strPath)
{
    size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash + 1);
}

} // namespace

CRestoreMarker::CRestoreMarker(std::string strTempBase, CEnv* pEnv)
    : m_strPath(std::move(strTempBase) + MarkerExtension), m_pEnv(pEnv)
{
}

bool CRestoreMarker::Exists()
{
    return m_pEnv->PathExists(m_strPath);
}

std::map<std::string, uint64_t> CRestoreMarker::CurrentFileSizes(const std::string& strBase)
{
    std::map<std::string, uint64_t> mapSizes;
    for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
        std::string strFile = strBase + std::string(strExtension);
        uint64_t nSize = 0;
        if (m_pEnv->PathExists(strFile)) {
            // A file that exists but cannot be measured still counts as there.
            if (!m_pEnv->GetFileSize(strFile, &nSize))
                nSize = UINT64_MAX;
            mapSizes[std::string(strExtension)] = nSize;
        }
    }
    return mapSizes;
}

bool CRestoreMarker::Write(const std::string& strTarget)
{
    if (strTarget.empty() || strTarget.find('\n') != std::string::npos)
        return false;

    std::string strText = strTarget + "\n";
    for (const auto& [strExtension, nSize] : CurrentFileSizes(strTarget))
        strText += strExtension + " " + std::to_string(nSize) + "\n";

    bool bWritten = false;
    {
        std::unique_ptr<CFile> pFile = m_pEnv->OpenFile(m_strPath, FileOpenMode::ReadWriteExclusive, nullptr);
        bWritten = pFile && pFile->SetLength(0) && pFile->WriteAt(0, strText.data(), strText.size()) &&
                   pFile->Sync();
    }
    if (bWritten && m_pEnv->SyncPath(FolderOf(m_strPath)))
        return true;
    m_pEnv->DeleteFile(m_strPath);
    return false;
}

bool CRestoreMarker::Read(std::string* pstrTarget, std::map<std::string, uint64_t>* pmapFileSizes)
{
    std::unique_ptr<CFile> pFile = m_pEnv->OpenFile(m_strPath, FileOpenMode::Read, nullptr);
    uint64_t nSize = 0;
    if (!pFile || !pFile->GetSize(&nSize) || nSize == 0 || nSize > MaxMarkerSize)
        return false;
    std::string strText(nSize, '\0');
    size_t nRead = 0;
    if (!pFile->ReadAt(0, strText.data(), strText.size(), &nRead) || nRead != strText.size())
        return false;

    std::map<std::string, uint64_t> mapSizes;
    std::string strTarget;
    size_t nLineStart = 0;
    bool bFirst = true;
    while (nLineStart < strText.size()) {
        size_t nLineEnd = strText.find('\n', nLineStart);
        if (nLineEnd == std::string::npos)
            return false; // cut short while being written
        std::string_view strLine(strText.data() + nLineStart, nLineEnd - nLineStart);
        nLineStart = nLineEnd + 1;
        if (bFirst) {
            strTarget = std::string(strLine);
            bFirst = false;
            continue;
        }
        size_t nSpace = strLine.find(' ');
        if (nSpace == std::string_view::npos)
            return false;
        std::string strExtension(strLine.substr(0, nSpace));
        std::string_view strNumber = strLine.substr(nSpace + 1);
        uint64_t nFileSize = 0;
        auto [pEnd, ec] = std::from_chars(strNumber.data(), strNumber.data() + strNumber.size(), nFileSize);
        if (ec != std::errc() || pEnd != strNumber.data() + strNumber.size())
            return false;
        bool bKnown = false;
        for (std::string_view strKnown : MailboxFormat::FileSetExtensions)
            bKnown = bKnown || strKnown == strExtension;
        if (!bKnown)
            return false;
        mapSizes[strExtension] = nFileSize;
    }
    if (strTarget.empty())
        return false;
    *pstrTarget = std::move(strTarget);
    *pmapFileSizes = std::move(mapSizes);
    return true;
}

bool CRestoreMarker::TargetIsWhole(const std::string& strTarget, const std::map<std::string, uint64_t>& mapFileSizes)
{
    return !mapFileSizes.empty() && CurrentFileSizes(strTarget) == mapFileSizes;
}

bool CRestoreMarker::Remove()
{
    if (m_pEnv->DeleteFile(m_strPath) != FileErrorCause::None && m_pEnv->PathExists(m_strPath))
        return false;
    m_pEnv->SyncPath(FolderOf(m_strPath));
    return true;
}
