/*
 * Writes one tab-separated line per copied mailbox into the manifest beside the copy, and turns
 * such lines back into records. Reading loads the file whole, cuts it at line breaks and passes
 * over lines that do not fit. Both directions rely on the same field order, so a change to one
 * needs the same change in the other. The manifest's name also serves to recognise a backup
 * folder.
 */
#include "maintenance/BackupManifest.h"

#include "maintenance/AppContext.h"
#include "maintenance/FileAppender.h"
#include "maintenance/MailboxBackup.h"
#include "maintenance/RunLog.h"
#include "store/FileNames.h"

#include <charconv>
#include <string_view>

namespace {

constexpr char FieldSeparator = CFileAppender::FieldSeparator;
// Fields of a line of an older version, and of one that names its run.
constexpr size_t FieldsWithoutRun = 5;
constexpr size_t FieldsWithRun = 6;

bool ParseSize(std::string_view strText, uint64_t* pnValue)
{
    // The end pointer must reach the end of the field: "12x" parses as 12 but stops at the x and
    // is refused. A number too large for 64 bits fails through ec.
    auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), *pnValue);
    return ec == std::errc() && pEnd == strText.data() + strText.size() && !strText.empty();
}

} // namespace

CStatus CBackupManifest::RecordBackups(const std::string& strRun, const RunReport& report)
{
    // Taken once, before the loop, so that all lines of one run carry the same time.
    const std::string strTime = CRunLog::UtcNowText();
    CStatus first;
    for (const MailboxReport& mailbox : report.arrMailboxes) {
        if (mailbox.strBackupBase.empty())
            continue;
        uint64_t nData = 0;
        uint64_t nIndex = 0;
        // A size that cannot be read is recorded as 0, so the copy still gets its line.
        if (!m_pEnv->GetFileSize(FileNames::DataFileOf(mailbox.strBackupBase), &nData))
            nData = 0;
        if (!m_pEnv->GetFileSize(FileNames::IndexFileOf(mailbox.strBackupBase), &nIndex))
            nIndex = 0;
        const std::string strLine = strTime + FieldSeparator + mailbox.strBase + FieldSeparator +
                                    mailbox.strBackupBase + FieldSeparator + std::to_string(nData) + FieldSeparator +
                                    std::to_string(nIndex) + FieldSeparator + strRun + '\n';
        const CStatus written =
            CFileAppender::Append(m_pEnv, FileNames::FolderOf(mailbox.strBackupBase) + BackupManifestName, strLine);
        // Once a failure is held, later results no longer replace it, while the loop goes on to
        // the remaining mailboxes.
        if (first.IsOk())
            first = written;
    }
    return first;
}

bool CBackupManifest::Read(const std::string& strFolder, std::vector<BackupRecord>* pArrRecords)
{
    pArrRecords->clear();
    std::string strText;
    if (!m_pEnv->ReadWholeFile(strFolder + BackupManifestName, &strText))
        return false;
    size_t nLineStart = 0;
    while (nLineStart < strText.size()) {
        const size_t nLineEnd = strText.find('\n', nLineStart);
        // A last line without its end was cut short while being written.
        if (nLineEnd == std::string::npos)
            break;
        const std::vector<std::string_view> arrFields =
            CFileAppender::FieldsOf(std::string_view(strText).substr(nLineStart, nLineEnd - nLineStart));
        // Moved on before the checks below, since their continue would otherwise meet the same
        // line again without end.
        nLineStart = nLineEnd + 1;
        BackupRecord record;
        // The field count is tested first: only then is it certain that indexes 1 to 4 exist.
        if ((arrFields.size() != FieldsWithoutRun && arrFields.size() != FieldsWithRun) || arrFields[1].empty() ||
            arrFields[2].empty() || !ParseSize(arrFields[3], &record.nDataSize) ||
            !ParseSize(arrFields[4], &record.nIndexSize))
            continue;
        record.strTime = arrFields[0];
        record.strMailbox = arrFields[1];
        record.strCopyBase = arrFields[2];
        if (arrFields.size() == FieldsWithRun)
            record.strRun = arrFields[5];
        pArrRecords->push_back(std::move(record));
    }
    return true;
}

bool CBackupManifest::IsBackupFolder(const std::string& strFolder, const std::vector<DirEntry>& arrEntries,
                                     const std::string& strWorkingDir)
{
    CAppContext app;
    app.m_strWorkingDir = strWorkingDir;
    // The paths are compared as text, so strFolder must be spelled just as it is built here,
    // separator included.
    if (!strWorkingDir.empty() && strFolder == app.GetUserFoldersDirectory() + MailboxBackupFolderName)
        return true;
    for (const DirEntry& entry : arrEntries) {
        if (!entry.bDirectory && entry.strName == BackupManifestName)
            return true;
    }
    return false;
}
