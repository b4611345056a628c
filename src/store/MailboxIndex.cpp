/*
 * Keeps a mailbox's index in memory and checks that its records account for the whole data file.
 * One array holds the records in file order, deleted ones included; two parallel arrays, one entry
 * per live message, lead from a message number to its position in the index file and to its
 * record. Loading and appending extend these arrays at the end, so undoing appends only means
 * cutting them back to remembered lengths.
 */
#include "store/MailboxIndex.h"

#include "store/MailboxFormat.h"

#include <algorithm>
#include <new>

namespace fmt = MailboxFormat;

void CMailboxIndex::Clear()
{
    m_arrRecords.clear();
    m_arrRecordPos.clear();
    m_arrMessageRecord.clear();
    m_nStatusCount1 = m_nStatusCount2 = 0;
    m_nWrittenRecords = m_nWrittenMessages = 0;
}

void CMailboxIndex::Reserve(size_t nRecords)
{
    m_arrRecords.reserve(nRecords);
    m_arrRecordPos.reserve(nRecords);
    m_arrMessageRecord.reserve(nRecords);
}

// Makes room beforehand, so that the next nAppends calls of AddAppended need not grow an array and
// cannot fail halfway through the three.
void CMailboxIndex::ReserveAppends(size_t nAppends)
{
    m_arrRecords.reserve(m_arrRecords.size() + nAppends);
    m_arrRecordPos.reserve(m_arrRecordPos.size() + nAppends);
    m_arrMessageRecord.reserve(m_arrMessageRecord.size() + nAppends);
}

void CMailboxIndex::AddLoaded(uint64_t nMarker, const RecordPlace& place)
{
    m_arrRecords.push_back(place);
    // A deleted record gets no message number and no status count, but stays in m_arrRecords
    // because its block still occupies bytes that FindCoverageProblem must account for.
    if (place.bDeleted)
        return;
    CRecordCodec::CountStatus(place, &m_nStatusCount1, &m_nStatusCount2);
    // The position kept is the first byte behind the marker: a marker at 77 is stored as 85.
    m_arrRecordPos.push_back(nMarker + fmt::MarkerSize);
    m_arrMessageRecord.push_back(static_cast<uint32_t>(m_arrRecords.size() - 1));
}

void CMailboxIndex::AddAppended(uint64_t nMarker, const RecordPlace& place)
{
    m_arrRecords.push_back(place);
    m_arrRecordPos.push_back(nMarker + fmt::MarkerSize);
    m_arrMessageRecord.push_back(static_cast<uint32_t>(m_arrRecords.size() - 1));
}

CMailboxIndex::Mark CMailboxIndex::GetMark() const
{
    return Mark{m_arrRecords.size(), m_arrRecordPos.size()};
}

// The mark must not lie beyond the present lengths, as resize would then add empty entries. The
// status counters need no undoing for appends, since AddAppended leaves them alone.
void CMailboxIndex::DropTo(const Mark& mark)
{
    m_arrRecords.resize(mark.nRecords);
    m_arrRecordPos.resize(mark.nMessages);
    m_arrMessageRecord.resize(mark.nMessages);
}

void CMailboxIndex::MarkWritten()
{
    m_nWrittenRecords = m_arrRecords.size();
    m_nWrittenMessages = m_arrRecordPos.size();
}

void CMailboxIndex::DropUnwritten()
{
    DropTo(Mark{m_nWrittenRecords, m_nWrittenMessages});
}

size_t CMailboxIndex::GetMessageCount() const
{
    return m_arrRecordPos.size();
}

// The pointer is good only until the records array grows or is cut.
const RecordPlace* CMailboxIndex::PlaceOf(int n) const
{
    if (n < 0 || static_cast<size_t>(n) >= m_arrRecordPos.size())
        return nullptr;
    return &m_arrRecords[m_arrMessageRecord[static_cast<size_t>(n)]];
}

// Unlike PlaceOf, this does not check n, which must be from 0 to GetMessageCount() - 1.
uint64_t CMailboxIndex::RecordPosOf(int n) const
{
    return m_arrRecordPos[static_cast<size_t>(n)];
}

std::string CMailboxIndex::EncodeCounts() const
{
    // The count written is that of live messages, without deleted records.
    return CRecordCodec::EncodeCounts(static_cast<uint32_t>(m_arrRecordPos.size()), m_nStatusCount1, m_nStatusCount2);
}

// Walks the blocks by offset and returns the first problem, or "" when they follow the signature
// without gap or overlap. With blocks at 25 (length 100) and 130, bytes 125..129 belong to no
// record.
std::string CMailboxIndex::FindCoverageProblem(uint64_t nDataEnd) const
{
    if (nDataEnd > 0 && nDataEnd < fmt::DataHeaderSize)
        return "the data file is shorter than its signature";

    std::vector<uint32_t> arrOrder;
    try {
        arrOrder.reserve(m_arrRecords.size());
        for (size_t i = 0; i < m_arrRecords.size(); ++i) {
            if (m_arrRecords[i].dwDataLength > 0)
                arrOrder.push_back(static_cast<uint32_t>(i));
        }
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    const auto byOffset = [this](uint32_t a, uint32_t b) {
        return m_arrRecords[a].dwDataOffset < m_arrRecords[b].dwDataOffset;
    };
    // Records usually stand in the order of their blocks already.
    if (!std::is_sorted(arrOrder.begin(), arrOrder.end(), byOffset))
        std::stable_sort(arrOrder.begin(), arrOrder.end(), byOffset);

    const auto byteRange = [](uint64_t nFirst, uint64_t nEndAt) {
        return "bytes " + std::to_string(nFirst) + ".." + std::to_string(nEndAt - 1) + " of the data file";
    };
    uint64_t nCovered = nDataEnd == 0 ? 0 : fmt::DataHeaderSize;
    // The record that covers the bytes up to nCovered; none yet: the signature.
    int64_t nCovering = -1;
    for (uint32_t nRecord : arrOrder) {
        const RecordPlace& place = m_arrRecords[nRecord];
        const uint64_t nOffset = place.dwDataOffset;
        // Added in 64 bits, so that an offset and length near 4 GiB cannot wrap round to a small
        // end.
        const uint64_t nBlockEnd = nOffset + place.dwDataLength;
        const auto strRecord = [nRecord] { return "record " + std::to_string(nRecord); };
        // Bytes the file does not hold are no gap: the record is what is wrong.
        if (nBlockEnd > nDataEnd)
            return strRecord() + " points past the end of the data file";
        if (nOffset > nCovered)
            return byteRange(nCovered, nOffset) + " belong to no record";
        if (nOffset < nCovered) {
            if (nCovering < 0)
                return strRecord() + " overlaps the data file's signature";
            return strRecord() + " overlaps record " + std::to_string(nCovering);
        }
        nCovered = nBlockEnd;
        nCovering = nRecord;
    }
    if (nCovered < nDataEnd)
        return byteRange(nCovered, nDataEnd) + " belong to no record";
    return std::string();
}
