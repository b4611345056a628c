#include "maintenance/MailboxVerifier.h"

#include "platform/FileErrorCause.h"
#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"
#include "store/MessageBlock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace fmt = MailboxFormat;

namespace {

// Bytes read per step of the data-file scan.
constexpr size_t ScanChunkSize = 4 << 20;
// What stands around a block's marker: a line break before it, a line break
// and the header tag after it.
constexpr std::string_view BlockLead = fmt::LineBreak;
constexpr size_t MarkerTrailSize = 2 + fmt::HeaderStart.size();
// A repaired message's header gains a line with a new identifier: the line
// break, the field name and the identifier's 36 characters.
constexpr size_t StampSize = 2 + fmt::UidlFieldName.size() + 36;

uint32_t DecodeU32(const char* p)
{
    uint32_t dwValue = 0;
    for (int i = 3; i >= 0; --i)
        dwValue = dwValue << 8 | static_cast<unsigned char>(p[i]);
    return dwValue;
}

std::string ByteRange(uint64_t nOffset, uint64_t nLength)
{
    return "bytes " + std::to_string(nOffset) + ".." + std::to_string(nOffset + nLength - 1);
}

bool EndsWith(std::string_view strText, std::string_view strEnd)
{
    return strText.size() >= strEnd.size() && strText.substr(strText.size() - strEnd.size()) == strEnd;
}

} // namespace

void CMailboxVerifier::AddProblem(std::string strProblem)
{
    if (m_verdict.arrProblems.size() < VerifyProblemLimit)
        m_verdict.arrProblems.push_back(std::move(strProblem));
    else
        ++m_nMoreProblems;
}

MailboxVerdict CMailboxVerifier::Verify(const std::string& strBase)
{
    m_verdict = MailboxVerdict();
    m_nMoreProblems = 0;
    const std::string strData = FileNames::DataFileOf(strBase);
    const std::string strIndex = FileNames::IndexFileOf(strBase);
    uint64_t nDataSize = 0;
    uint64_t nIndexSize = 0;
    const bool bData = m_pEnv->GetFileSize(strData, &nDataSize);
    const bool bIndex = m_pEnv->GetFileSize(strIndex, &nIndexSize);
    m_verdict.nSizeBefore = nDataSize + nIndexSize;

    std::vector<LiveBlock> arrBlocks;
    if (!bIndex) {
        AddProblem("its index file " + strIndex + " does not exist");
    } else {
        CMailbox mailbox(strBase, m_pEnv, MailboxAccess::Inspect);
        if (!mailbox.IsOpen()) {
            std::string strWhy = mailbox.GetErrorText();
            if (strWhy.empty())
                strWhy = FileErrorText(mailbox.GetOpenError(), bData ? strIndex : strData);
            AddProblem("it cannot be opened: " + strWhy);
        }
        std::string strCoverage;
        if (mailbox.IsOpen() && !mailbox.CheckDataCoverage(&strCoverage))
            AddProblem(strCoverage);
        m_verdict.nLive = std::max(0, mailbox.GetMessageCount());
        uint32_t dwCount1 = 0;
        uint32_t dwCount2 = 0;
        for (int n = 0; n < m_verdict.nLive; ++n) {
            IndexRecord record;
            if (!mailbox.GetIndexRecord(n, &record)) {
                AddProblem("message " + std::to_string(n) + ": its index record cannot be read whole");
                continue;
            }
            if ((record.dwStatus & fmt::IndexRecord::StatusBit0) == 0)
                ++dwCount1;
            if ((record.dwStatus & fmt::IndexRecord::StatusBit1) && !(record.dwStatus & fmt::IndexRecord::StatusBit2))
                ++dwCount2;
            if (record.dwDataLength > 0)
                arrBlocks.push_back({n, record.dwDataOffset, record.dwDataLength});
        }
        if (mailbox.IsOpen())
            CheckHeader(strIndex, m_verdict.nLive, dwCount1, dwCount2);
    }

    ScanResult scan;
    if (!bData) {
        AddProblem("its data file " + strData + " does not exist");
    } else if (ScanData(strData, arrBlocks, &scan)) {
        for (const LiveBlock& block : arrBlocks) {
            const uint64_t nMarker = block.nOffset + BlockLead.size();
            const std::string strWhere = "message " + std::to_string(block.nMessage) + " (" +
                                         ByteRange(block.nOffset, block.nLength) + " of the data file)";
            if (block.nOffset + block.nLength > nDataSize)
                continue; // the coverage check told it
            if (!std::binary_search(scan.arrMarkers.begin(), scan.arrMarkers.end(), nMarker))
                AddProblem(strWhere + " does not start with a record marker");
            else if (!std::binary_search(scan.arrGoodMarkers.begin(), scan.arrGoodMarkers.end(), nMarker))
                AddProblem(strWhere + " lacks the line breaks or header tag around its record marker");
        }
        m_verdict.nRepairMessages = scan.nPieces;
        m_verdict.nWouldComeBack = std::max(0, scan.nPieces - m_verdict.nLive);
        m_verdict.nSizeAfterRepair = fmt::DataHeaderSize + scan.nRepairDataSize + fmt::IndexHeader::Size +
                                     static_cast<uint64_t>(scan.nPieces) * fmt::IndexRecord::MinimumSize;
    }
    if (m_nMoreProblems > 0)
        m_verdict.arrProblems.push_back("and " + std::to_string(m_nMoreProblems) + " more problems");
    m_verdict.bConsistent = m_verdict.arrProblems.empty();
    return m_verdict;
}

void CMailboxVerifier::CheckHeader(const std::string& strIndex, int nLive, uint32_t dwCount1, uint32_t dwCount2)
{
    FileErrorCause cause = FileErrorCause::None;
    std::unique_ptr<CFile> pIndex = m_pEnv->OpenFile(strIndex, FileOpenMode::Read, &cause);
    char counts[fmt::IndexHeader::CountsSize] = {};
    size_t nRead = 0;
    if (!pIndex || !pIndex->ReadAt(fmt::IndexHeader::RecordCountOffset, counts, sizeof counts, &nRead) ||
        nRead != sizeof counts) {
        AddProblem("its index header cannot be read whole from " + strIndex);
        return;
    }
    const uint32_t dwStoredCount = DecodeU32(counts);
    const uint32_t dwStored1 = DecodeU32(counts + 4);
    const uint32_t dwStored2 = DecodeU32(counts + 8);
    if (dwStoredCount != static_cast<uint32_t>(nLive))
        AddProblem("its index header counts " + std::to_string(dwStoredCount) + " messages, but the index holds " +
                   std::to_string(nLive));
    if (dwStored1 != dwCount1 || dwStored2 != dwCount2)
        m_verdict.arrNotes.push_back("its index header's status counters read " + std::to_string(dwStored1) + " and " +
                                     std::to_string(dwStored2) + ", but the records give " + std::to_string(dwCount1) +
                                     " and " + std::to_string(dwCount2) +
                                     " (the next opening for writing puts them right)");
}

void CMailboxVerifier::AddPiece(std::string_view strPiece, ScanResult* pResult)
{
    if (strPiece.empty())
        return;
    // The body section as a repair takes it: between the opening tag and the
    // closing one, or the whole piece. The closing tag is looked for from the
    // end, so the body itself is not read again; a body that holds the tag's
    // text makes the size only a little off, and it is "about" anyway.
    std::string_view strBody = strPiece;
    const size_t nStart = strPiece.find(fmt::BodyStart);
    const size_t nEnd = strPiece.rfind(fmt::BodyEnd);
    if (nStart != std::string_view::npos && nEnd != std::string_view::npos) {
        const size_t nFrom = nStart + fmt::BodyStart.size();
        strBody = nEnd >= nFrom ? strPiece.substr(nFrom, nEnd - nFrom) : std::string_view();
    }
    // As repair does: a piece whose body is the data file's signature is no
    // message, wherever it stands.
    if (CMessageBlock::IsSignatureBody(strBody))
        return;
    ++pResult->nPieces;
    pResult->nRepairDataSize += fmt::BlockFixedSize + strPiece.size() + StampSize + strBody.size();
}

bool CMailboxVerifier::CheckBlockEnd(const LiveBlock& block, std::string_view strTail)
{
    if (EndsWith(strTail, fmt::NotesEnd) || EndsWith(strTail, fmt::AttachEnd))
        return true;
    AddProblem("message " + std::to_string(block.nMessage) + " (" + ByteRange(block.nOffset, block.nLength) +
               " of the data file) does not end with a closing section tag");
    return false;
}

bool CMailboxVerifier::ScanData(const std::string& strData, std::vector<LiveBlock>& arrBlocks, ScanResult* pResult)
{
    FileErrorCause cause = FileErrorCause::None;
    std::unique_ptr<CFile> pData = m_pEnv->OpenFile(strData, FileOpenMode::Read, &cause);
    uint64_t nLength = 0;
    if (!pData || !pData->GetSize(&nLength)) {
        AddProblem("it cannot be read: " + FileErrorText(pData ? FileErrorCause::Generic : cause, strData));
        return false;
    }
    // Block ends in file order, checked once the bytes before them are held.
    std::vector<const LiveBlock*> arrEnds;
    for (const LiveBlock& block : arrBlocks) {
        if (block.nOffset + block.nLength <= nLength)
            arrEnds.push_back(&block);
    }
    std::sort(arrEnds.begin(), arrEnds.end(),
              [](const LiveBlock* a, const LiveBlock* b) { return a->nOffset + a->nLength < b->nOffset + b->nLength; });
    size_t nNextEnd = 0;
    const size_t nTailSize = fmt::AttachEnd.size();

    // The buffer holds the file's bytes from nPendingAt on: the current piece
    // (from just behind the last marker) and what was read after it. It is
    // filled by the reads alone, never cleared first.
    std::unique_ptr<char[]> pBuffer;
    size_t nCapacity = 0;
    size_t nHeld = 0;
    uint64_t nPendingAt = 0;
    uint64_t nPosition = 0;
    size_t nSearch = 0;
    while (nPosition < nLength || nNextEnd < arrEnds.size()) {
        const size_t nChunk = static_cast<size_t>(std::min<uint64_t>(ScanChunkSize, nLength - nPosition));
        if (nHeld + nChunk > nCapacity) {
            const size_t nNewCapacity = std::max(nHeld + nChunk, 2 * nCapacity);
            std::unique_ptr<char[]> pGrown(new char[nNewCapacity]);
            if (nHeld > 0)
                std::memcpy(pGrown.get(), pBuffer.get(), nHeld);
            pBuffer = std::move(pGrown);
            nCapacity = nNewCapacity;
        }
        size_t nRead = 0;
        if (nChunk > 0 && (!pData->ReadAt(nPosition, pBuffer.get() + nHeld, nChunk, &nRead) || nRead != nChunk)) {
            AddProblem("it cannot be read: " + FileErrorText(FileErrorCause::Generic, strData));
            return false;
        }
        nHeld += nChunk;
        nPosition += nChunk;
        const bool bAtEnd = nPosition >= nLength;
        const std::string_view strView(pBuffer.get(), nHeld);
        const uint64_t nViewEnd = nPendingAt + strView.size();

        while (nNextEnd < arrEnds.size() && arrEnds[nNextEnd]->nOffset + arrEnds[nNextEnd]->nLength <= nViewEnd) {
            const LiveBlock& block = *arrEnds[nNextEnd++];
            const uint64_t nEnd = block.nOffset + block.nLength;
            const uint64_t nFrom = nEnd - std::min<uint64_t>(nTailSize, block.nLength);
            if (nFrom >= nPendingAt) {
                CheckBlockEnd(
                    block, strView.substr(static_cast<size_t>(nFrom - nPendingAt), static_cast<size_t>(nEnd - nFrom)));
                continue;
            }
            // A block that ends right behind a marker: its tail was let go.
            char tail[16] = {};
            size_t nTailRead = 0;
            if (pData->ReadAt(nFrom, tail, static_cast<size_t>(nEnd - nFrom), &nTailRead))
                CheckBlockEnd(block, std::string_view(tail, nTailRead));
        }

        size_t nPieceStart = 0;
        bool bWaitingForTrail = false;
        for (size_t nMarker; (nMarker = strView.find(fmt::RecordMarker, nSearch)) != std::string_view::npos;) {
            // The marker's trail must be held before it can be judged.
            if (!bAtEnd && nMarker + fmt::MarkerSize + MarkerTrailSize > strView.size()) {
                nSearch = nMarker;
                bWaitingForTrail = true;
                break;
            }
            const uint64_t nAbsolute = nPendingAt + nMarker;
            pResult->arrMarkers.push_back(nAbsolute);
            const bool bLead = nMarker >= nPieceStart + BlockLead.size() &&
                               strView.substr(nMarker - BlockLead.size(), BlockLead.size()) == BlockLead;
            const std::string_view strTrail = strView.substr(nMarker + fmt::MarkerSize, MarkerTrailSize);
            if (bLead && strTrail.substr(0, 2) == fmt::LineBreak && strTrail.substr(2) == fmt::HeaderStart)
                pResult->arrGoodMarkers.push_back(nAbsolute);
            AddPiece(strView.substr(nPieceStart, nMarker - nPieceStart), pResult);
            nPieceStart = nMarker + fmt::MarkerSize;
            nSearch = nPieceStart;
        }
        if (bAtEnd && nNextEnd >= arrEnds.size()) {
            AddPiece(strView.substr(nPieceStart), pResult);
            break;
        }
        // A marker may begin in the last few bytes read.
        if (!bWaitingForTrail)
            nSearch = std::max(nPieceStart, strView.size() - std::min(strView.size(), fmt::MarkerSize - 1));
        if (nPieceStart > 0)
            std::memmove(pBuffer.get(), pBuffer.get() + nPieceStart, nHeld - nPieceStart);
        nHeld -= nPieceStart;
        nPendingAt += nPieceStart;
        nSearch -= nPieceStart;
    }
    return true;
}
