#include "store/MailboxReader.h"

#include "store/MailboxAppender.h"
#include "store/MailboxFilePair.h"
#include "store/MailboxFormat.h"
#include "store/MailboxIndex.h"
#include "store/MarkerScanner.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace fmt = MailboxFormat;

namespace {

// One read usually serves a whole record: fixed fields, From and Subject.
constexpr size_t RecordReadAhead = 4096;
// A reader going through the messages in order reads the data file in
// pieces of this size.
constexpr size_t ReadAheadSize = 1 << 20;

// All n bytes at nOffset, or false: an I/O error and a read that stops short
// are the same failure here, since callers only ask for bytes the file holds.
bool ReadWhole(CFile& file, uint64_t nOffset, char* pOut, size_t n)
{
    size_t nGot = 0;
    return file.ReadAt(nOffset, pOut, n, &nGot) && nGot == n;
}

// Reads forward through the index file from a given offset with a small
// read-ahead, so that one record costs one system call. Bytes beyond nEnd
// read as absent; a read that fails, or stops short of nEnd, fails the cursor
// for good, so no later field is taken from the wrong place.
class CIndexCursor final : public CRecordCodec::CByteSource {
public:
    CIndexCursor(CFile& file, uint64_t nOffset, uint64_t nEnd) : m_pFile(&file), m_nPos(nOffset), m_nEnd(nEnd) {}

    bool Failed() const { return m_bFailed; }

    size_t Read(char* pOut, size_t n) override
    {
        size_t nDone = 0;
        while (nDone < n) {
            if (m_nPos < m_nBufStart || m_nPos >= m_nBufStart + m_strBuf.size()) {
                if (!Fill(std::max(n - nDone, RecordReadAhead)))
                    break;
            }
            size_t nAt = static_cast<size_t>(m_nPos - m_nBufStart);
            size_t nTake = std::min(n - nDone, m_strBuf.size() - nAt);
            std::memcpy(pOut + nDone, m_strBuf.data() + nAt, nTake);
            nDone += nTake;
            m_nPos += nTake;
        }
        return nDone;
    }

    void Skip(uint64_t n) override { m_nPos += n; }

private:
    bool Fill(size_t nWanted)
    {
        if (m_bFailed || m_nPos >= m_nEnd)
            return false;
        const size_t nAsk = static_cast<size_t>(std::min<uint64_t>(nWanted, m_nEnd - m_nPos));
        m_strBuf.resize(nAsk);
        if (!ReadWhole(*m_pFile, m_nPos, m_strBuf.data(), nAsk)) {
            m_bFailed = true;
            m_strBuf.clear();
            return false;
        }
        m_nBufStart = m_nPos;
        return true;
    }

    CFile* m_pFile;
    uint64_t m_nPos;
    uint64_t m_nEnd;
    uint64_t m_nBufStart = 0;
    std::string m_strBuf;
    bool m_bFailed = false;
};

} // namespace

CMailboxReader::CMailboxReader(MailboxFilePair* pFiles, CMailboxIndex* pIndex, CMailboxAppender* pAppender)
    : m_pFiles(pFiles), m_pIndex(pIndex), m_pAppender(pAppender)
{
}

// Finds every record marker in one pass over the index file and keeps each
// record's place from the same reads. Every read must bring all the bytes
// the file held at opening; false when one does not.
bool CMailboxReader::LoadIndex()
{
    CFile& file = *m_pFiles->pIndexFile;
    const uint64_t nFileSize = m_pFiles->nIndexSize;
    m_pIndex->Clear();

    // A file too short to hold the record count holds no records.
    if (nFileSize < fmt::IndexHeader::RecordCountOffset + 4)
        return true;
    // The header's count is not trusted; with the number of the smallest
    // records the file could hold, it only sizes the tables to begin with,
    // so that a large index is not copied over and over as they grow.
    char count[4];
    if (!ReadWhole(file, fmt::IndexHeader::RecordCountOffset, count, sizeof count))
        return false;
    const uint64_t nExpected =
        std::max<uint64_t>(std::min<uint32_t>(fmt::DecodeU32(count), 100000),
                           std::min<uint64_t>(nFileSize / fmt::IndexRecord::MinimumSize, 1u << 24));
    m_pIndex->Reserve(nExpected);

    const auto fnAdd = [this](uint64_t nMarker, const RecordPlace& place) { m_pIndex->AddLoaded(nMarker, place); };
    if (CRecordCodec::ScanPlaces(file, nFileSize, fnAdd) != CMarkerScanner::Outcome::Finished)
        return false;
    // Message numbers are ints.
    if (m_pIndex->GetMessageCount() > static_cast<size_t>(INT_MAX))
        return false;
    m_pIndex->MarkWritten();
    return true;
}

void CMailboxReader::ForgetAppended()
{
    m_nCachedBlock = -1;
    m_nCachedRecord = -1;
}

bool CMailboxReader::ReadRecordAt(uint64_t nRecordPos, IndexRecord* pRecord)
{
    if (!m_pFiles->pIndexFile)
        return false;
    if (nRecordPos >= m_pFiles->nIndexSize && !m_pAppender->WritePending())
        return false;
    CIndexCursor cursor(*m_pFiles->pIndexFile, nRecordPos, m_pFiles->nIndexSize);
    IndexRecord record = CRecordCodec::DecodeFrom(cursor);
    if (cursor.Failed())
        return false;
    *pRecord = std::move(record);
    return true;
}

bool CMailboxReader::ReadStateAndFlags(int n, uint32_t* pdwState, uint32_t* pdwFlags)
{
    if (!m_pIndex->PlaceOf(n))
        return false;
    if (n != m_nCachedRecord) {
        IndexRecord record;
        try {
            if (!ReadRecordAt(m_pIndex->RecordPosOf(n), &record))
                return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_nCachedRecord = n;
        m_dwCachedState = record.dwState;
        m_dwCachedFlags = record.dwFlags;
    }
    *pdwState = m_dwCachedState;
    *pdwFlags = m_dwCachedFlags;
    return true;
}

bool CMailboxReader::GetIndexRecord(int n, IndexRecord* pRecord)
{
    if (!m_pIndex->PlaceOf(n))
        return false;
    try {
        return ReadRecordAt(m_pIndex->RecordPosOf(n), pRecord);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Reads what the data file holds of the block into *pstrBlock (empty after a
// failed read); true only when that is the whole block.
bool CMailboxReader::ReadBlockInto(RecordPlace place, std::string* pstrBlock)
{
    pstrBlock->clear();
    if (!m_pFiles->pDataFile)
        return false;
    const uint64_t nOffset = place.dwDataOffset;
    const uint64_t nLength = place.dwDataLength;
    if (nLength == 0)
        return true;
    // Appends still in memory are written first, so that every block is read
    // from the one place.
    if (nOffset + nLength > m_pFiles->nDataSize && m_pAppender->HasPendingData() && !m_pAppender->WritePending())
        return false;
    if (nOffset >= m_pFiles->nDataSize)
        return false;
    // The length comes from the file: never allocate beyond what the data file holds.
    const size_t nHeld = static_cast<size_t>(std::min(nLength, m_pFiles->nDataSize - nOffset));
    pstrBlock->resize(nHeld);
    if (!ReadWhole(*m_pFiles->pDataFile, nOffset, pstrBlock->data(), nHeld)) {
        pstrBlock->clear();
        return false;
    }
    return nHeld == nLength;
}

const std::string& CMailboxReader::CachedBlock(int n)
{
    if (n == m_nCachedBlock)
        return m_strCachedBlock;
    m_nCachedBlock = -1;
    m_bCachedBlockWhole = false;
    m_strCachedBlock.clear();
    const RecordPlace* pPlace = m_pIndex->PlaceOf(n);
    if (!pPlace)
        return m_strCachedBlock;
    try {
        m_bCachedBlockWhole = ReadBlockInto(*pPlace, &m_strCachedBlock);
    } catch (const std::bad_alloc&) {
        m_strCachedBlock.clear();
        m_bCachedBlockWhole = false;
    }
    // A write that failed on the way dropped the appends, n among them perhaps.
    if (m_pIndex->PlaceOf(n))
        m_nCachedBlock = n;
    return m_strCachedBlock;
}

bool CMailboxReader::ReadMessageBlock(int n, std::string* pstrBlock)
{
    const std::string& strBlock = CachedBlock(n);
    if (m_nCachedBlock != n || !m_bCachedBlockWhole)
        return false;
    if (pstrBlock) {
        try {
            *pstrBlock = strBlock;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

std::string CMailboxReader::GetSection(int n, CMessageBlock::Section section)
{
    const std::string& strBlock = CachedBlock(n);
    if (strBlock.empty())
        return std::string();
    return std::string(CMessageBlock::SectionOf(strBlock, section));
}

int CMailboxReader::GetAttachments(std::vector<std::string>& arrAttachments, int n)
{
    arrAttachments.clear();
    std::vector<std::string_view> arrViews;
    CMessageBlock::AttachmentsOf(CachedBlock(n), &arrViews);
    arrAttachments.assign(arrViews.begin(), arrViews.end());
    return static_cast<int>(arrAttachments.size());
}

bool CMailboxReader::ViewMessage(int n, BlockTexts* pTexts)
{
    const RecordPlace* pPlace = m_pIndex->PlaceOf(n);
    if (!pPlace)
        return false;
    std::string_view strBlock;
    try {
        const ReadAhead readAhead = ReadAheadBlock(*pPlace, &strBlock);
        if (readAhead == ReadAhead::Failed)
            return false;
        if (readAhead == ReadAhead::NotServed) {
            // Blocks too large for a read-ahead piece, blocks still waiting to
            // be written and blocks the file does not hold whole.
            const std::string& strCached = CachedBlock(n);
            if (m_nCachedBlock != n || !m_bCachedBlockWhole)
                return false;
            strBlock = strCached;
        }
        CMessageBlock::DecodeInto(strBlock, pTexts);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Served with the block viewed in the read-ahead piece, which is read anew,
// from the block's start on, when it does not hold the block. NotServed,
// with nothing read, for a block longer than a piece or not wholly in the
// file as written.
CMailboxReader::ReadAhead CMailboxReader::ReadAheadBlock(RecordPlace place, std::string_view* pstrBlock)
{
    const uint64_t nOffset = place.dwDataOffset;
    const uint64_t nEnd = nOffset + place.dwDataLength;
    if (place.dwDataLength == 0) {
        *pstrBlock = std::string_view();
        return ReadAhead::Served;
    }
    if (!m_pFiles->pDataFile || place.dwDataLength > ReadAheadSize || nEnd > m_pFiles->nDataSize)
        return ReadAhead::NotServed;
    if (nOffset < m_nReadAheadAt || nEnd > m_nReadAheadAt + m_strReadAhead.size()) {
        const size_t nRead = static_cast<size_t>(std::min<uint64_t>(ReadAheadSize, m_pFiles->nDataSize - nOffset));
        m_strReadAhead.resize(nRead);
        m_nReadAheadAt = nOffset;
        if (!ReadWhole(*m_pFiles->pDataFile, nOffset, m_strReadAhead.data(), nRead)) {
            m_strReadAhead.clear();
            return ReadAhead::Failed;
        }
    }
    *pstrBlock =
        std::string_view(m_strReadAhead).substr(static_cast<size_t>(nOffset - m_nReadAheadAt), place.dwDataLength);
    return ReadAhead::Served;
}
