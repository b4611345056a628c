#include "store/Mailbox.h"

#include "headers/HeaderFields.h"
#include "headers/TextRules.h"
#include "platform/FileErrorReporter.h"
#include "platform/IdentifierSource.h"
#include "store/FileNames.h"
#include "store/MailboxAppender.h"
#include "store/MailboxFilePair.h"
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
// A reader going through the messages in order reads the data file in
// pieces of this size.
constexpr size_t ReadAheadSize = 1 << 20;
constexpr uint32_t StoredStatusUnset = 0xFFFFFFFF;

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

CMailbox::CMailbox(const std::string& strBasePath, const Services& services, MailboxAccess access)
    : m_pEnv(services.pEnv),
      m_pErrorReporter(services.pErrorReporter),
      m_bReadOnly(access == MailboxAccess::Inspect),
      m_pFiles(std::make_unique<MailboxFilePair>()),
      m_pIndex(std::make_unique<CMailboxIndex>()),
      m_pAppender(std::make_unique<CMailboxAppender>(m_pFiles.get(), m_pIndex.get(), services.pIdentifiers,
                                                     [this] { ForgetAppended(); }))
{
    if (!strBasePath.empty()) {
        m_pFiles->strIndexPath = FileNames::IndexFileOf(strBasePath);
        m_pFiles->strDataPath = FileNames::DataFileOf(strBasePath);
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
        m_pAppender->WritePending();
    m_pFiles->pIndexFile.reset();
    m_pFiles->pDataFile.reset();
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
    return m_pAppender->GetErrorText();
}

void CMailbox::Open()
{
    std::lock_guard lock(*m_pMutex);
    MailboxFilePair& files = *m_pFiles;
    if (files.strIndexPath.empty()) {
        m_nOpenError = FileErrorCause::BadPath;
        return;
    }

    const FileOpenMode mode = m_bReadOnly ? FileOpenMode::Read : FileOpenMode::ReadWriteExclusive;
    FileErrorCause cause = FileErrorCause::None;
    files.pIndexFile = m_pEnv->OpenFile(files.strIndexPath, mode, &cause);
    if (!files.pIndexFile) {
        m_nOpenError = cause == FileErrorCause::None ? FileErrorCause::Generic : cause;
        m_strOpenErrorPath = files.strIndexPath;
        m_pErrorReporter->ReportFileError(FileErrorText(m_nOpenError, files.strIndexPath));
        return;
    }
    cause = FileErrorCause::None;
    files.pDataFile = m_pEnv->OpenFile(files.strDataPath, mode, &cause);
    if (!files.pDataFile) {
        // The index is still loaded and counted; only the data file is missing.
        m_nOpenError = cause == FileErrorCause::None ? FileErrorCause::Generic : cause;
        m_strOpenErrorPath = files.strDataPath;
    }

    if (!files.pIndexFile->GetSize(&files.nIndexSize))
        return FailOpen(FileErrorCause::Generic, files.strIndexPath);
    if (!m_bReadOnly && files.nIndexSize == 0 && !m_pAppender->StartIndexFile(&cause))
        return FailOpen(cause, files.strIndexPath);

    bool bLoaded = false;
    try {
        bLoaded = LoadIndex();
    } catch (const std::bad_alloc&) {
        bLoaded = false;
    }
    if (!bLoaded)
        return FailOpen(FileErrorCause::Generic, files.strIndexPath);

    if (files.pDataFile) {
        if (!files.pDataFile->GetSize(&files.nDataSize))
            return FailOpen(FileErrorCause::Generic, files.strDataPath);
        if (!m_bReadOnly && files.nDataSize == 0 && !m_pAppender->StartDataFile(&cause))
            return FailOpen(cause, files.strDataPath);
    }

    if (!m_bReadOnly)
        m_pAppender->WriteCounts();
    m_bOpen = files.pDataFile != nullptr;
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
    m_pFiles->pIndexFile.reset();
    m_pFiles->pDataFile.reset();
    m_bOpen = false;
}

// Finds every record marker in one pass over the index file and keeps each
// record's place from the same reads. Every read must bring all the bytes
// the file held at opening; false when one does not.
bool CMailbox::LoadIndex()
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

// A failed write dropped the appends since the last one that worked; the
// record or block read last may have been among them.
void CMailbox::ForgetAppended()
{
    m_nCachedBlock = -1;
    m_nCachedRecord = -1;
}

int CMailbox::GetMessageCount()
{
    std::lock_guard lock(*m_pMutex);
    return static_cast<int>(m_pIndex->GetMessageCount());
}

bool CMailbox::ReadRecordAt(uint64_t nRecordPos, IndexRecord* pRecord)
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

bool CMailbox::CheckDataCoverage(std::string* pstrProblem)
{
    std::lock_guard lock(*m_pMutex);
    std::string strProblem = m_pFiles->pDataFile ? m_pIndex->FindCoverageProblem(m_pAppender->GetDataEnd())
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

int CMailbox::AppendTexts(const BlockTexts& texts, uint32_t dwState, uint32_t dwExtra, bool bStamp)
{
    std::lock_guard lock(*m_pMutex);
    if (!m_bOpen || m_bReadOnly)
        return -1;
    return m_pAppender->Append(texts, dwState, dwExtra, bStamp);
}

bool CMailbox::Flush()
{
    std::lock_guard lock(*m_pMutex);
    if (m_bReadOnly)
        return m_bOpen;
    if (!m_bOpen)
        return false;
    return m_pAppender->Flush();
}

std::string CMailbox::NewUidl()
{
    return m_pAppender->NewUidl();
}

bool CMailbox::StampUidl(std::string& strHeader)
{
    return m_pAppender->StampUidl(strHeader);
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
