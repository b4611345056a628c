#include "maintenance/BackupCopier.h"

#include "maintenance/FileSetRoutines.h"
#include "platform/FileException.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"

CBackupCopier::CBackupCopier(CEnv* pEnv, std::function<std::vector<std::string>()> listInstallationBases)
    : m_pEnv(pEnv), m_listInstallationBases(std::move(listInstallationBases))
{
}

bool CBackupCopier::IsFileOfInstallation(const FileStatus& status)
{
    if (!m_bInstallationFilesKnown) {
        for (const std::string& strBase : m_listInstallationBases()) {
            for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
                FileStatus file;
                const std::string strPath = FileNames::FileOf(strBase, strExtension);
                if (m_pEnv->GetFileStatus(strPath, &file))
                    m_mapInstallationFiles[{file.nDevice, file.nInode}] = strPath;
            }
        }
        m_bInstallationFilesKnown = true;
    }
    return m_mapInstallationFiles.count({status.nDevice, status.nInode}) != 0;
}

std::string CBackupCopier::FreeBaseFor(const std::string& strBase)
{
    return MakeUniqueBasePath(strBase,
                              {MailboxFormat::DataExtension, MailboxFormat::IndexExtension,
                               MailboxFormat::CompanionExtension1, MailboxFormat::CompanionExtension2},
                              m_pEnv);
}

bool CBackupCopier::CopyTo(const std::string& strBase, const std::string& strCopyBase, std::string* pstrCopyBase)
{
    if (CopyMailboxFiles(strBase, strCopyBase, m_pEnv) && m_pEnv->PathExists(FileNames::DataFileOf(strCopyBase)) &&
        m_pEnv->PathExists(FileNames::IndexFileOf(strCopyBase))) {
        *pstrCopyBase = strCopyBase;
        return true;
    }
    // Half a pair would later be mixed with a newer copy's other half.
    try {
        RemoveMailboxFiles(strCopyBase, m_pEnv);
    } catch (const CFileException&) {
    }
    return false;
}

bool CBackupCopier::CopyBeforeRewrite(const std::string& strBase, const std::string& strFolder,
                                      std::string* pstrCopyBase)
{
    std::string strCopyBase = strFolder + FileNames::NameOf(strBase);
    bool bTaken = false;
    for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
        FileStatus status;
        if (m_pEnv->GetFileStatus(FileNames::FileOf(strCopyBase, strExtension), &status))
            bTaken = bTaken || IsFileOfInstallation(status);
    }
    if (bTaken)
        strCopyBase = FreeBaseFor(strCopyBase);
    else
        RemoveMailboxFiles(strCopyBase, m_pEnv);
    return CopyTo(strBase, strCopyBase, pstrCopyBase);
}

bool CBackupCopier::CopyUnderFreeName(const std::string& strBase, const std::string& strFolder,
                                      std::string* pstrCopyBase)
{
    return CopyTo(strBase, FreeBaseFor(strFolder + FileNames::NameOf(strBase)), pstrCopyBase);
}
