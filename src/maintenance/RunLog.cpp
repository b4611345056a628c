/*
 * Builds each run's log entry as text in memory and hands it over in a single append: a head line
 * with the UTC time, then indented detail lines. Both forms of Append make the folder first and
 * give up before writing if that fails. ReadTail works the other way, loading the whole log and
 * cutting lines off its end. Nothing read from or written to the log is kept between calls.
 */
#include "maintenance/RunLog.h"

#include "maintenance/FileAppender.h"
#include "platform/UserFolders.h"

#include <chrono>
#include <ctime>
#include <sstream>

std::string CRunLog::UtcNowText()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // gmtime_r fills this local buffer, not a shared static one, so threads can stamp their
    // entries at the same time.
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char szText[32];
    std::strftime(szText, sizeof szText, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return szText;
}

CRunLog::CRunLog(std::string strFolder, CEnv* pEnv) : m_strFolder(std::move(strFolder)), m_pEnv(pEnv)
{
    // An empty folder stays empty and does not become "/", so MakeFolder can still recognise it
    // and refuse.
    if (!m_strFolder.empty() && m_strFolder.back() != '/')
        m_strFolder += '/';
}

std::string CRunLog::DefaultFolder()
{
    const std::string strState = CUserFolders::StateFolder();
    return strState.empty() ? strState : strState + "/" + RunLogFolderName;
}

bool CRunLog::MakeFolder()
{
    if (m_strFolder.empty())
        return false;
    // Starts at 1 to skip the root slash, then makes one level for each later slash: "/a/b/" makes
    // "/a", then "/a/b". The last level is made only because the constructor ensured the closing
    // slash.
    for (size_t nSlash = m_strFolder.find('/', 1); nSlash != std::string::npos;
         nSlash = m_strFolder.find('/', nSlash + 1)) {
        bool bExisted = false;
        if (m_pEnv->CreateDirectory(m_strFolder.substr(0, nSlash), &bExisted) != FileErrorCause::None)
            return false;
    }
    return true;
}

bool CRunLog::Append(const std::string& strCommand, const std::string& strWorkDir, const std::string& strResult,
                     const std::vector<Item>& arrItems)
{
    std::ostringstream entry;
    entry << UtcNowText() << ' ' << strCommand << ' ' << strWorkDir << ": " << strResult << '\n';
    for (const Item& item : arrItems)
        entry << "  " << item.strPath << ": " << item.strOutcome << '\n';
    return MakeFolder() && CFileAppender::Append(m_pEnv, GetPath(), entry.str()).IsOk();
}

bool CRunLog::Append(const std::string& strCommand, const std::string& strWorkDir, const RunReport& report,
                     const std::string& strResult)
{
    std::ostringstream entry;
    entry << UtcNowText() << ' ' << strCommand << ' ' << strWorkDir << ": " << strResult << '\n';
    for (const MailboxReport& mailbox : report.arrMailboxes) {
        entry << "  " << mailbox.strBase << ": " << OutcomeText(mailbox.outcome) << ", " << mailbox.nSizeBefore;
        // A mailbox that was not done kept its size; there is no after.
        if (mailbox.outcome == MailboxOutcome::Done)
            entry << " -> " << mailbox.nSizeAfter;
        entry << " bytes";
        if (!mailbox.strReason.empty())
            entry << "; " << mailbox.strReason;
        entry << '\n';
        if (!mailbox.strBackupBase.empty())
            entry << "  " << mailbox.strBase << ": backup in " << mailbox.strBackupBase << '\n';
        if (!mailbox.strRestoredFrom.empty())
            entry << "  " << mailbox.strBase << ": put back from " << mailbox.strRestoredFrom << '\n';
    }
    if (!report.strError.empty())
        entry << "  " << report.strError << '\n';
    const std::string strEntry = entry.str();

    return MakeFolder() && CFileAppender::Append(m_pEnv, GetPath(), strEntry).IsOk();
}

bool CRunLog::ReadTail(size_t nLines, std::vector<std::string>* pArrLines)
{
    std::string strBytes;
    if (!m_pEnv->ReadWholeFile(GetPath(), &strBytes))
        return false;
    pArrLines->clear();
    size_t nEnd = strBytes.size();
    if (nEnd > 0 && strBytes[nEnd - 1] == '\n')
        --nEnd;
    // nEnd is one past the line to take. With "a\nb\n" it starts at 3, the newline before it is at
    // 1, and "b" is put in front; then nEnd is 1, no newline is left, and "a" ends the loop.
    while (nLines > 0 && nEnd > 0) {
        const size_t nStart = strBytes.rfind('\n', nEnd - 1);
        const size_t nFrom = nStart == std::string::npos ? 0 : nStart + 1;
        pArrLines->insert(pArrLines->begin(), strBytes.substr(nFrom, nEnd - nFrom));
        --nLines;
        if (nStart == std::string::npos)
            break;
        nEnd = nStart;
    }
    return true;
}
