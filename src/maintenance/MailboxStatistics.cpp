#include "maintenance/MailboxStatistics.h"

#include "platform/FileErrorCause.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"
#include "store/MarkerScanner.h"
#include "store/RecordCodec.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// Fewer mailboxes than this are measured on the calling thread alone.
constexpr size_t ParallelFrom = 256;
constexpr unsigned MaxThreads = 4;
// Mailboxes a thread takes at a time.
constexpr size_t TakeAtOnce = 32;

} // namespace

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

    // One open, one read of the whole index when it is small, one close.
    FileErrorCause cause = FileErrorCause::None;
    std::unique_ptr<CFile> pIndex = m_pEnv->OpenFile(strIndex, FileOpenMode::Read, &cause);
    if (!pIndex || !pIndex->GetSize(&figures.nIndexSize)) {
        figures.strProblem = FileErrorText(pIndex ? FileErrorCause::Generic : cause, strIndex);
        return figures;
    }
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

std::vector<MailboxFigures> CMailboxStatistics::MeasureAll(const std::vector<Mailbox>& arrMailboxes)
{
    std::vector<MailboxFigures> arrFigures(arrMailboxes.size());
    std::atomic<size_t> nNext{0};
    const auto work = [&] {
        for (size_t nFrom; (nFrom = nNext.fetch_add(TakeAtOnce)) < arrMailboxes.size();) {
            const size_t nTo = std::min(arrMailboxes.size(), nFrom + TakeAtOnce);
            for (size_t i = nFrom; i < nTo; ++i)
                arrFigures[i] = Measure(arrMailboxes[i].strBase, arrMailboxes[i].nDataSize);
        }
    };
    const unsigned nThreads =
        arrMailboxes.size() < ParallelFrom ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, MaxThreads);
    std::vector<std::thread> arrHelpers;
    for (unsigned n = 1; n < nThreads; ++n) {
        try {
            arrHelpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : arrHelpers)
        helper.join();
    return arrFigures;
}
