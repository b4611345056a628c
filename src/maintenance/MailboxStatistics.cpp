#include "maintenance/MailboxStatistics.h"

#include "platform/FileErrorCause.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"
#include "store/MarkerScanner.h"
#include "store/RecordCodec.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

// Keeps, for every record of an index, the fields that say where its block
// lies and whether it is deleted: the bytes behind each marker, as many as
// the record codec decodes a place from.
class CPlaceCollector final : public CMarkerScanner::CListener {
public:
    bool OnBytes(std::string_view strBytes) override
    {
        if (m_bCollecting && m_strFields.size() < CRecordCodec::PlaceFieldsSize)
            m_strFields.append(strBytes.substr(0, CRecordCodec::PlaceFieldsSize - m_strFields.size()));
        return true;
    }
    bool OnMarker(uint64_t) override
    {
        Finish();
        m_bCollecting = true;
        return true;
    }
    // Decodes the last record; fields the file does not hold read as zero.
    void Finish()
    {
        if (!m_bCollecting)
            return;
        m_strFields.resize(CRecordCodec::PlaceFieldsSize, '\0');
        const RecordPlace place = CRecordCodec::DecodePlace(m_strFields.data());
        if (place.bDeleted) {
            ++m_nDeleted;
        } else {
            ++m_nLive;
            m_nLiveBytes += place.dwDataLength;
        }
        m_strFields.clear();
        m_bCollecting = false;
    }

    int m_nLive = 0;
    int m_nDeleted = 0;
    uint64_t m_nLiveBytes = 0;

private:
    bool m_bCollecting = false;
    std::string m_strFields;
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

    // One read of the index tells all: the store's own marker scan and
    // record codec, without opening the data file.
    FileErrorCause cause = FileErrorCause::None;
    std::unique_ptr<CFile> pIndex = m_pEnv->OpenFile(strIndex, FileOpenMode::Read, &cause);
    if (!pIndex || !pIndex->GetSize(&figures.nIndexSize)) {
        figures.strProblem = FileErrorText(pIndex ? FileErrorCause::Generic : cause, strIndex);
        return figures;
    }
    CPlaceCollector collector;
    const size_t nReadSize =
        static_cast<size_t>(std::clamp<uint64_t>(figures.nIndexSize, 1, CMarkerScanner::DefaultReadSize));
    if (CMarkerScanner(*pIndex, figures.nIndexSize, nReadSize).Scan(collector) != CMarkerScanner::Outcome::Finished) {
        figures.strProblem = FileErrorText(FileErrorCause::Generic, strIndex);
        return figures;
    }
    collector.Finish();
    figures.nLive = collector.m_nLive;
    figures.nDeleted = collector.m_nDeleted;
    const uint64_t nKept = MailboxFormat::DataHeaderSize + collector.m_nLiveBytes;
    figures.nReclaimable = figures.nDataSize > nKept ? figures.nDataSize - nKept : 0;
    figures.bReadable = true;
    return figures;
}
