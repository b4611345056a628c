#include "maintenance/BackupManifest.h"

#include "maintenance/FileAppender.h"
#include "maintenance/RunLog.h"
#include "store/FileNames.h"

bool CBackupManifest::RecordBackups(const RunReport& report)
{
    const std::string strTime = CRunLog::UtcNowText();
    bool bAllWritten = true;
    for (const MailboxReport& mailbox : report.arrMailboxes) {
        if (mailbox.strBackupBase.empty())
            continue;
        uint64_t nData = 0;
        uint64_t nIndex = 0;
        if (!m_pEnv->GetFileSize(FileNames::DataFileOf(mailbox.strBackupBase), &nData))
            nData = 0;
        if (!m_pEnv->GetFileSize(FileNames::IndexFileOf(mailbox.strBackupBase), &nIndex))
            nIndex = 0;
        const std::string strLine = strTime + '\t' + mailbox.strBase + '\t' + mailbox.strBackupBase + '\t' +
                                    std::to_string(nData) + '\t' + std::to_string(nIndex) + '\n';
        bAllWritten =
            CFileAppender::Append(m_pEnv, FileNames::FolderOf(mailbox.strBackupBase) + BackupManifestName, strLine) &&
            bAllWritten;
    }
    return bAllWritten;
}
