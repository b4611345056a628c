#include "store/Mailbox.h"

#include "headers/MessageParser.h"
#include "headers/TextRules.h"
#include "platform/FileErrorReporter.h"
#include "platform/IdentifierSource.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace fmt = MailboxFormat;

namespace {

// Index files are scanned in large reads; a record whose fixed fields straddle
// the end of a read is fetched on its own.
constexpr size_t ScanBlockSize = 1 << 20;
// One read usually serves a whole record: fixed fields, From and Subject.
constexpr size_t RecordReadAhead = 4096;
// Bytes of a record from its deleted flag through the status word.
constexpr size_t LoadFieldsSize = fmt::IndexRecord::StatusOffset + 4 - fmt::IndexRecord::DeletedFlagOffset;
constexpr uint64_t MaxDataOffset = std::numeric_limits<uint32_t>::max();
// Appends are gathered up to about this many bytes before they are written.
constexpr size_t AppendBufferSize = 1 << 20;

uint32_t DecodeU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

void AppendU32(std::string& strOut, uint32_t dwValue)
{
    char bytes[4] = {static_cast<char>(dwValue & 0xFF), static_cast<char>((dwValue >> 8) & 0xFF),
                     static_cast<char>((dwValue >> 16) & 0xFF), static_cast<char>((dwValue >> 24) & 0xFF)};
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

void AppendLengthField(std::string& strOut, std::string_view strText)
{
    AppendU32(strOut, static_cast<uint32_t>(strText.size()));
    strOut.append(strText);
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

// Reads forward through the index file from a given offset with a small
// read-ahead, so that one record costs one system call.
class CIndexCursor {
public:
    CIndexCursor(CFile& file, uint64_t nOffset) : m_file(file), m_nPos(nOffset) {}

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
        m_strBuf.resize(nWanted);
        size_t nGot = 0;
        bool bOk = m_file.ReadAt(m_nPos, m_strBuf.data(), nWanted, &nGot);
        m_strBuf.resize(nGot);
        m_nBufStart = m_nPos;
        return bOk && nGot > 0;
    }

    CFile& m_file;
    uint64_t m_nPos;
    uint64_t m_nBufStart = 0;
    std::string m_strBuf;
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
    return m_bOpen;
}

void CMailbox::Open()
{
    std::lock_guard lock(m_mutex);
    m_arrRecordPos.clear();
    m_nStatusCount1 = m_nStatusCount2 = 0;
    m_nCachedRecord = -1;
    m_cachedRecord = IndexRecord();
    m_nCachedBlock = -1;
    m_strCachedBlock.clear();

    if (m_strIndexPath.empty())
        return;

    const FileOpenMode mode = m_bReadOnly ? FileOpenMode::Read : FileOpenMode::ReadWriteExclusive;
    FileErrorCause cause = FileErrorCause::None;
    m_pIndexFile = m_pEnv->OpenFile(m_strIndexPath, mode, &cause);
    if (!m_pIndexFile) {
        CFileErrorReporter::Current()->ReportFileError(FileErrorText(cause, m_strIndexPath));
        return;
    }
    m_pDataFile = m_pEnv->OpenFile(m_strDataPath, mode, &cause);
    m_bOpen = m_pDataFile != nullptr;

    if (!m_pIndexFile->GetSize(&m_nIndexSize))
        m_nIndexSize = 0;
    if (m_bReadOnly) {
        LoadIndex();
        if (m_pDataFile && !m_pDataFile->GetSize(&m_nDataSize))
            m_nDataSize = 0;
        return;
    }
    if (m_nIndexSize == 0) {
        std::string strHeader(fmt::Signature);
        strHeader.append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
        if (m_pIndexFile->WriteAt(0, strHeader.data(), strHeader.size()))
            m_nIndexSize = strHeader.size();
    }

    LoadIndex();

    if (m_pDataFile) {
        if (!m_pDataFile->GetSize(&m_nDataSize))
            m_nDataSize = 0;
        if (m_nDataSize == 0 && m_pDataFile->WriteAt(0, fmt::Signature.data(), fmt::Signature.size()))
            m_nDataSize = fmt::Signature.size();
    }

    WriteIndexHeader();
}

// Finds every record marker in one pass over the index file (a marker found
// at k resumes the search at k + 8, so overlapping runs of 0xB1 never yield
// two records that share bytes) and loads each record's fixed fields from the
// same reads.
int CMailbox::LoadIndex()
{
    std::lock_guard lock(m_mutex);
    CFile& file = *m_pIndexFile;

    // The header's count is not trusted; it only sizes the table to begin with.
    char count[4];
    size_t nGot = 0;
    file.ReadAt(fmt::IndexHeader::RecordCountOffset, count, sizeof count, &nGot);
    if (nGot < sizeof count)
        return 0;
    uint32_t dwHeaderCount = DecodeU32(count);
    m_arrRecordPos.clear();
    m_arrRecordPos.reserve(std::min<uint32_t>(dwHeaderCount, 100000));
    m_nStatusCount1 = m_nStatusCount2 = 0;

    // pFields holds LoadFieldsSize bytes, from the deleted flag on.
    auto loadRecord = [&](uint64_t nMarker, const char* fields) {
        constexpr size_t base = fmt::IndexRecord::DeletedFlagOffset;
        if (static_cast<unsigned char>(fields[0]) == fmt::IndexRecord::DeletedFlagDeleted)
            return;
        uint32_t dwStatus = DecodeU32(fields + fmt::IndexRecord::StatusOffset - base);
        if ((dwStatus & fmt::IndexRecord::StatusBit0) == 0)
            ++m_nStatusCount1;
        if ((dwStatus & fmt::IndexRecord::StatusBit1) && !(dwStatus & fmt::IndexRecord::StatusBit2))
            ++m_nStatusCount2;
        m_arrRecordPos.push_back(nMarker + fmt::MarkerSize);
    };

    // The window holds the bytes from nWindowStart on: the few kept from the
    // previous read (a marker may begin there) followed by the next read.
    std::unique_ptr<char[]> pWindow(new char[ScanBlockSize + fmt::MarkerSize]);
    size_t nKept = 0;
    uint64_t nWindowStart = 0;
    for (;;) {
        size_t nRead = 0;
        bool bOk = file.ReadAt(nWindowStart + nKept, pWindow.get() + nKept, ScanBlockSize, &nRead);
        const size_t nWindowSize = nKept + nRead;
        bool bLast = !bOk || nRead < ScanBlockSize;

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
            uint64_t nMarker = nWindowStart + static_cast<uint64_t>(p - pBegin);
            const char* pFields = p + fmt::MarkerSize;
            size_t nInWindow = static_cast<size_t>(pEnd - pFields);
            if (nInWindow >= LoadFieldsSize) {
                loadRecord(nMarker, pFields);
            } else {
                // Fields the file does not hold read as zero.
                char fields[LoadFieldsSize] = {};
                if (bLast)
                    std::memcpy(fields, pFields, nInWindow);
                else
                    file.ReadAt(nMarker + fmt::MarkerSize, fields, LoadFieldsSize, nullptr);
                loadRecord(nMarker, fields);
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
    m_nWrittenRecords = m_arrRecordPos.size();
    return static_cast<int>(m_arrRecordPos.size());
}

void CMailbox::WriteIndexHeader()
{
    std::lock_guard lock(m_mutex);
    if (!m_pIndexFile)
        return;
    std::string strCounts;
    AppendU32(strCounts, static_cast<uint32_t>(m_arrRecordPos.size()));
    AppendU32(strCounts, m_nStatusCount1);
    AppendU32(strCounts, m_nStatusCount2);
    if (m_pIndexFile->WriteAt(fmt::IndexHeader::RecordCountOffset, strCounts.data(), strCounts.size()))
        m_nIndexSize = std::max<uint64_t>(m_nIndexSize, fmt::IndexHeader::RecordCountOffset + strCounts.size());
}

int CMailbox::GetMessageCount()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_arrRecordPos.size());
}

bool CMailbox::ReadRecordAt(uint64_t nRecordPos, IndexRecord* pRecord)
{
    if (!m_pIndexFile)
        return false;
    if (nRecordPos >= m_nIndexSize && !WritePending())
        return false;
    CIndexCursor cursor(*m_pIndexFile, nRecordPos + 1);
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
    *pRecord = std::move(record);
    return true;
}

bool CMailbox::LoadRecord(int n, IndexRecord* pRecord)
{
    if (n < 0 || static_cast<size_t>(n) >= m_arrRecordPos.size())
        return false;
    return ReadRecordAt(m_arrRecordPos[static_cast<size_t>(n)], pRecord);
}

int CMailbox::GetInfo(int n, int nKind, uint32_t* pValue)
{
    std::lock_guard lock(m_mutex);
    if (n < 0 || n >= GetMessageCount())
        return 0;
    if (n != m_nCachedRecord) {
        IndexRecord record;
        if (!LoadRecord(n, &record))
            return 0;
        if (record.dwStatus == 0xFFFFFFFF)
            record.dwStatus = 0;
        m_cachedRecord = std::move(record);
        m_nCachedRecord = n;
    }
    uint32_t dwValue;
    switch (nKind) {
    case InfoLength:
        dwValue = m_cachedRecord.dwDataLength;
        break;
    case InfoStatus:
        dwValue = m_cachedRecord.dwStatus;
        break;
    case InfoPriority:
        dwValue = m_cachedRecord.dwFlags & fmt::IndexRecord::FlagHighPriority;
        break;
    case InfoState:
        dwValue = m_cachedRecord.dwState;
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
    return LoadRecord(n, pRecord);
}

std::string CMailbox::ReadMessageText(int n)
{
    if (n < 0 || n >= GetMessageCount() || !m_pIndexFile)
        return std::string();
    if (m_arrRecordPos[static_cast<size_t>(n)] >= m_nIndexSize && !WritePending())
        return std::string();
    char location[8];
    size_t nGot = 0;
    m_pIndexFile->ReadAt(m_arrRecordPos[static_cast<size_t>(n)] + 1, location, sizeof location, &nGot);
    if (nGot < sizeof location || !m_pDataFile)
        return std::string();
    uint64_t nOffset = DecodeU32(location);
    uint64_t nLength = DecodeU32(location + 4);
    if (nLength == 0 || nOffset >= m_nDataSize)
        return std::string();
    // The length comes from the file: never allocate beyond what the data file holds.
    nLength = std::min(nLength, m_nDataSize - nOffset);
    std::string strBlock(static_cast<size_t>(nLength), '\0');
    size_t nRead = 0;
    m_pDataFile->ReadAt(nOffset, strBlock.data(), strBlock.size(), &nRead);
    strBlock.resize(nRead);
    return strBlock;
}

const std::string& CMailbox::CachedMessageText(int n)
{
    if (n != m_nCachedBlock) {
        m_nCachedBlock = -1;
        try {
            m_strCachedBlock = ReadMessageText(n);
        } catch (const std::bad_alloc&) {
            m_strCachedBlock.clear();
            return m_strCachedBlock;
        }
        m_nCachedBlock = n;
    }
    return m_strCachedBlock;
}

std::string CMailbox::GetHeader(int n)
{
    std::lock_guard lock(m_mutex);
    const std::string& strBlock = CachedMessageText(n);
    if (strBlock.empty())
        return std::string();
    return SectionOf(strBlock, fmt::HeaderStart, fmt::HeaderEnd);
}

std::string CMailbox::GetBody(int n)
{
    std::lock_guard lock(m_mutex);
    const std::string& strBlock = CachedMessageText(n);
    if (strBlock.empty())
        return std::string();
    return SectionOf(strBlock, fmt::BodyStart, fmt::BodyEnd);
}

int CMailbox::GetAttachments(std::vector<std::string>& arrAttachments, int n)
{
    std::lock_guard lock(m_mutex);
    arrAttachments.clear();
    const std::string& strBlock = CachedMessageText(n);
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

int CMailbox::AddMessage(const std::string& strHeader, const std::string& strBody,
                         const std::vector<std::string>& arrAttachments, uint32_t dwState)
{
    try {
        CMailMessage message;
        message.SetHeader(strHeader);
        message.SetBody(strBody);
        message.SetState(dwState);
        message.SetAttachments(arrAttachments);
        return AppendMessage(&message, true);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int CMailbox::AppendMessage(const CMailMessage* pMessage, bool bStamp)
{
    std::lock_guard lock(m_mutex);
    if (!m_bOpen || m_bReadOnly || m_bWriteFailed)
        return -1;
    const size_t nDataMark = m_strPendingData.size();
    const size_t nIndexMark = m_strPendingIndex.size();
    try {
        std::string strHeader = pMessage->GetHeader();
        if (bStamp)
            StampUidl(strHeader);
        const uint64_t nOffset = m_nDataSize + nDataMark;
        const int64_t nLength = AppendBlock(strHeader, *pMessage);
        if (nLength < 0)
            return -1;
        AppendRecord(strHeader, *pMessage, static_cast<uint32_t>(nOffset), static_cast<uint32_t>(nLength));
    } catch (const std::bad_alloc&) {
        m_strPendingData.resize(nDataMark);
        m_strPendingIndex.resize(nIndexMark);
        return -1;
    }
    m_arrRecordPos.push_back(m_nIndexSize + nIndexMark + fmt::MarkerSize);
    if (m_strPendingData.size() + m_strPendingIndex.size() >= AppendBufferSize && !WritePending())
        return -1;
    return GetMessageCount() - 1;
}

bool CMailbox::Flush()
{
    std::lock_guard lock(m_mutex);
    if (m_bReadOnly)
        return m_bOpen;
    if (!m_bOpen || !WritePending())
        return false;
    return m_pDataFile->Sync() && m_pIndexFile->Sync();
}

bool CMailbox::WritePending()
{
    if (m_bWriteFailed)
        return false;
    if (m_strPendingData.empty() && m_strPendingIndex.empty())
        return true;
    // The block goes before its record, so an index never points past the
    // data it describes.
    bool bOk = m_pDataFile->WriteAt(m_nDataSize, m_strPendingData.data(), m_strPendingData.size()) &&
               m_pIndexFile->WriteAt(m_nIndexSize, m_strPendingIndex.data(), m_strPendingIndex.size());
    if (!bOk) {
        // Neither file may keep half a batch: a block without its record
        // would come back as a message on repair.
        m_pDataFile->SetLength(m_nDataSize);
        m_pIndexFile->SetLength(m_nIndexSize);
        m_arrRecordPos.resize(m_nWrittenRecords);
        m_nCachedBlock = -1;
        m_nCachedRecord = -1;
        m_bWriteFailed = true;
    } else {
        m_nDataSize += m_strPendingData.size();
        m_nIndexSize += m_strPendingIndex.size();
        m_nWrittenRecords = m_arrRecordPos.size();
    }
    m_strPendingData.clear();
    m_strPendingIndex.clear();
    WriteIndexHeader();
    return bOk;
}

int64_t CMailbox::AppendBlock(const std::string& strHeader, const CMailMessage& message)
{
    const std::string strBody = message.GetBody();
    std::string strNotes = message.GetNotes();
    if (strNotes.size() > fmt::MaxNotesWrite)
        strNotes.resize(fmt::MaxNotesWrite);
    const std::vector<std::string>& arrAttachments = message.Attachments();

    size_t nSize = fmt::BlockFixedSize + strHeader.size() + strBody.size() + strNotes.size();
    for (const std::string& strAttachment : arrAttachments)
        nSize += fmt::AttachmentFixedSize + strAttachment.size();
    // Offsets and lengths in the index are 32-bit: a block that would end
    // beyond their reach could never be found again.
    if (m_nDataSize + m_strPendingData.size() + nSize > MaxDataOffset)
        return -1;

    std::string& strOut = m_strPendingData;
    strOut.reserve(strOut.size() + nSize);
    strOut.append(fmt::LineBreak).append(fmt::RecordMarker).append(fmt::LineBreak);
    strOut.append(fmt::HeaderStart).append(strHeader).append(fmt::HeaderEnd).append(fmt::LineBreak);
    strOut.append(fmt::BodyStart).append(strBody).append(fmt::BodyEnd).append(fmt::LineBreak);
    strOut.append(fmt::NotesStart).append(strNotes).append(fmt::NotesEnd);
    for (const std::string& strAttachment : arrAttachments)
        strOut.append(fmt::LineBreak).append(fmt::AttachStart).append(strAttachment).append(fmt::AttachEnd);
    return static_cast<int64_t>(nSize);
}

void CMailbox::AppendRecord(const std::string& strHeader, const CMailMessage& message, uint32_t dwDataOffset,
                            uint32_t dwDataLength)
{
    CMessageParser parser(strHeader);
    uint32_t dwFlags = 0;
    if (parser.IsHighPriority())
        dwFlags |= fmt::IndexRecord::FlagHighPriority;
    if (!message.Attachments().empty())
        dwFlags |= fmt::IndexRecord::FlagHasAttachment;
    const std::string strFrom = parser.GetFrom();
    const std::string strSubject = parser.GetSubject();

    std::string& strOut = m_strPendingIndex;
    strOut.append(fmt::RecordMarker);
    strOut.push_back(static_cast<char>(fmt::IndexRecord::DeletedFlagLive));
    AppendU32(strOut, dwDataOffset);
    AppendU32(strOut, dwDataLength);
    AppendFixedField(strOut, parser.GetDate(), fmt::IndexRecord::DateSize);
    AppendU32(strOut, message.GetState());
    AppendU32(strOut, dwFlags);
    AppendU32(strOut, fmt::IndexRecord::StatusWritten);
    AppendFixedField(strOut, fmt::Signature, fmt::IndexRecord::SignatureSize);
    AppendU32(strOut, message.GetExtra());
    AppendU32(strOut, 0); // no skipped bytes
    AppendLengthField(strOut, strFrom);
    AppendLengthField(strOut, strSubject);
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
    std::string strTrimmed = TextRules::Trim(strHeader);
    std::string strId = TextRules::Trim(NewUidl());
    if (strTrimmed.empty() || strId.empty())
        return false;
    strHeader = strTrimmed + "\r\nZVL-UIDL:" + strId + "\r\n\r\n";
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
