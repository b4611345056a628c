#include "maintenance/MailboxStatistics.h"

#include "platform/FileErrorCause.h"
#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <string_view>

MailboxFigures CMailboxStatistics::Measure(const std::string& strBase)
{
    MailboxFigures figures;
    const std::string strData = FileNames::DataFileOf(strBase);
    const std::string strIndex = FileNames::IndexFileOf(strBase);
    if (!m_pEnv->GetFileSize(strData, &figures.nDataSize))
        figures.nDataSize = 0;
    if (!m_pEnv->GetFileSize(strIndex, &figures.nIndexSize))
        figures.nIndexSize = 0;

    CMailbox mailbox(strBase, m_pEnv, MailboxAccess::Inspect);
    if (!mailbox.IsOpen()) {
        figures.strProblem = mailbox.GetErrorText();
        if (figures.strProblem.empty())
            figures.strProblem = FileErrorText(mailbox.GetOpenError(), strIndex);
        return figures;
    }
    figures.nLive = mailbox.GetMessageCount();
    uint64_t nLiveBytes = 0;
    for (int n = 0; n < figures.nLive; ++n) {
        uint32_t dwLength = 0;
        mailbox.GetInfo(n, InfoLength, &dwLength);
        nLiveBytes += dwLength;
    }
    const int nRecords = CountRecords(strIndex, &figures.strProblem);
    if (nRecords < 0)
        return figures;
    figures.nDeleted = nRecords > figures.nLive ? nRecords - figures.nLive : 0;
    const uint64_t nKept = MailboxFormat::DataHeaderSize + nLiveBytes;
    figures.nReclaimable = figures.nDataSize > nKept ? figures.nDataSize - nKept : 0;
    figures.bReadable = true;
    return figures;
}

int CMailboxStatistics::CountRecords(const std::string& strIndex, std::string* pstrProblem)
{
    // The mailbox tells its live messages only; the deleted ones are the
    // other records, each begun by a marker as the index format defines.
    std::string strBytes;
    if (!m_pEnv->ReadWholeFile(strIndex, &strBytes)) {
        *pstrProblem = FileErrorText(FileErrorCause::Generic, strIndex);
        return -1;
    }
    int nRecords = 0;
    const std::string_view strView(strBytes);
    for (size_t nAt = strView.find(MailboxFormat::RecordMarker); nAt != std::string_view::npos;
         nAt = strView.find(MailboxFormat::RecordMarker, nAt + MailboxFormat::MarkerSize))
        ++nRecords;
    return nRecords;
}
