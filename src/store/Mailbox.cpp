#include "store/Mailbox.h"

#include "headers/HeaderFields.h"
#include "headers/TextRules.h"
#include "platform/FileErrorReporter.h"
#include "platform/IdentifierSource.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <new>

namespace fmt = MailboxFormat;

namespace {

// Index files are scanned in reads of this size at most; a record whose fixed
// fields straddle the end of a read is fetched on its own.
constexpr size_t ScanBlockSize = 1 << 20;
// One read usually serves a whole record: fixed fields, From and Subject.
constexpr size_t RecordReadAhead = 4096;
// Bytes of a record from its deleted flag through the status word.
constexpr size_t LoadFieldsSize = fmt::IndexRecord::StatusOffset + 4 - fmt::IndexRecord::DeletedFlagOffset;
constexpr uint64_t MaxDataOffset = std::numeric_limits<uint32_t>::max();
// Appends are gathered up to about this many bytes before they are written.
constexpr size_t AppendBufferSize = 1 << 20;
// A pending buffer that grew far beyond that for one large message is given
// back once written, instead of being kept for the mailbox's lifetime.
constexpr size_t KeptBufferCapacity = 4 * AppendBufferSize;
constexpr uint32_t StoredStatusUnset = 0xFFFFFFFF;

uint32_t DecodeU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void EncodeU32(char* p, uint32_t dwValue)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((dwValue >> (8 * i)) & 0xFF);
}

void AppendU32(std::string& strOut, uint32_t dwValue)
{
    char bytes[4];
    EncodeU32(bytes, dwValue);
    strOut.append(bytes, 4);
}

// A fixed-width field: the text cut to the width; a shorter text is followed
// by zero bytes.
void AppendFixedField(std::string& strOut, std::string_view strText, size_t nWidth)
{
    size_t nTake = std::min(strText.size(), nWidth);
    strOut.append(strText.data(), nTake);
    strOut.append(nWidth - nTake, '\0');
}

// A length-prefixed field holding a header value whose continuation lines
// are joined on the way in: the length is known only once it is written.
void AppendJoinedLengthField(std::string& strOut, std::string_view strRawValue)
{
    const size_t nLengthAt = strOut.size();
    AppendU32(strOut, 0);
    TextRules::AppendJoinedTabContinuations(strOut, strRawValue);
    EncodeU32(strOut.data() + nLengthAt, static_cast<uint32_t>(strOut.size() - nLengthAt - 4));
}

// A stored text ends at its first zero byte.
std::string UpToFirstZero(const char* p, size_t n)
{
    const void* pZero = std::memchr(p, '\0', n);
    return std::string(p, pZero ? static_cast<const char*>(pZero) - p : n);
}

// Text between the first start tag and the first end tag; the whole block
// when either is missing; empty when the end tag begins inside the start tag
// or before it.
std::string SectionOf(const std::string& strBlock, std::string_view strStart, std::string_view strEnd)
{
    size_t s = strBlock.find(strStart);
    size_t e = strBlock.find(strEnd);
    if (s == std::string::npos || e == std::string::npos)
        return strBlock;
    size_t nFrom = s + strStart.size();
    if (e < nFrom)
        return std::string();
    return strBlock.substr(nFrom, e - nFrom);
}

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

// The header as it is stored: with bStamp and an identifier to be had, the
// trimmed header followed by the identifier line and an empty line, given as
// its two parts so that a large header is never copied to be stamped.
struct StoredHeader {
    std::string_view strText;
    std::string strStampLine;
};

StoredHeader StoredHeaderOf(std::string_view strHeader, bool bStamp)
{
    StoredHeader stored{strHeader, std::string()};
    if (!bStamp)
        return stored;
    const std::string_view strTrimmed = TextRules::TrimView(strHeader);
    const std::string strId = CMailbox::NewUidl();
    const std::string_view strTrimmedId = TextRules::TrimView(strId);
    if (strTrimmed.empty() || strTrimmedId.empty())
        return stored;
    stored.strText = strTrimmed;
    stored.strStampLine.append(fmt::LineBreak).append(fmt::UidlFieldName).append(strTrimmedId);
    stored.strStampLine.append(fmt::LineBreak).append(fmt::LineBreak);
    return stored;
}

// Reads forward through the index file from a given offset with a small
// read-ahead, so that one record costs one system call. Bytes beyond nEnd
// read as absent; a read that fails, or stops short of nEnd, fails the cursor
// for good, so no later field is taken from the wrong place.
class CIndexCursor {
public:
    CIndexCursor(CFile& file, uint64_t nOffset, uint64_t nEnd) : m_file(file), m_nPos(nOffset), m_nEnd(nEnd) {}

    bool Failed() const { return m_bFailed; }

    // Copies up to n bytes; returns how many were available.
    size_t Read(char* pOut, size_t n)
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

    bool ReadU32(uint32_t* pValue)
    {
        char bytes[4];
        if (Read(bytes, 4) != 4)
            return false;
        *pValue = DecodeU32(bytes);
        return true;
    }

    // A fixed-width text of n bytes (at most the read limit).
    std::string ReadFixed(size_t n)
    {
        char bytes[fmt::MaxFieldRead];
        size_t nGot = Read(bytes, std::min(n, fmt::MaxFieldRead));
        return UpToFirstZero(bytes, nGot);
    }

    // A length-prefixed text; a reader keeps at most the read limit, and the
    // position moves only past the bytes kept.
    std::string ReadLengthPrefixed()
    {
        uint32_t dwLength = 0;
        if (!ReadU32(&dwLength))
            return std::string();
        return ReadFixed(std::min<size_t>(dwLength, fmt::MaxFieldRead));
    }

    void Skip(uint64_t n) { m_nPos += n; }

private:
    bool Fill(size_t nWanted)
    {
        if (m_bFailed || m_nPos >= m_nEnd)
            return false;
        const size_t nAsk = static_cast<size_t>(std::min<uint64_t>(nWanted, m_nEnd - m_nPos));
        m_strBuf.resize(nAsk);
        if (!ReadWhole(m_file, m_nPos, m_strBuf.data(), nAsk)) {
            m_bFailed = true;
            m_strBuf.clear();
            return false;
        }
        m_nBufStart = m_nPos;
        return true;
    }

    CFile& m_file;
    uint64_t m_nPos;
    uint64_t m_nEnd;
    uint64_t m_nBufStart = 0;
    std::string m_strBuf;
    bool m_bFailed = false;
};

} // namespace

CMailbox::CMailbox(const std::string& strBasePath, CEnv* pEnv, MailboxAccess access)
    : m_pEnv(pEnv), m_bReadOnly(access == MailboxAccess::Inspect)
{
    if (!strBasePath.empty()) {
        m_strIndexPath = strBasePath + std::string(fmt::IndexExtension);
        m_strDataPath = strBasePath + std::string(fmt::DataExtension);
    }
    Open();
}

CMailbox::~CMailbox()
{
    Close();
}

bool CMailbox::Close()
{
    std::lock_guard lock(m_mutex);
    if (m_bOpen)
        WritePending();
    m_pIndexFile.reset();
    m_pDataFile.reset();
    m_bOpen = false;
    return true;
}

bool CMailbox::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_bOpen;
}

FileErrorCause CMailbox::GetOpenError() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpenError;
}

std::string CMailbox::GetErrorText() const
{
    std::lock_guard lock(m_mutex);
    if (m_nOpenError != FileErrorCause::None)
        return FileErrorText(m_nOpenError, m_strOpenErrorPath);
    if (m_nWriteError != FileErrorCause::None)
        return FileErrorText(m_nWriteError, m_strWriteErrorPath);
    return std::string();
}

void CMailbox::Open()
{
    std::lock_guard lock(m_mutex);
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
        CFileErrorReporter::Current()->ReportFileError(FileErrorText(m_nOpenError, m_strIndexPath));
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
        std::string strHeader(fmt::Signature);
        strHeader.append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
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
    m_arrRecords.clear();
    m_arrRecordPos.clear();
    m_arrMessageRecord.clear();
    m_nStatusCount1 = m_nStatusCount2 = 0;
    m_nWrittenRecords = m_nWrittenMessages = 0;
    m_pIndexFile.reset();
    m_pDataFile.reset();
    m_bOpen = false;
}

// Finds every record marker in one pass over the index file (a marker found
// at k resumes the search at k + 8, so overlapping runs of 0xB1 never yield
// two records that share bytes) and keeps each record's place from the same
// reads. Every read must bring all the bytes the file held at opening; false
// when one does not.
bool CMailbox::LoadIndex()
{
    CFile& file = *m_pIndexFile;
    const uint64_t nFileSize = m_nIndexSize;
    m_arrRecords.clear();
    m_arrRecordPos.clear();
    m_arrMessageRecord.clear();
    m_nStatusCount1 = m_nStatusCount2 = 0;
    m_nWrittenRecords = m_nWrittenMessages = 0;

    // A file too short to hold the record count holds no records.
    if (nFileSize < fmt::IndexHeader::RecordCountOffset + 4)
        return true;
    // The header's count is not trusted; with the number of the smallest
    // records the file could hold, it only sizes the tables to begin with,
    // so that a large index is not copied over and over as they grow.
    char count[4];
    if (!ReadWhole(file, fmt::IndexHeader::RecordCountOffset, count, sizeof count))
        return false;
    const uint64_t nExpected = std::max<uint64_t>(std::min<uint32_t>(DecodeU32(count), 100000),
                                                  std::min<uint64_t>(nFileSize / fmt::IndexRecord::MinimumSize, 1u << 24));
    m_arrRecords.reserve(nExpected);
    m_arrRecordPos.reserve(nExpected);
    m_arrMessageRecord.reserve(nExpected);

    // The window holds the bytes from nWindowStart on: the few kept from the
    // previous read (a marker may begin there) followed by the next read.
    // Small files get a window of their own size.
    const size_t nBlockSize = static_cast<size_t>(std::min<uint64_t>(ScanBlockSize, nFileSize));
    std::unique_ptr<char[]> pWindow(new char[nBlockSize + fmt::MarkerSize]);
    size_t nKept = 0;
    uint64_t nWindowStart = 0;
    for (;;) {
        const uint64_t nReadAt = nWindowStart + nKept;
        const size_t nRead = static_cast<size_t>(std::min<uint64_t>(nBlockSize, nFileSize - nReadAt));
        if (nRead > 0 && !ReadWhole(file, nReadAt, pWindow.get() + nKept, nRead))
            return false;
        const size_t nWindowSize = nKept + nRead;
        const bool bLast = nReadAt + nRead >= nFileSize;

        const char* pBegin = pWindow.get();
        const char* pEnd = pBegin + nWindowSize;
        const char* p = pBegin;
        while (static_cast<size_t>(pEnd - p) >= fmt::MarkerSize) {
            p = static_cast<const char*>(std::memchr(p, static_cast<char>(fmt::MarkerByte),
                                                     static_cast<size_t>(pEnd - p) - (fmt::MarkerSize - 1)));
            if (!p)
                break;
            if (std::memcmp(p, fmt::RecordMarker.data(), fmt::MarkerSize) != 0) {
                ++p;
                continue;
            }
            const uint64_t nMarker = nWindowStart + static_cast<uint64_t>(p - pBegin);
            const char* pFields = p + fmt::MarkerSize;
            const size_t nInWindow = static_cast<size_t>(pEnd - pFields);
            if (nInWindow >= LoadFieldsSize) {
                AddLoadedRecord(nMarker, pFields);
            } else {
                // Fields the file does not hold read as zero.
                char fields[LoadFieldsSize] = {};
                if (bLast) {
                    std::memcpy(fields, pFields, nInWindow);
                } else {
                    const uint64_t nFieldsAt = nMarker + fmt::MarkerSize;
                    const size_t nHeld = static_cast<size_t>(std::min<uint64_t>(LoadFieldsSize, nFileSize - nFieldsAt));
                    if (!ReadWhole(file, nFieldsAt, fields, nHeld))
                        return false;
                }
                AddLoadedRecord(nMarker, fields);
            }
            p += fmt::MarkerSize;
        }
        if (bLast)
            break;
        // Keep the bytes a marker could still start in; p is where the search resumes.
        size_t nKeepFrom = p ? static_cast<size_t>(p - pBegin) : nWindowSize - std::min(nWindowSize, fmt::MarkerSize - 1);
        nKeepFrom = std::min(nKeepFrom, nWindowSize);
        nKept = nWindowSize - nKeepFrom;
        std::memmove(pWindow.get(), pWindow.get() + nKeepFrom, nKept);
        nWindowStart += nKeepFrom;
    }
    // Message numbers are ints.
    if (m_arrRecordPos.size() > static_cast<size_t>(INT_MAX))
        return false;
    m_nWrittenRecords = m_arrRecords.size();
    m_nWrittenMessages = m_arrRecordPos.size();
    return true;
}

// pFields holds LoadFieldsSize bytes of the record at nMarker, from its
// deleted flag on.
void CMailbox::AddLoadedRecord(uint64_t nMarker, const char* pFields)
{
    constexpr size_t base = fmt::IndexRecord::DeletedFlagOffset;
    RecordPlace place;
    place.bDeleted = static_cast<unsigned char>(pFields[0]) == fmt::IndexRecord::DeletedFlagDeleted;
    place.dwDataOffset = DecodeU32(pFields + fmt::IndexRecord::DataOffsetOffset - base);
    place.dwDataLength = DecodeU32(pFields + fmt::IndexRecord::DataLengthOffset - base);
    place.dwStatus = DecodeU32(pFields + fmt::IndexRecord::StatusOffset - base);
    m_arrRecords.push_back(place);
    if (place.bDeleted)
        return;
    if ((place.dwStatus & fmt::IndexRecord::StatusBit0) == 0)
        ++m_nStatusCount1;
    if ((place.dwStatus & fmt::IndexRecord::StatusBit1) && !(place.dwStatus & fmt::IndexRecord::StatusBit2))
        ++m_nStatusCount2;
    m_arrRecordPos.push_back(nMarker + fmt::MarkerSize);
    m_arrMessageRecord.push_back(static_cast<uint32_t>(m_arrRecords.size() - 1));
}

bool CMailbox::WriteIndexHeader()
{
    if (!m_pIndexFile || m_bReadOnly)
        return false;
    std::string strCounts;
    AppendU32(strCounts, static_cast<uint32_t>(m_arrRecordPos.size()));
    AppendU32(strCounts, m_nStatusCount1);
    AppendU32(strCounts, m_nStatusCount2);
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
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_arrRecordPos.size());
}

const CMailbox::RecordPlace* CMailbox::PlaceOf(int n) const
{
    if (n < 0 || static_cast<size_t>(n) >= m_arrRecordPos.size())
        return nullptr;
    return &m_arrRecords[m_arrMessageRecord[static_cast<size_t>(n)]];
}

bool CMailbox::ReadRecordAt(uint64_t nRecordPos, IndexRecord* pRecord)
{
    if (!m_pIndexFile)
        return false;
    if (nRecordPos >= m_nIndexSize && !WritePending())
        return false;
    CIndexCursor cursor(*m_pIndexFile, nRecordPos + 1, m_nIndexSize);
    IndexRecord record;
    uint32_t dwSkip = 0;
    cursor.ReadU32(&record.dwDataOffset);
    cursor.ReadU32(&record.dwDataLength);
    record.strDate = cursor.ReadFixed(fmt::IndexRecord::DateSize);
    cursor.ReadU32(&record.dwState);
    cursor.ReadU32(&record.dwFlags);
    cursor.ReadU32(&record.dwStatus);
    record.strSignature = cursor.ReadFixed(fmt::IndexRecord::SignatureSize);
    cursor.ReadU32(&record.dwExtra);
    cursor.ReadU32(&dwSkip);
    cursor.Skip(dwSkip);
    record.strFrom = cursor.ReadLengthPrefixed();
    record.strSubject = cursor.ReadLengthPrefixed();
    if (cursor.Failed())
        return false;
    *pRecord = std::move(record);
    return true;
}

int CMailbox::GetInfo(int n, int nKind, uint32_t* pValue)
{
    std::lock_guard lock(m_mutex);
    const RecordPlace* pPlace = PlaceOf(n);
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
                if (!ReadRecordAt(m_arrRecordPos[static_cast<size_t>(n)], &record))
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
    std::lock_guard lock(m_mutex);
    if (!PlaceOf(n))
        return false;
    try {
        return ReadRecordAt(m_arrRecordPos[static_cast<size_t>(n)], pRecord);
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
    const RecordPlace* pPlace = PlaceOf(n);
    if (!pPlace)
        return m_strCachedBlock;
    try {
        m_bCachedBlockWhole = ReadBlockInto(*pPlace, &m_strCachedBlock);
    } catch (const std::bad_alloc&) {
        m_strCachedBlock.clear();
        m_bCachedBlockWhole = false;
    }
    // A write that failed on the way dropped the appends, n among them perhaps.
    if (PlaceOf(n))
        m_nCachedBlock = n;
    return m_strCachedBlock;
}

bool CMailbox::ReadMessageBlock(int n, std::string* pstrBlock)
{
    std::lock_guard lock(m_mutex);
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
    std::lock_guard lock(m_mutex);
    const std::string& strBlock = CachedBlock(n);
    if (strBlock.empty())
        return std::string();
    return SectionOf(strBlock, fmt::HeaderStart, fmt::HeaderEnd);
}

std::string CMailbox::GetBody(int n)
{
    std::lock_guard lock(m_mutex);
    const std::string& strBlock = CachedBlock(n);
    if (strBlock.empty())
        return std::string();
    return SectionOf(strBlock, fmt::BodyStart, fmt::BodyEnd);
}

std::string CMailbox::GetNotes(int n)
{
    std::lock_guard lock(m_mutex);
    const std::string& strBlock = CachedBlock(n);
    if (strBlock.empty())
        return std::string();
    return SectionOf(strBlock, fmt::NotesStart, fmt::NotesEnd);
}

int CMailbox::GetAttachments(std::vector<std::string>& arrAttachments, int n)
{
    std::lock_guard lock(m_mutex);
    arrAttachments.clear();
    const std::string& strBlock = CachedBlock(n);
    size_t nPos = 0;
    for (;;) {
        size_t s = strBlock.find(fmt::AttachStart, nPos);
        size_t e = strBlock.find(fmt::AttachEnd, nPos);
        if (s == std::string::npos || e == std::string::npos)
            break;
        size_t nFrom = s + fmt::AttachStart.size();
        arrAttachments.push_back(e < nFrom ? std::string() : strBlock.substr(nFrom, e - nFrom));
        nPos = e + fmt::AttachEnd.size();
    }
    return static_cast<int>(arrAttachments.size());
}

bool CMailbox::CheckDataCoverage(std::string* pstrProblem)
{
    std::lock_guard lock(m_mutex);
    auto fail = [pstrProblem](std::string strProblem) {
        if (pstrProblem)
            *pstrProblem = std::move(strProblem);
        return false;
    };
    if (!m_pDataFile)
        return fail("the data file is not open");
    const uint64_t nEnd = m_nDataSize + m_strPendingData.size();
    if (nEnd > 0 && nEnd < fmt::DataHeaderSize)
        return fail("the data file is shorter than its signature");

    std::vector<uint32_t> arrOrder;
    try {
        arrOrder.reserve(m_arrRecords.size());
        for (size_t i = 0; i < m_arrRecords.size(); ++i) {
            if (m_arrRecords[i].dwDataLength > 0)
                arrOrder.push_back(static_cast<uint32_t>(i));
        }
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
    std::stable_sort(arrOrder.begin(), arrOrder.end(), [this](uint32_t a, uint32_t b) {
        return m_arrRecords[a].dwDataOffset < m_arrRecords[b].dwDataOffset;
    });

    const auto byteRange = [](uint64_t nFirst, uint64_t nEndAt) {
        return "bytes " + std::to_string(nFirst) + ".." + std::to_string(nEndAt - 1) + " of the data file";
    };
    uint64_t nCovered = nEnd == 0 ? 0 : fmt::DataHeaderSize;
    // The record that covers the bytes up to nCovered; none yet: the signature.
    int64_t nCovering = -1;
    for (uint32_t nRecord : arrOrder) {
        const RecordPlace& place = m_arrRecords[nRecord];
        const uint64_t nOffset = place.dwDataOffset;
        const uint64_t nBlockEnd = nOffset + place.dwDataLength;
        const std::string strRecord = "record " + std::to_string(nRecord);
        // Bytes the file does not hold are no gap: the record is what is wrong.
        if (nBlockEnd > nEnd)
            return fail(strRecord + " points past the end of the data file");
        if (nOffset > nCovered)
            return fail(byteRange(nCovered, nOffset) + " belong to no record");
        if (nOffset < nCovered) {
            if (nCovering < 0)
                return fail(strRecord + " overlaps the data file's signature");
            return fail(strRecord + " overlaps record " + std::to_string(nCovering));
        }
        nCovered = nBlockEnd;
        nCovering = nRecord;
    }
    if (nCovered < nEnd)
        return fail(byteRange(nCovered, nEnd) + " belong to no record");
    return true;
}

int CMailbox::AddMessage(const std::string& strHeader, const std::string& strBody,
                         const std::vector<std::string>& arrAttachments, uint32_t dwState)
{
    return AppendParts(strHeader, strBody, std::string_view(), arrAttachments, dwState, 0, true);
}

int CMailbox::AppendMessage(const CMailMessage* pMessage, bool bStamp)
{
    return AppendParts(pMessage->Header(), pMessage->Body(), pMessage->Notes(), pMessage->Attachments(),
                       pMessage->GetState(), pMessage->GetExtra(), bStamp);
}

// The block is built straight from the caller's texts in the pending buffer,
// and the record's values are taken from the header where it stands in that
// buffer: the append holds no other copy of the message.
int CMailbox::AppendParts(std::string_view strHeader, std::string_view strBody, std::string_view strNotes,
                          const std::vector<std::string>& arrAttachments, uint32_t dwState, uint32_t dwExtra,
                          bool bStamp)
{
    std::lock_guard lock(m_mutex);
    if (!m_bOpen || m_bReadOnly || m_bWriteFailed)
        return -1;
    const size_t nDataMark = m_strPendingData.size();
    const size_t nIndexMark = m_strPendingIndex.size();
    const size_t nRecordsMark = m_arrRecords.size();
    const size_t nMessagesMark = m_arrRecordPos.size();
    try {
        const StoredHeader header = StoredHeaderOf(strHeader, bStamp);
        strNotes = strNotes.substr(0, std::min(strNotes.size(), fmt::MaxNotesWrite));
        const uint64_t nHeaderSize = header.strText.size() + header.strStampLine.size();
        uint64_t nSize = fmt::BlockFixedSize + nHeaderSize + strBody.size() + strNotes.size();
        for (const std::string& strAttachment : arrAttachments)
            nSize += fmt::AttachmentFixedSize + strAttachment.size();
        // Offsets and lengths in the index are 32-bit: a block that would end
        // beyond their reach could never be found again.
        const uint64_t nOffset = m_nDataSize + nDataMark;
        if (nOffset + nSize > MaxDataOffset)
            return -1;

        std::string& strOut = m_strPendingData;
        strOut.reserve(nDataMark + static_cast<size_t>(nSize));
        strOut.append(fmt::LineBreak).append(fmt::RecordMarker).append(fmt::LineBreak).append(fmt::HeaderStart);
        const size_t nHeaderAt = strOut.size();
        strOut.append(header.strText).append(header.strStampLine);
        strOut.append(fmt::HeaderEnd).append(fmt::LineBreak);
        strOut.append(fmt::BodyStart).append(strBody).append(fmt::BodyEnd).append(fmt::LineBreak);
        strOut.append(fmt::NotesStart).append(strNotes).append(fmt::NotesEnd);
        for (const std::string& strAttachment : arrAttachments)
            strOut.append(fmt::LineBreak).append(fmt::AttachStart).append(strAttachment).append(fmt::AttachEnd);

        AppendRecord(std::string_view(strOut).substr(nHeaderAt, static_cast<size_t>(nHeaderSize)),
                     !arrAttachments.empty(), dwState, dwExtra, static_cast<uint32_t>(nOffset),
                     static_cast<uint32_t>(nSize));
        RecordPlace place;
        place.dwDataOffset = static_cast<uint32_t>(nOffset);
        place.dwDataLength = static_cast<uint32_t>(nSize);
        place.dwStatus = fmt::IndexRecord::StatusWritten;
        m_arrRecords.push_back(place);
        m_arrRecordPos.push_back(m_nIndexSize + nIndexMark + fmt::MarkerSize);
        m_arrMessageRecord.push_back(static_cast<uint32_t>(nRecordsMark));
    } catch (const std::bad_alloc&) {
        m_strPendingData.resize(nDataMark);
        m_strPendingIndex.resize(nIndexMark);
        m_arrRecords.resize(nRecordsMark);
        m_arrRecordPos.resize(nMessagesMark);
        m_arrMessageRecord.resize(nMessagesMark);
        return -1;
    }
    if (m_strPendingData.size() + m_strPendingIndex.size() >= AppendBufferSize && !WritePending())
        return -1;
    return static_cast<int>(m_arrRecordPos.size()) - 1;
}

void CMailbox::AppendRecord(std::string_view strHeader, bool bHasAttachments, uint32_t dwState, uint32_t dwExtra,
                            uint32_t dwDataOffset, uint32_t dwDataLength)
{
    const CHeaderFields fields(strHeader);
    uint32_t dwFlags = 0;
    if (fields.IsHighPriority())
        dwFlags |= fmt::IndexRecord::FlagHighPriority;
    if (bHasAttachments)
        dwFlags |= fmt::IndexRecord::FlagHasAttachment;

    std::string& strOut = m_strPendingIndex;
    strOut.append(fmt::RecordMarker);
    strOut.push_back(static_cast<char>(fmt::IndexRecord::DeletedFlagLive));
    AppendU32(strOut, dwDataOffset);
    AppendU32(strOut, dwDataLength);
    AppendFixedField(strOut, fields.GetDate(fmt::IndexRecord::DateSize), fmt::IndexRecord::DateSize);
    AppendU32(strOut, dwState);
    AppendU32(strOut, dwFlags);
    AppendU32(strOut, fmt::IndexRecord::StatusWritten);
    AppendFixedField(strOut, fmt::Signature, fmt::IndexRecord::SignatureSize);
    AppendU32(strOut, dwExtra);
    AppendU32(strOut, 0); // no skipped bytes
    AppendJoinedLengthField(strOut, fields.GetRawFrom());
    AppendJoinedLengthField(strOut, fields.GetRawSubject());
}

bool CMailbox::Flush()
{
    std::lock_guard lock(m_mutex);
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

// True when every pending append reached both files. The header's counts are
// rewritten after every batch; whether that worked is kept apart, since the
// messages are on disk either way.
bool CMailbox::WritePending()
{
    if (m_bWriteFailed)
        return false;
    if (m_strPendingData.empty() && m_strPendingIndex.empty())
        return true;
    FileErrorCause cause = FileErrorCause::None;
    // The block goes before its record, so an index never points past the
    // data it describes.
    bool bOk = WriteTellingCause(*m_pDataFile, m_nDataSize, m_strPendingData, &cause);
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
        m_arrRecords.resize(m_nWrittenRecords);
        m_arrRecordPos.resize(m_nWrittenMessages);
        m_arrMessageRecord.resize(m_nWrittenMessages);
        m_nCachedBlock = -1;
        m_nCachedRecord = -1;
        m_bWriteFailed = true;
    } else {
        m_nDataSize += m_strPendingData.size();
        m_nIndexSize += m_strPendingIndex.size();
        m_nWrittenRecords = m_arrRecords.size();
        m_nWrittenMessages = m_arrRecordPos.size();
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
    if (!CIdentifierSource::Current()->NewIdentifier(&strId))
        return std::string();
    std::transform(strId.begin(), strId.end(), strId.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return strId;
}

bool CMailbox::StampUidl(std::string& strHeader)
{
    const StoredHeader stored = StoredHeaderOf(strHeader, true);
    if (stored.strStampLine.empty())
        return false;
    std::string strStamped;
    strStamped.reserve(stored.strText.size() + stored.strStampLine.size());
    strStamped.append(stored.strText).append(stored.strStampLine);
    strHeader = std::move(strStamped);
    return true;
}

bool DeleteMailboxFiles(const std::string& strBasePath, CEnv* pEnv)
{
    if (strBasePath.empty())
        return true;
    for (std::string_view strExtension : {fmt::IndexExtension, fmt::DataExtension, fmt::CompanionExtension1,
                                          fmt::CompanionExtension2}) {
        if (pEnv->DeleteFile(strBasePath + std::string(strExtension)) != FileErrorCause::None)
            return false;
    }
    return true;
}
