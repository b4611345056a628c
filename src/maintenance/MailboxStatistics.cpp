#include "maintenance/MailboxStatistics.h"

#include "platform/FileErrorCause.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"
#include "store/MarkerScanner.h"
#include "store/PairSignature.h"
#include "store/RecordCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// An index up to this size is read whole, with one read.
constexpr uint64_t StatisticsWholeReadLimit = CMarkerScanner::DefaultReadSize;

// A small index as one read brought it into memory, read again from there:
// the look at its signature and the scan of its records then cost the disk
// one read between them, not one each. Only reads; it never changes.
class CStatisticsIndexCopy final : public CFile {
public:
    // Reads all nSize bytes of file; false when the read fails or brings
    // fewer.
    bool Load(CFile& file, uint64_t nSize)
    {
        m_strBytes.resize(static_cast<size_t>(nSize));
        size_t nRead = 0;
        return file.ReadAt(0, m_strBytes.data(), m_strBytes.size(), &nRead) && nRead == m_strBytes.size();
    }

    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
    {
        const size_t nFrom = static_cast<size_t>(std::min<uint64_t>(nOffset, m_strBytes.size()));
        const size_t nCopied = std::min(nLength, m_strBytes.size() - nFrom);
        std::memcpy(pBuffer, m_strBytes.data() + nFrom, nCopied);
        if (pnRead)
            *pnRead = nCopied;
        return true;
    }
    bool WriteAt(uint64_t, const void*, size_t) override { return false; }
    bool GetSize(uint64_t* pnSize) override
    {
        *pnSize = m_strBytes.size();
        return true;
    }
    uint64_t SizeAtOpen() const override { return m_strBytes.size(); }
    bool GetIdentity(uint64_t*, uint64_t*) override { return false; }
    bool SetLength(uint64_t) override { return false; }
    bool Sync() override { return false; }

private:
    std::string m_strBytes;
};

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
    // One open, one read of the whole index when it is small, one close:
    // the figures are of the index as it was when opened, its size known
    // from the open.
    CStatus cause;
    std::unique_ptr<CFile> pIndex = m_pEnv->OpenFile(strIndex, FileOpenMode::Read, &cause);
    if (!pIndex) {
        figures.strProblem = cause.TextFor(strIndex);
        return figures;
    }
    const uint64_t nIndexSize = pIndex->SizeAtOpen();
    // A read that fails leaves the reads to the file itself, to fail there
    // as they would have.
    CStatisticsIndexCopy copy;
    CFile& index =
        nIndexSize <= StatisticsWholeReadLimit && copy.Load(*pIndex, nIndexSize) ? static_cast<CFile&>(copy) : *pIndex;
    // A pair that is no mailbox has no messages to count, and no index size.
    figures.strProblem = PairSignature::Problem(index, nIndexSize, strIndex);
    if (!figures.strProblem.empty())
        return figures;
    figures.nIndexSize = nIndexSize;
    uint64_t nLiveBytes = 0;
    const auto count = [&figures, &nLiveBytes](uint64_t, const RecordPlace& place) {
        if (place.bDeleted) {
            ++figures.nDeleted;
        } else {
            ++figures.nLive;
            nLiveBytes += place.dwDataLength;
        }
    };
    if (CRecordCodec::ScanPlaces(index, figures.nIndexSize, count) != CMarkerScanner::Outcome::Finished) {
        figures.nLive = figures.nDeleted = 0;
        figures.strProblem = FileErrorText(FileErrorCause::Generic, strIndex);
        return figures;
    }
    const uint64_t nKept = MailboxFormat::DataHeaderSize + nLiveBytes;
    figures.nReclaimable = figures.nDataSize > nKept ? figures.nDataSize - nKept : 0;
    figures.bReadable = true;
    return figures;
}
