#include "store/Mailbox.h"

#include "headers/HeaderFields.h"
#include "headers/TextRules.h"
#include "platform/FileErrorReporter.h"
#include "platform/IdentifierSource.h"
#include "store/FileNames.h"
#include "store/MailboxFormat.h"
#include "store/MailboxIndex.h"
#include "store/MarkerScanner.h"
#include "store/MessageBlock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <new>

namespace fmt = MailboxFormat;

namespace {

// One read usually serves a whole record: fixed fields, From and Subject.
constexpr size_t RecordReadAhead = 4096;
constexpr uint64_t MaxDataOffset = std::numeric_limits<uint32_t>::max();
// Appends are gathered up to about this many bytes before they are written.
constexpr size_t AppendBufferSize = 1 << 20;
// A pending buffer that grew far beyond that is given back once written,
// instead of being kept for the mailbox's lifetime.
constexpr size_t KeptBufferCapacity = 4 * AppendBufferSize;
// A block of this size or more is written straight from the caller's texts
// instead of being gathered: a message of hundreds of megabytes is then never
// held twice.
constexpr uint64_t DirectWriteSize = AppendBufferSize / 4;
// Parts of a directly written block below this size are gathered into one
// write; larger ones are written from where they stand.
constexpr size_t GatheredPartSize = 64 << 10;
// A reader going through the messages in order reads the data file in
// pieces of this size.
constexpr size_t ReadAheadSize = 1 << 20;
constexpr uint32_t StoredStatusUnset = 0xFFFFFFFF;

// The platform reports a failed write without its reason; the reason is
// taken from errno, which the failing system call set. Only a full disk is
// told apart: every other reason is as unknown to the user.
FileErrorCause WriteFailureCause(int nErrno)
{
    return FileErrorCauseFromErrno(nErrno) == FileErrorCause::DiskFull ? FileErrorCause::DiskFull
                                                                       : FileErrorCause::Generic;
}

bool WriteTellingCause(CFile& file, uint64_t nOffset, std::string_view strBytes, FileErrorCause* pCause)
{
    errno = 0;
    if (file.WriteAt(nOffset, strBytes.data(), strBytes.size()))
        return true;
    *pCause = WriteFailureCause(errno);
    return false;
}

bool SyncTellingCause(CFile& file, FileErrorCause* pCause)
{
    errno = 0;
    if (file.Sync())
        return true;
    *pCause = WriteFailureCause(errno);
    return false;
}

// All n bytes at nOffset, or false: an I/O error and a read that stops short
// are the same failure here, since callers only ask for bytes the file holds.
bool ReadWhole(CFile& file, uint64_t nOffset, char* pOut, size_t n)
{
    size_t nGot = 0;
    return file.ReadAt(nOffset, pOut, n, &nGot) && nGot == n;
}

// A new identifier, upper case, into *pstrId (whose memory is reused);
// false when none could be made.
bool NewUidlInto(CIdentifierSource* pIdentifiers, std::string* pstrId)
{
    if (!pIdentifiers->NewIdentifier(pstrId))
        return false;
    std::transform(pstrId->begin(), pstrId->end(), pstrId->begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return true;
}

// The header as it is stored when it is stamped: the trimmed header, viewed
// in strHeader, followed by *pstrStampLine, the identifier line and an empty
// line, so that a large header is never copied to be stamped. Without an
// identifier to be had, or for a header of white space only, the header as
// given and no stamp line. *pstrId is working memory.
std::string_view StampedHeaderOf(CIdentifierSource* pIdentifiers, std::string_view strHeader,
                                 std::string* pstrStampLine, std::string* pstrId)
{
    pstrStampLine->clear();
    const std::string_view strTrimmed = TextRules::TrimView(strHeader);
    if (!NewUidlInto(pIdentifiers, pstrId))
        pstrId->clear();
    const std::string_view strTrimmedId = TextRules::TrimView(*pstrId);
    if (strTrimmed.empty() || strTrimmedId.empty())
        return strHeader;
    pstrStampLine->append(fmt::LineBreak).append(fmt::UidlFieldName).append(strTrimmedId);
    pstrStampLine->append(fmt::LineBreak).append(fmt::LineBreak);
    return strTrimmed;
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

CMailbox::CMailbox(const std::string& strBasePath, const Services& services, MailboxAccess access)
    : m_pEnv(services.pEnv),
      m_pIdentifiers(services.pIdentifiers),
      m_pErrorReporter(services.pErrorReporter),
      m_bReadOnly(access == MailboxAccess::Inspect),
      m_pIndex(std::make_unique<CMailboxIndex>())
{
    if (!strBasePath.empty()) {
        m_strIndexPath = FileNames::IndexFileOf(strBasePath);
        m_strDataPath = FileNames::DataFileOf(strBasePath);
    }
    Open();
}

CMailbox::~CMailbox()
{
    Close();
}

bool CMailbox::Close()
{
    std::lock_guard lock(*m_pMutex);
    if (m_bOpen)
        WritePending();
    m_pIndexFile.reset();
    m_pDataFile.reset();
    m_bOpen = false;
    return true;
}

bool CMailbox::IsOpen() const
{
    std::lock_guard lock(*m_pMutex);
    return m_bOpen;
}

FileErrorCause CMailbox::GetOpenError() const
{
    std::lock_guard lock(*m_pMutex);
    return m_nOpenError;
}

std::string CMailbox::GetErrorText() const
{
    std::lock_guard lock(*m_pMutex);
    if (m_nOpenError != FileErrorCause::None)
        return FileErrorText(m_nOpenError, m_strOpenErrorPath);
    if (m_nWriteError != FileErrorCause::None)
        return FileErrorText(m_nWriteError, m_strWriteErrorPath);
    return std::string();
}

void CMailbox::Open()
{
    std::lock_guard lock(*m_pMutex);
    if (m_strIndexPath.empty()) {
        m_nOpenError = FileErrorCause::BadPath;
        return;
    }

    const FileOpenMode mode = m_bReadOnly ? FileOpenMode::Read : FileOpenMode::ReadWriteExclusive;
    FileErrorCause cause = FileErrorCause::None;
    m_pIndexFile = m_pEnv->OpenFile(m_strIndexPath, mode, &cause);
    if (!m_pIndexFile) {
        m_nOpenError = cause == FileErrorCause::None ? FileErrorCause::Generic : cause;
        m_strOpenErrorPath = m_strIndexPath;
        m_pErrorReporter->ReportFileError(FileErrorText(m_nOpenError, m_strIndexPath));
        return;
    }
    cause = FileErrorCause::None;
    m_pDataFile = m_pEnv->OpenFile(m_strDataPath, mode, &cause);
    if (!m_pDataFile) {
        // The index is still loaded and counted; only the data file is missing.
        m_nOpenError = cause == FileErrorCause::None ? FileErrorCause::Generic : cause;
        m_strOpenErrorPath = m_strDataPath;
    }

    if (!m_pIndexFile->GetSize(&m_nIndexSize))
        return FailOpen(FileErrorCause::Generic, m_strIndexPath);
    if (!m_bReadOnly && m_nIndexSize == 0) {
        const std::string strHeader = CRecordCodec::NewIndexHeader();
        if (!WriteTellingCause(*m_pIndexFile, 0, strHeader, &cause)) {
            // Half a header would be taken for a written one by the next opener.
            m_pIndexFile->SetLength(0);
            return FailOpen(cause, m_strIndexPath);
        }
        m_nIndexSize = strHeader.size();
    }

    bool bLoaded = false;
    try {
        bLoaded = LoadIndex();
    } catch (const std::bad_alloc&) {
        bLoaded = false;
    }
    if (!bLoaded)
        return FailOpen(FileErrorCause::Generic, m_strIndexPath);

    if (m_pDataFile) {
        if (!m_pDataFile->GetSize(&m_nDataSize))
            return FailOpen(FileErrorCause::Generic, m_strDataPath);
        if (!m_bReadOnly && m_nDataSize == 0) {
            if (!WriteTellingCause(*m_pDataFile, 0, fmt::Signature, &cause)) {
                m_pDataFile->SetLength(0);
                return FailOpen(cause, m_strDataPath);
            }
            m_nDataSize = fmt::Signature.size();
        }
    }

    if (!m_bReadOnly)
        WriteIndexHeader();
    m_bOpen = m_pDataFile != nullptr;
}

// Nothing loaded counts: a mailbox that could only be read in part must not
// look like a smaller one, and the header's counts are left as they were.
void CMailbox::FailOpen(FileErrorCause cause, const std::string& strPath)
{
    if (m_nOpenError == FileErrorCause::None) {
        m_nOpenError = cause;
        m_strOpenErrorPath = strPath;
    }
    m_pIndex->Clear();
    m_pIndexFile.reset();
    m_pDataFile.reset();
    m_bOpen = false;
}

// Finds every record marker in one pass over the index file and keeps each
// record's place from the same reads. Every read must bring all the bytes
// the file held at opening; false when one does not.
bool CMailbox::LoadIndex()
{
    CFile& file = *m_pIndexFile;
    const uint64_t nFileSize = m_nIndexSize;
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

bool CMailbox::WriteIndexHeader()
{
    if (!m_pIndexFile || m_bReadOnly)
        return false;
    const std::string strCounts = m_pIndex->EncodeCounts();
    FileErrorCause cause = FileErrorCause::None;
    m_bCountsStale = !WriteTellingCause(*m_pIndexFile, fmt::IndexHeader::RecordCountOffset, strCounts, &cause);
    if (m_bCountsStale) {
        NoteWriteError(cause, m_strIndexPath);
        return false;
    }
    m_nIndexSize = std::max<uint64_t>(m_nIndexSize, fmt::IndexHeader::RecordCountOffset + strCounts.size());
    return true;
}

void CMailbox::NoteWriteError(FileErrorCause cause, const std::string& strPath)
{
    if (m_nWriteError != FileErrorCause::None)
        return;
    m_nWriteError = cause;
    m_strWriteErrorPath = strPath;
}

int CMailbox::GetMessageCount()
{
    std::lock_guard lock(*m_pMutex);
    return static_cast<int>(m_pIndex->GetMessageCount());
}

bool CMailbox::ReadRecordAt(uint64_t nRecordPos, IndexRecord* pRecord)
{
    if (!m_pIndexFile)
        return false;
    if (nRecordPos >= m_nIndexSize && !WritePending())
        return false;
    CIndexCursor cursor(*m_pIndexFile, nRecordPos, m_nIndexSize);
    IndexRecord record = CRecordCodec::DecodeFrom(cursor);
    if (cursor.Failed())
        return false;
    *pRecord = std::move(record);
    return true;
}

int CMailbox::GetInfo(int n, int nKind, uint32_t* pValue)
{
    std::lock_guard lock(*m_pMutex);
    const RecordPlace* pPlace = m_pIndex->PlaceOf(n);
    if (!pPlace)
        return 0;
    uint32_t dwValue = 0;
    switch (nKind) {
    case InfoLength:
        dwValue = pPlace->dwDataLength;
        break;
    case InfoStatus:
        dwValue = pPlace->dwStatus == StoredStatusUnset ? 0 : pPlace->dwStatus;
        break;
    case InfoPriority:
    case InfoState:
        if (n != m_nCachedRecord) {
            IndexRecord record;
            try {
                if (!ReadRecordAt(m_pIndex->RecordPosOf(n), &record))
                    return 0;
            } catch (const std::bad_alloc&) {
                return 0;
            }
            m_nCachedRecord = n;
            m_dwCachedState = record.dwState;
            m_dwCachedFlags = record.dwFlags;
        }
        dwValue = nKind == InfoState ? m_dwCachedState : m_dwCachedFlags & fmt::IndexRecord::FlagHighPriority;
        break;
    default:
        return -1;
    }
    *pValue = dwValue;
    return static_cast<int>(dwValue);
}

bool CMailbox::GetIndexRecord(int n, IndexRecord* pRecord)
{
    std::lock_guard lock(*m_pMutex);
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
bool CMailbox::ReadBlockInto(RecordPlace place, std::string* pstrBlock)
{
    pstrBlock->clear();
    if (!m_pDataFile)
        return false;
    const uint64_t nOffset = place.dwDataOffset;
    const uint64_t nLength = place.dwDataLength;
    if (nLength == 0)
        return true;
    // Appends still in memory are written first, so that every block is read
    // from the one place.
    if (nOffset + nLength > m_nDataSize && !m_strPendingData.empty() && !WritePending())
        return false;
    if (nOffset >= m_nDataSize)
        return false;
    // The length comes from the file: never allocate beyond what the data file holds.
    const size_t nHeld = static_cast<size_t>(std::min(nLength, m_nDataSize - nOffset));
    pstrBlock->resize(nHeld);
    if (!ReadWhole(*m_pDataFile, nOffset, pstrBlock->data(), nHeld)) {
        pstrBlock->clear();
        return false;
    }
    return nHeld == nLength;
}

const std::string& CMailbox::CachedBlock(int n)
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

bool CMailbox::ReadMessageBlock(int n, std::string* pstrBlock)
{
    std::lock_guard lock(*m_pMutex);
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

std::string CMailbox::GetHeader(int n)
{
    std::lock_guard lock(*m_pMutex);
    const std::string& strBlock = CachedBlock(n);
    if (strBlock.empty())
        return std::string();
    return std::string(CMessageBlock::SectionOf(strBlock, CMessageBlock::Section::Header));
}

std::string CMailbox::GetBody(int n)
{
    std::lock_guard lock(*m_pMutex);
    const std::string& strBlock = CachedBlock(n);
    if (strBlock.empty())
        return std::string();
    return std::string(CMessageBlock::SectionOf(strBlock, CMessageBlock::Section::Body));
}

std::string CMailbox::GetNotes(int n)
{
    std::lock_guard lock(*m_pMutex);
    const std::string& strBlock = CachedBlock(n);
    if (strBlock.empty())
        return std::string();
    return std::string(CMessageBlock::SectionOf(strBlock, CMessageBlock::Section::Notes));
}

int CMailbox::GetAttachments(std::vector<std::string>& arrAttachments, int n)
{
    std::lock_guard lock(*m_pMutex);
    arrAttachments.clear();
    std::vector<std::string_view> arrViews;
    CMessageBlock::AttachmentsOf(CachedBlock(n), &arrViews);
    arrAttachments.assign(arrViews.begin(), arrViews.end());
    return static_cast<int>(arrAttachments.size());
}

bool CMailbox::ViewMessage(int n, BlockTexts* pTexts)
{
    std::lock_guard lock(*m_pMutex);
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
CMailbox::ReadAhead CMailbox::ReadAheadBlock(RecordPlace place, std::string_view* pstrBlock)
{
    const uint64_t nOffset = place.dwDataOffset;
    const uint64_t nEnd = nOffset + place.dwDataLength;
    if (place.dwDataLength == 0) {
        *pstrBlock = std::string_view();
        return ReadAhead::Served;
    }
    if (!m_pDataFile || place.dwDataLength > ReadAheadSize || nEnd > m_nDataSize)
        return ReadAhead::NotServed;
    if (nOffset < m_nReadAheadAt || nEnd > m_nReadAheadAt + m_strReadAhead.size()) {
        const size_t nRead = static_cast<size_t>(std::min<uint64_t>(ReadAheadSize, m_nDataSize - nOffset));
        m_strReadAhead.resize(nRead);
        m_nReadAheadAt = nOffset;
        if (!ReadWhole(*m_pDataFile, nOffset, m_strReadAhead.data(), nRead)) {
            m_strReadAhead.clear();
            return ReadAhead::Failed;
        }
    }
    *pstrBlock =
        std::string_view(m_strReadAhead).substr(static_cast<size_t>(nOffset - m_nReadAheadAt), place.dwDataLength);
    return ReadAhead::Served;
}

bool CMailbox::CheckDataCoverage(std::string* pstrProblem)
{
    std::lock_guard lock(*m_pMutex);
    std::string strProblem = m_pDataFile ? m_pIndex->FindCoverageProblem(m_nDataSize + m_strPendingData.size())
                                         : std::string("the data file is not open");
    if (strProblem.empty())
        return true;
    if (pstrProblem)
        *pstrProblem = std::move(strProblem);
    return false;
}

int CMailbox::AddMessage(const std::string& strHeader, const std::string& strBody,
                         const std::vector<std::string>& arrAttachments, uint32_t dwState)
{
    std::lock_guard lock(*m_pMutex);
    BlockTexts texts;
    texts.strHeader = strHeader;
    texts.strBody = strBody;
    try {
        texts.arrAttachments.assign(arrAttachments.begin(), arrAttachments.end());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return AppendTexts(texts, dwState, 0, true);
}

int CMailbox::AppendMessage(const CMailMessage* pMessage, bool bStamp)
{
    std::lock_guard lock(*m_pMutex);
    BlockTexts texts;
    texts.strHeader = pMessage->Header();
    texts.strBody = pMessage->Body();
    texts.strNotes = pMessage->Notes();
    try {
        texts.arrAttachments.assign(pMessage->Attachments().begin(), pMessage->Attachments().end());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return AppendTexts(texts, pMessage->GetState(), pMessage->GetExtra(), bStamp);
}

// A block is gathered in the pending buffer, or, when large, written at
// once from the caller's texts; the record's values are taken from the
// caller's header: the append holds no other copy of the message.
int CMailbox::AppendTexts(const BlockTexts& texts, uint32_t dwState, uint32_t dwExtra, bool bStamp)
{
    std::lock_guard lock(*m_pMutex);
    if (!m_bOpen || m_bReadOnly || m_bWriteFailed)
        return -1;
    const size_t nDataMark = m_strPendingData.size();
    const size_t nIndexMark = m_strPendingIndex.size();
    const CMailboxIndex::Mark indexMark = m_pIndex->GetMark();
    bool bDirect = false;
    BlockTexts stored;
    try {
        stored.arrAttachments = texts.arrAttachments;
        if (bStamp) {
            stored.strHeader = StampedHeaderOf(m_pIdentifiers, texts.strHeader, &m_strStampLine, &m_strUidl);
            stored.strStampLine = m_strStampLine;
        } else {
            stored.strHeader = texts.strHeader;
        }
        stored.strBody = texts.strBody;
        stored.strNotes = texts.strNotes.substr(0, std::min(texts.strNotes.size(), fmt::MaxNotesWrite));
        const uint64_t nSize = CMessageBlock::EncodedSize(stored);
        // Offsets and lengths in the index are 32-bit: a block that would end
        // beyond their reach could never be found again.
        const uint64_t nOffset = m_nDataSize + nDataMark;
        if (nOffset + nSize > MaxDataOffset)
            return -1;

        bDirect = nSize >= DirectWriteSize;
        if (!bDirect)
            CMessageBlock::EncodeTo(stored, &m_strPendingData);
        AppendRecord(stored, dwState, dwExtra, static_cast<uint32_t>(nOffset), static_cast<uint32_t>(nSize));
        RecordPlace place;
        place.dwDataOffset = static_cast<uint32_t>(nOffset);
        place.dwDataLength = static_cast<uint32_t>(nSize);
        place.dwStatus = fmt::IndexRecord::StatusWritten;
        m_pIndex->AddAppended(m_nIndexSize + nIndexMark, place);
        if (bDirect && !WritePending(&stored))
            return -1;
    } catch (const std::bad_alloc&) {
        m_strPendingData.resize(nDataMark);
        m_strPendingIndex.resize(nIndexMark);
        m_pIndex->DropTo(indexMark);
        return -1;
    }
    if (!bDirect && m_strPendingData.size() + m_strPendingIndex.size() >= AppendBufferSize && !WritePending())
        return -1;
    return static_cast<int>(m_pIndex->GetMessageCount()) - 1;
}

void CMailbox::AppendRecord(const BlockTexts& stored, uint32_t dwState, uint32_t dwExtra, uint32_t dwDataOffset,
                            uint32_t dwDataLength)
{
    // The identifier line begins with a line break and holds no field the
    // record takes.
    const CHeaderFields fields(stored.strHeader, !stored.strStampLine.empty());
    NewRecordFields record;
    record.dwDataOffset = dwDataOffset;
    record.dwDataLength = dwDataLength;
    const std::string strDate = fields.GetDate(fmt::IndexRecord::DateSize);
    record.strDate = strDate;
    record.dwState = dwState;
    if (fields.IsHighPriority())
        record.dwFlags |= fmt::IndexRecord::FlagHighPriority;
    if (!stored.arrAttachments.empty())
        record.dwFlags |= fmt::IndexRecord::FlagHasAttachment;
    record.dwExtra = dwExtra;
    record.strRawFrom = fields.GetRawFrom();
    record.strRawSubject = fields.GetRawSubject();
    CRecordCodec::EncodeTo(record, &m_strPendingIndex);
}

bool CMailbox::Flush()
{
    std::lock_guard lock(*m_pMutex);
    if (m_bReadOnly)
        return m_bOpen;
    if (!m_bOpen || !WritePending())
        return false;
    if (m_bCountsStale && !WriteIndexHeader())
        return false;
    FileErrorCause cause = FileErrorCause::None;
    if (!SyncTellingCause(*m_pDataFile, &cause)) {
        NoteWriteError(cause, m_strDataPath);
        return false;
    }
    if (!SyncTellingCause(*m_pIndexFile, &cause)) {
        NoteWriteError(cause, m_strIndexPath);
        return false;
    }
    return true;
}

// Writes the parts of a block at nOffset: small parts gathered into one
// write, large ones from where they stand.
bool CMailbox::WriteBlockParts(uint64_t nOffset, const BlockTexts& block, FileErrorCause* pCause)
{
    std::vector<std::string_view> arrParts;
    CMessageBlock::EncodeParts(block, &arrParts);
    // Reserved before the first write, so that no allocation can fail between
    // two writes of one block.
    std::string strGathered;
    strGathered.reserve(GatheredPartSize);
    const auto writeGathered = [&]() {
        if (strGathered.empty())
            return true;
        if (!WriteTellingCause(*m_pDataFile, nOffset, strGathered, pCause))
            return false;
        nOffset += strGathered.size();
        strGathered.clear();
        return true;
    };
    for (std::string_view strPart : arrParts) {
        if (strPart.size() < GatheredPartSize) {
            if (strGathered.size() + strPart.size() > GatheredPartSize && !writeGathered())
                return false;
            strGathered.append(strPart);
            continue;
        }
        if (!writeGathered() || !WriteTellingCause(*m_pDataFile, nOffset, strPart, pCause))
            return false;
        nOffset += strPart.size();
    }
    return writeGathered();
}

// True when every pending append, and pDirect's block behind them, reached
// both files. The header's counts are rewritten after every batch; whether
// that worked is kept apart, since the messages are on disk either way.
bool CMailbox::WritePending(const BlockTexts* pDirect)
{
    if (m_bWriteFailed)
        return false;
    if (m_strPendingData.empty() && m_strPendingIndex.empty() && !pDirect)
        return true;
    FileErrorCause cause = FileErrorCause::None;
    // Blocks go before their records, so an index never points past the data
    // it describes.
    bool bOk = WriteTellingCause(*m_pDataFile, m_nDataSize, m_strPendingData, &cause);
    uint64_t nDataEnd = m_nDataSize + m_strPendingData.size();
    if (bOk && pDirect) {
        bOk = WriteBlockParts(nDataEnd, *pDirect, &cause);
        nDataEnd += CMessageBlock::EncodedSize(*pDirect);
    }
    if (!bOk) {
        NoteWriteError(cause, m_strDataPath);
    } else {
        bOk = WriteTellingCause(*m_pIndexFile, m_nIndexSize, m_strPendingIndex, &cause);
        if (!bOk)
            NoteWriteError(cause, m_strIndexPath);
    }
    if (!bOk) {
        // Neither file may keep half a batch: a block without its record
        // would come back as a message on repair.
        m_pDataFile->SetLength(m_nDataSize);
        m_pIndexFile->SetLength(m_nIndexSize);
        m_pIndex->DropUnwritten();
        m_nCachedBlock = -1;
        m_nCachedRecord = -1;
        m_bWriteFailed = true;
    } else {
        m_nDataSize = nDataEnd;
        m_nIndexSize += m_strPendingIndex.size();
        m_pIndex->MarkWritten();
    }
    m_strPendingData.clear();
    m_strPendingIndex.clear();
    if (m_strPendingData.capacity() > KeptBufferCapacity)
        std::string().swap(m_strPendingData);
    if (m_strPendingIndex.capacity() > KeptBufferCapacity)
        std::string().swap(m_strPendingIndex);
    WriteIndexHeader();
    return bOk;
}

std::string CMailbox::NewUidl()
{
    std::string strId;
    if (!NewUidlInto(m_pIdentifiers, &strId))
        return std::string();
    return strId;
}

bool CMailbox::StampUidl(std::string& strHeader)
{
    std::string strStampLine;
    std::string strId;
    const std::string_view strText = StampedHeaderOf(m_pIdentifiers, strHeader, &strStampLine, &strId);
    if (strStampLine.empty())
        return false;
    std::string strStamped;
    strStamped.reserve(strText.size() + strStampLine.size());
    strStamped.append(strText).append(strStampLine);
    strHeader = std::move(strStamped);
    return true;
}

bool DeleteMailboxFiles(const std::string& strBasePath, CEnv* pEnv)
{
    if (strBasePath.empty())
        return true;
    for (std::string_view strExtension :
         {fmt::IndexExtension, fmt::DataExtension, fmt::CompanionExtension1, fmt::CompanionExtension2}) {
        if (pEnv->DeleteFile(FileNames::FileOf(strBasePath, strExtension)) != FileErrorCause::None)
            return false;
    }
    return true;
}
