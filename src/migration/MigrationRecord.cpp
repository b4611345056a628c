/*
 * Keeps and searches the text record of migrated files. Add appends one line with the file's size
 * and identity at that moment; Find takes the file's present status and scans the whole record for
 * lines that still agree with it. Both build the identity with IdentityOf, so the two sides must
 * change together.
 */
#include "migration/MigrationRecord.h"

#include "maintenance/FileAppender.h"
#include "maintenance/RunLog.h"

#include <string_view>
#include <vector>

namespace {

constexpr char FieldSeparator = CFileAppender::FieldSeparator;
// Time, kind, old path, size, device:inode and new path; IdentityOf supplies two of them.
constexpr size_t FieldCount = 6;

// Size 4096 on device 5, inode 77 gives "4096", a separator and "5:77".
std::string IdentityOf(const FileStatus& status)
{
    return std::to_string(status.nSize) + FieldSeparator + std::to_string(status.nDevice) + ":" +
           std::to_string(status.nInode);
}

} // namespace

CMigrationRecord::CMigrationRecord(const std::string& strWorkDir, CEnv* pEnv)
    : m_strPath(strWorkDir + MigrationRecordName), m_pEnv(pEnv)
{
}

std::optional<MigrationRecordEntry> CMigrationRecord::Find(const char* pszKind, const std::string& strOldPath)
{
    FileStatus status;
    std::string strText;
    // An old file whose status cannot be read matches nothing.
    if (!m_pEnv->GetFileStatus(strOldPath, &status) || !m_pEnv->ReadWholeFile(m_strPath, &strText))
        return std::nullopt;
    const std::string strIdentity = IdentityOf(status);
    std::optional<MigrationRecordEntry> latest;
    size_t nStart = 0;
    while (nStart < strText.size()) {
        size_t nEnd = strText.find('\n', nStart);
        // A line cut short by a full disk is no record.
        if (nEnd == std::string::npos)
            break;
        const std::vector<std::string_view> arrFields =
            CFileAppender::FieldsOf(std::string_view(strText).substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        // Fields 3 and 4 are joined again to compare with the two-field identity.
        if (arrFields.size() != FieldCount || arrFields[1] != pszKind || arrFields[2] != strOldPath ||
            std::string(arrFields[3]) + FieldSeparator + std::string(arrFields[4]) != strIdentity)
            continue;
        // Lines are appended, so the last match is the newest.
        latest = MigrationRecordEntry{std::string(arrFields[0]), std::string(arrFields[5])};
    }
    return latest;
}

CStatus CMigrationRecord::Add(const char* pszKind, const std::string& strOldPath, const std::string& strNewPath)
{
    FileStatus status;
    const std::string_view strBreaks("\t\n\r", 3);
    // A separator or line break inside a path would shift the fields Find reads.
    if (strOldPath.find_first_of(strBreaks) != std::string::npos ||
        strNewPath.find_first_of(strBreaks) != std::string::npos || !m_pEnv->GetFileStatus(strOldPath, &status))
        return CStatus::Ok();
    const std::string strLine = CRunLog::UtcNowText() + FieldSeparator + pszKind + FieldSeparator + strOldPath +
                                FieldSeparator + IdentityOf(status) + FieldSeparator + strNewPath + "\n";
    return CFileAppender::Append(m_pEnv, m_strPath, strLine);
}
