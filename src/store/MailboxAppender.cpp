#include "store/MailboxAppender.h"

#include "headers/HeaderFields.h"
#include "headers/TextRules.h"
#include "platform/IdentifierSource.h"
#include "store/MailboxFilePair.h"
#include "store/MailboxFormat.h"
#include "store/MailboxIndex.h"
#include "store/RecordCodec.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

namespace fmt = MailboxFormat;

namespace {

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

// Of a failed write or flush, only a full disk is told apart as a cause; the
// system's words are kept either way. The path is the caller's to add
// (NoteWriteError).
CStatus WriteFailure(const CStatus& status)
{
    return CStatus::Failure(status == FileErrorCause::DiskFull ? FileErrorCause::DiskFull : FileErrorCause::Generic,
                            std::string(), status.GetDetail());
}

// The platform reports a failed write without its reason; the reason is
// taken from errno, which the failing system call set.
CStatus WriteFailure(int nErrno)
{
    return WriteFailure(CStatus::FromErrno(nErrno, std::string()));
}

bool WriteTellingCause(CFile& file, uint64_t nOffset, std::string_view strBytes, CStatus* pStatus)
{
    errno = 0;
    if (file.WriteAt(nOffset, strBytes.data(), strBytes.size()))
        return true;
    *pStatus = WriteFailure(errno);
    return false;
}

bool SyncTellingCause(CFile& file, CStatus* pStatus)
{
    errno = 0;
    if (file.Sync())
        return true;
    *pStatus = WriteFailure(errno);
    return false;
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

} // namespace

CMailboxAppender::CMailboxAppender(MailboxFilePair* pFiles, CMailboxIndex* pIndex, CIdentifierSource* pIdentifiers,
                                   std::function<void()> fnDropped)
    : m_pFiles(pFiles), m_pIndex(pIndex), m_pIdentifiers(pIdentifiers), m_pfnDropped(std::move(fnDropped))
{
}

bool CMailboxAppender::StartIndexFile(CStatus* pStatus)
{
    const std::string strHeader = CRecordCodec::NewIndexHeader();
    return StartFile(*m_pFiles->pIndexFile, strHeader, &m_pFiles->nIndexSize, pStatus);
}

bool CMailboxAppender::StartDataFile(CStatus* pStatus)
{
    return StartFile(*m_pFiles->pDataFile, fmt::Signature, &m_pFiles->nDataSize, pStatus);
}

bool CMailboxAppender::StartFile(CFile& file, std::string_view strHeader, uint64_t* pnSize, CStatus* pStatus)
{
    if (!WriteTellingCause(file, 0, strHeader, pStatus)) {
        file.SetLength(0);
        return false;
    }
    *pnSize = strHeader.size();
    return true;
}

bool CMailboxAppender::WriteCounts()
{
    if (!m_pFiles->pIndexFile)
        return false;
    const std::string strCounts = m_pIndex->EncodeCounts();
    CStatus cause;
    m_bCountsStale = !WriteTellingCause(*m_pFiles->pIndexFile, fmt::IndexHeader::RecordCountOffset, strCounts, &cause);
    if (m_bCountsStale) {
        NoteWriteError(cause, m_pFiles->strIndexPath);
        return false;
    }
    m_pFiles->nIndexSize =
        std::max<uint64_t>(m_pFiles->nIndexSize, fmt::IndexHeader::RecordCountOffset + strCounts.size());
    return true;
}

void CMailboxAppender::NoteWriteError(const CStatus& status, const std::string& strPath)
{
    if (!m_writeStatus.IsOk())
        return;
    m_writeStatus = CStatus::Failure(status.GetCause(), strPath, status.GetDetail());
}

std::string CMailboxAppender::GetErrorText() const
{
    return m_writeStatus.BoxText();
}

bool CMailboxAppender::HasPendingData() const
{
    return !m_strPendingData.empty();
}

uint64_t CMailboxAppender::GetDataEnd() const
{
    return m_pFiles->nDataSize + m_strPendingData.size();
}

// A block is gathered in the pending buffer, or, when large, written at
// once from the caller's texts; the record's values are taken from the
// caller's header: the append holds no other copy of the message.
int CMailboxAppender::Append(const BlockTexts& texts, uint32_t dwState, uint32_t dwExtra, bool bStamp)
{
    if (m_bWriteFailed)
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
        const uint64_t nOffset = m_pFiles->nDataSize + nDataMark;
        if (nOffset + nSize > fmt::MaxDataFileSize) {
            m_bSizeLimitReached = true;
            return -1;
        }

        bDirect = nSize >= DirectWriteSize;
        if (!bDirect)
            CMessageBlock::EncodeTo(stored, &m_strPendingData);
        AppendRecord(stored, dwState, dwExtra, static_cast<uint32_t>(nOffset), static_cast<uint32_t>(nSize));
        RecordPlace place;
        place.dwDataOffset = static_cast<uint32_t>(nOffset);
        place.dwDataLength = static_cast<uint32_t>(nSize);
        place.dwStatus = fmt::IndexRecord::StatusWritten;
        m_pIndex->AddAppended(m_pFiles->nIndexSize + nIndexMark, place);
        if (bDirect && !WriteBatch(&stored))
            return -1;
    } catch (const std::bad_alloc&) {
        m_strPendingData.resize(nDataMark);
        m_strPendingIndex.resize(nIndexMark);
        m_pIndex->DropTo(indexMark);
        return -1;
    }
    if (!bDirect && m_strPendingData.size() + m_strPendingIndex.size() >= AppendBufferSize && !WriteBatch(nullptr))
        return -1;
    return static_cast<int>(m_pIndex->GetMessageCount()) - 1;
}

void CMailboxAppender::AppendRecord(const BlockTexts& stored, uint32_t dwState, uint32_t dwExtra, uint32_t dwDataOffset,
                                    uint32_t dwDataLength)
{
    // The identifier line begins with a line break and holds no field the
    // record takes.
    const CHeaderFields fields(stored.strHeader, !stored.strStampLine.empty());
    NewRecordFields record;
    record.dwDataOffset = dwDataOffset;
    record.dwDataLength = dwDataLength;
    record.strDate = fields.GetDateView(fmt::IndexRecord::DateSize, &m_strJoinedDate);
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

void CMailboxAppender::FlushBehind(uint64_t nBytes)
{
    if (!m_pBackgroundFlush) {
        m_nUnflushed += nBytes;
        if (m_nUnflushed < CBackgroundFlush::DefaultStep)
            return;
        nBytes = std::exchange(m_nUnflushed, 0);
        m_pBackgroundFlush = std::make_unique<CBackgroundFlush>(std::vector<CBackgroundFlush::Flusher>{
            CBackgroundFlush::SyncOf(m_pFiles->pDataFile.get(), m_pFiles->strDataPath),
            CBackgroundFlush::SyncOf(m_pFiles->pIndexFile.get(), m_pFiles->strIndexPath)});
    }
    m_pBackgroundFlush->Written(nBytes);
}

bool CMailboxAppender::Flush()
{
    if (!WritePending())
        return false;
    if (m_bCountsStale && !WriteCounts())
        return false;
    CStatus cause;
    if (m_pBackgroundFlush) {
        // A failure the thread met is not reported again by a later flush of
        // the same file: it must be told here or never.
        cause = m_pBackgroundFlush->Finish();
        m_pBackgroundFlush.reset();
        if (!cause.IsOk()) {
            NoteWriteError(WriteFailure(cause), cause.GetPath());
            return false;
        }
    }
    if (!SyncTellingCause(*m_pFiles->pDataFile, &cause)) {
        NoteWriteError(cause, m_pFiles->strDataPath);
        return false;
    }
    if (!SyncTellingCause(*m_pFiles->pIndexFile, &cause)) {
        NoteWriteError(cause, m_pFiles->strIndexPath);
        return false;
    }
    m_nUnflushed = 0;
    return true;
}

// Writes the parts of a block at nOffset: small parts gathered into one
// write, large ones from where they stand.
bool CMailboxAppender::WriteBlockParts(uint64_t nOffset, const BlockTexts& block, CStatus* pStatus)
{
    CFile& file = *m_pFiles->pDataFile;
    std::vector<std::string_view> arrParts;
    CMessageBlock::EncodeParts(block, &arrParts);
    // Reserved before the first write, so that no allocation can fail between
    // two writes of one block.
    std::string strGathered;
    strGathered.reserve(GatheredPartSize);
    const auto writeGathered = [&]() {
        if (strGathered.empty())
            return true;
        if (!WriteTellingCause(file, nOffset, strGathered, pStatus))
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
        if (!writeGathered() || !WriteTellingCause(file, nOffset, strPart, pStatus))
            return false;
        nOffset += strPart.size();
    }
    return writeGathered();
}

bool CMailboxAppender::WritePending()
{
    return WriteBatch(nullptr);
}

// True when every pending append, and pDirect's block behind them, reached
// both files. The header's counts are rewritten after every batch; whether
// that worked is kept apart, since the messages are on disk either way.
bool CMailboxAppender::WriteBatch(const BlockTexts* pDirect)
{
    if (m_bWriteFailed)
        return false;
    if (m_strPendingData.empty() && m_strPendingIndex.empty() && !pDirect)
        return true;
    MailboxFilePair& files = *m_pFiles;
    CStatus cause;
    // Blocks go before their records, so an index never points past the data
    // it describes.
    bool bOk = WriteTellingCause(*files.pDataFile, files.nDataSize, m_strPendingData, &cause);
    uint64_t nDataEnd = files.nDataSize + m_strPendingData.size();
    if (bOk && pDirect) {
        bOk = WriteBlockParts(nDataEnd, *pDirect, &cause);
        nDataEnd += CMessageBlock::EncodedSize(*pDirect);
    }
    if (!bOk) {
        NoteWriteError(cause, files.strDataPath);
    } else {
        bOk = WriteTellingCause(*files.pIndexFile, files.nIndexSize, m_strPendingIndex, &cause);
        if (!bOk)
            NoteWriteError(cause, files.strIndexPath);
    }
    if (!bOk) {
        // Neither file may keep half a batch: a block without its record
        // would come back as a message on repair.
        files.pDataFile->SetLength(files.nDataSize);
        files.pIndexFile->SetLength(files.nIndexSize);
        m_pIndex->DropUnwritten();
        m_pfnDropped();
        m_bWriteFailed = true;
    } else {
        FlushBehind(nDataEnd - files.nDataSize + m_strPendingIndex.size());
        files.nDataSize = nDataEnd;
        files.nIndexSize += m_strPendingIndex.size();
        m_pIndex->MarkWritten();
    }
    m_strPendingData.clear();
    m_strPendingIndex.clear();
    if (m_strPendingData.capacity() > KeptBufferCapacity)
        std::string().swap(m_strPendingData);
    if (m_strPendingIndex.capacity() > KeptBufferCapacity)
        std::string().swap(m_strPendingIndex);
    WriteCounts();
    return bOk;
}

std::string CMailboxAppender::NewUidl() const
{
    std::string strId;
    if (!NewUidlInto(m_pIdentifiers, &strId))
        return std::string();
    return strId;
}

bool CMailboxAppender::StampUidl(std::string& strHeader) const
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
