#include "maintenance/MailboxStatistics.h"

#include "platform/FileErrorCause.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"
#include "store/MarkerScanner.h"
#include "store/PairSignature.h"
#include "store/RecordCodec.h"

#include <memory>

MailboxFigures CMailboxStatistics::Measure(const std::string& strBase)
{
    uint64_t nDataSize = 0;
    if (!m_pEnv->GetFileSize(FileNames::DataFileOf(strBase), &nDataSize))
        nDataSize = 0;
    return Measure(strBase, nDataSize);
}

MailboxFigures CMailboxStatistics::Measure(const std::string& strBase, uint64_t nDataSize)
{
    MailboxFigures figures;
    figures.nDataSize = nDataSize;
    const std::string strIndex = FileNames::IndexFileOf(strBase);
    // One open, a look at the signature, one read of the whole index when it
    // is small, one close: the figures are of the index as it was when
    // opened, its size known from the open.
    CStatus cause;
    std::unique_ptr<CFile> pIndex = m_pEnv->OpenFile(strIndex, FileOpenMode::Read, &cause);
    if (!pIndex) {
        figures.strProblem = cause.TextFor(strIndex);
        return figures;
    }
    // A pair that is no mailbox has no messages to count, and no index size.
    figures.strProblem = PairSignature::Problem(*pIndex, pIndex->SizeAtOpen(), strIndex);
    if (!figures.strProblem.empty())
        return figures;
    figures.nIndexSize = pIndex->SizeAtOpen();
    uint64_t nLiveBytes = 0;
    const auto count = [&figures, &nLiveBytes](uint64_t, const RecordPlace& place) {
        if (place.bDeleted) {
            ++figures.nDeleted;
        } else {
            ++figures.nLive;
            nLiveBytes += place.dwDataLength;
        }
    };
    if (CRecordCodec::ScanPlaces(*pIndex, figures.nIndexSize, count) != CMarkerScanner::Outcome::Finished) {
        figures.nLive = figures.nDeleted = 0;
        figures.strProblem = FileErrorText(FileErrorCause::Generic, strIndex);
        return figures;
    }
    const uint64_t nKept = MailboxFormat::DataHeaderSize + nLiveBytes;
    figures.nReclaimable = figures.nDataSize > nKept ? figures.nDataSize - nKept : 0;
    figures.bReadable = true;
    return figures;
}
