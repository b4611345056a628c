#include "maintenance/MailboxVerifier.h"

#include "platform/FileErrorCause.h"
#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"
#include "store/MarkerScanner.h"
#include "store/MessageBlock.h"
#include "store/PairSignature.h"
#include "store/RecordCodec.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace fmt = MailboxFormat;

namespace {

using LiveBlock = CMailboxVerifier::LiveBlock;
using Section = CMessageBlock::Section;

// A repaired message's header gains a line with a new identifier: the line
// break, the field name and the identifier's 36 characters.
constexpr size_t StampSize = 2 + fmt::UidlFieldName.size() + 36;

std::string ByteRange(uint64_t nOffset, uint64_t nLength)
{
    return "bytes " + std::to_string(nOffset) + ".." + std::to_string(nOffset + nLength - 1);
}

std::string BlockText(const LiveBlock& block)
{
    return "message " + std::to_string(block.nMessage) + " (" + ByteRange(block.nOffset, block.nLength) +
           " of the data file)";
}

// One pass over the data file, on the store's marker scan: it cuts the file
// into pieces at the markers as a repair does, judges each marker by the
// bytes around it, and looks at the last bytes of every live block as they
// go by. A piece is looked at where the scan's read holds it; only a piece
// that spans two reads is gathered into a copy.
class CDataScan final : public CMarkerScanner::CListener {
public:
    // arrBlocks: the live blocks that lie inside the file.
    explicit CDataScan(std::vector<const LiveBlock*> arrBlocks) : m_arrEnds(std::move(arrBlocks))
    {
        std::sort(m_arrEnds.begin(), m_arrEnds.end(), [](const LiveBlock* a, const LiveBlock* b) {
            return a->nOffset + a->nLength < b->nOffset + b->nLength;
        });
    }

    bool OnBytes(std::string_view strBytes) override
    {
        PassBy(strBytes);
        m_strHeld.append(m_strViewed);
        m_strViewed = strBytes;
        return true;
    }

    bool OnMarker(uint64_t nOffset) override
    {
        EndPiece();
        PassMarker(nOffset, m_bLastLead);
        return true;
    }

    // For a scan of the file from behind the marker at nMarker on: takes up
    // where a scan from the start stands once it passed that marker, the
    // piece before which ends with a marker's lead when bLead. The blocks
    // handed to the constructor are those that end behind the marker; the
    // bytes before it are not looked at, and need not be: a block whose last
    // bytes reach back past the marker holds marker bytes among them, and no
    // closing tag holds those.
    void BeginBehindMarker(uint64_t nMarker, bool bLead)
    {
        m_nAt = nMarker;
        PassMarker(nMarker, bLead);
    }

    bool OnReadEnd() override
    {
        m_strHeld.append(m_strViewed);
        m_strViewed = std::string_view();
        return true;
    }

    // The piece behind the last marker, once the scan is through.
    void Finish() { EndPiece(); }

    // Adds what the scan of the range that follows this one found; both
    // are finished.
    void Append(const CDataScan& next)
    {
        m_arrMarkers.insert(m_arrMarkers.end(), next.m_arrMarkers.begin(), next.m_arrMarkers.end());
        m_arrGoodMarkers.insert(m_arrGoodMarkers.end(), next.m_arrGoodMarkers.begin(), next.m_arrGoodMarkers.end());
        m_arrBadEnds.insert(m_arrBadEnds.end(), next.m_arrBadEnds.begin(), next.m_arrBadEnds.end());
        m_nPieces += next.m_nPieces;
        m_nRepairDataSize += next.m_nRepairDataSize;
    }

    // Every marker, and those standing where a block's marker belongs.
    std::vector<uint64_t> m_arrMarkers;
    std::vector<uint64_t> m_arrGoodMarkers;
    // Live blocks that do not end with a closing tag.
    std::vector<const LiveBlock*> m_arrBadEnds;
    // What a repair would rebuild: its messages and the bytes of their blocks.
    int m_nPieces = 0;
    uint64_t m_nRepairDataSize = 0;

private:
    static constexpr char MarkerFiller[fmt::MarkerSize] = {};

    void PassMarker(uint64_t nOffset, bool bLead)
    {
        m_arrMarkers.push_back(nOffset);
        m_bPendingLead = bLead;
        m_bMarkerPending = true;
        // A marker's bytes are none of a closing tag's, so any such bytes
        // stand for them where a block's last bytes are looked at.
        PassBy(std::string_view(MarkerFiller, fmt::MarkerSize));
    }

    // The bytes of the file from m_nAt on, markers included: checks the
    // blocks that end among them.
    void PassBy(std::string_view strBytes)
    {
        const uint64_t nFrom = m_nAt;
        const uint64_t nTo = nFrom + strBytes.size();
        for (; m_nNextEnd < m_arrEnds.size(); ++m_nNextEnd) {
            const LiveBlock& block = *m_arrEnds[m_nNextEnd];
            const uint64_t nEnd = block.nOffset + block.nLength;
            if (nEnd > nTo)
                break;
            const size_t nTail =
                static_cast<size_t>(std::min<uint64_t>(CMessageBlock::ClosingTagTailSize, block.nLength));
            char tail[CMessageBlock::ClosingTagTailSize];
            for (size_t i = 0; i < nTail; ++i) {
                const uint64_t nAt = nEnd - nTail + i;
                tail[i] = nAt >= nFrom
                              ? strBytes[static_cast<size_t>(nAt - nFrom)]
                              : m_arrWindow[CMessageBlock::ClosingTagTailSize - static_cast<size_t>(nFrom - nAt)];
            }
            if (!CMessageBlock::EndsWithClosingTag(std::string_view(tail, nTail)))
                m_arrBadEnds.push_back(&block);
        }
        // The window keeps the last bytes passed by.
        const size_t nKeep = CMessageBlock::ClosingTagTailSize;
        if (strBytes.size() >= nKeep) {
            std::copy(strBytes.end() - static_cast<std::ptrdiff_t>(nKeep), strBytes.end(), m_arrWindow);
        } else {
            std::copy(m_arrWindow + strBytes.size(), m_arrWindow + nKeep, m_arrWindow);
            std::copy(strBytes.begin(), strBytes.end(), m_arrWindow + nKeep - strBytes.size());
        }
        m_nAt = nTo;
    }

    // The piece between the last marker (or the file's start) and here is
    // whole.
    void EndPiece()
    {
        std::string_view strPiece = m_strViewed;
        if (!m_strHeld.empty()) {
            m_strHeld.append(m_strViewed);
            strPiece = m_strHeld;
        }
        if (m_bMarkerPending && m_bPendingLead && CMessageBlock::HasMarkerTrail(strPiece))
            m_arrGoodMarkers.push_back(m_arrMarkers.back());
        m_bLastLead = CMessageBlock::HasMarkerLead(strPiece);
        AddPiece(strPiece);
        m_strHeld.clear();
        m_strViewed = std::string_view();
    }

    // A piece counts as a repair counts it: the body section as the reading
    // rules cut it, and none at all when that body is the file's signature.
    void AddPiece(std::string_view strPiece)
    {
        if (strPiece.empty())
            return;
        const std::string_view strBody = CMessageBlock::SectionOf(strPiece, Section::Body);
        if (CMessageBlock::IsSignatureBody(strBody))
            return;
        ++m_nPieces;
        m_nRepairDataSize += fmt::BlockFixedSize + strPiece.size() + StampSize + strBody.size();
    }

    std::vector<const LiveBlock*> m_arrEnds;
    size_t m_nNextEnd = 0;
    uint64_t m_nAt = 0;
    char m_arrWindow[CMessageBlock::ClosingTagTailSize] = {};
    // The current piece: bytes gathered from earlier reads, then the view of
    // the current read's part of it.
    std::string m_strHeld;
    std::string_view m_strViewed;
    bool m_bMarkerPending = false;
    bool m_bPendingLead = false;
    bool m_bLastLead = false;
};

// A place where the data file can be cut into ranges that are scanned apart:
// a marker whose byte before is no marker byte. No marker a scan from the
// start finds before it can reach into that byte, so every such scan finds
// this marker and goes on behind it holding nothing back.
struct Cut {
    uint64_t nMarker = 0;
    // The piece before the marker ends with a marker's lead.
    bool bLead = false;
};

// Finds the first cut of a scan that starts anywhere: it needs to have seen
// the bytes before a marker that a lead is made of.
class CCutFinder final : public CMarkerScanner::CListener {
public:
    bool OnBytes(std::string_view strBytes) override
    {
        for (char c : strBytes.substr(strBytes.size() - std::min(strBytes.size(), LeadSize))) {
            std::copy(m_arrLast + 1, m_arrLast + LeadSize, m_arrLast);
            m_arrLast[LeadSize - 1] = c;
        }
        m_nSeen += strBytes.size();
        return true;
    }

    bool OnMarker(uint64_t nOffset) override
    {
        if (m_nSeen >= LeadSize && static_cast<unsigned char>(m_arrLast[LeadSize - 1]) != fmt::MarkerByte) {
            m_cut = Cut{nOffset, CMessageBlock::HasMarkerLead(std::string_view(m_arrLast, LeadSize))};
            return false;
        }
        m_nSeen = 0;
        return true;
    }

    std::optional<Cut> m_cut;

private:
    static constexpr size_t LeadSize = CMessageBlock::MarkerOffset;
    char m_arrLast[LeadSize] = {};
    // Bytes seen since the scan began or passed its last marker.
    uint64_t m_nSeen = 0;
};

// The cuts into at most nRanges ranges of about equal length: each the first
// behind the place it is wanted, and none where there is none before the
// next such place.
std::vector<Cut> FindCuts(CFile& file, uint64_t nLength, size_t nRanges)
{
    // Cuts are sought by small reads: the bytes read to find one are read
    // again by the range before it.
    constexpr size_t SeekReadSize = 64 << 10;
    std::vector<Cut> arrCuts;
    for (size_t i = 1; i < nRanges; ++i) {
        uint64_t nFrom = nLength / nRanges * i;
        if (!arrCuts.empty())
            nFrom = std::max(nFrom, arrCuts.back().nMarker + fmt::MarkerSize);
        CCutFinder finder;
        CMarkerScanner scanner(file, std::min(nLength, nLength / nRanges * (i + 1)), SeekReadSize);
        scanner.StartAt(nFrom);
        if (scanner.Scan(finder) == CMarkerScanner::Outcome::ReadFailed)
            break;
        if (finder.m_cut)
            arrCuts.push_back(*finder.m_cut);
    }
    return arrCuts;
}

// One range of the data file and the scan of it.
struct DataRange {
    explicit DataRange(std::vector<const LiveBlock*> arrBlocks) : scan(std::move(arrBlocks)) {}

    std::unique_ptr<CFile> pOwnFile;
    CFile* pFile = nullptr;
    uint64_t nBegin = 0;
    uint64_t nEnd = 0;
    CDataScan scan;
    CMarkerScanner::Outcome outcome = CMarkerScanner::Outcome::ReadFailed;
    std::exception_ptr pError;
};

void ScanRange(DataRange& range) noexcept
{
    try {
        CMarkerScanner scanner(*range.pFile, range.nEnd, VerifyReadSize);
        scanner.StartAt(range.nBegin);
        range.outcome = scanner.Scan(range.scan);
        if (range.outcome == CMarkerScanner::Outcome::Finished)
            range.scan.Finish();
    } catch (...) {
        range.pError = std::current_exception();
    }
}

} // namespace

VerifyRanges VerifyRanges::ForThisMachine()
{
    VerifyRanges ranges;
    ranges.nMaxRanges = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    return ranges;
}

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
    const bool bData = m_services.pEnv->GetFileSize(strData, &nDataSize);
    const bool bIndex = m_services.pEnv->GetFileSize(strIndex, &nIndexSize);
    m_verdict.nSizeBefore = nDataSize + nIndexSize;

    std::vector<LiveBlock> arrBlocks;
    if (!bIndex) {
        AddProblem("its index file " + strIndex + " does not exist");
    } else {
        CMailbox mailbox(strBase, m_services, MailboxAccess::Inspect);
        if (!mailbox.IsOpen()) {
            std::string strWhy = mailbox.GetErrorText();
            if (strWhy.empty())
                strWhy = mailbox.GetOpenStatus().TextFor(bData ? strIndex : strData);
            AddProblem("it cannot be opened: " + strWhy);
        }
        std::string strCoverage;
        if (mailbox.IsOpen() && !mailbox.CheckDataCoverage(&strCoverage))
            AddProblem(strCoverage);
        // The places of the live blocks, from one scan of the index.
        uint32_t dwCount1 = 0;
        uint32_t dwCount2 = 0;
        CStatus cause;
        std::unique_ptr<CFile> pIndex = m_services.pEnv->OpenFile(strIndex, FileOpenMode::Read, &cause);
        uint64_t nIndexLength = 0;
        const auto addPlace = [&](uint64_t, const RecordPlace& place) {
            if (place.bDeleted)
                return;
            CRecordCodec::CountStatus(place, &dwCount1, &dwCount2);
            if (place.dwDataLength > 0)
                arrBlocks.push_back({m_verdict.nLive, place.dwDataOffset, place.dwDataLength});
            ++m_verdict.nLive;
        };
        const bool bScanned =
            pIndex && pIndex->GetSize(&nIndexLength) &&
            CRecordCodec::ScanPlaces(*pIndex, nIndexLength, addPlace) == CMarkerScanner::Outcome::Finished;
        if (!bScanned) {
            // An index read in part is no smaller mailbox.
            arrBlocks.clear();
            m_verdict.nLive = 0;
            dwCount1 = dwCount2 = 0;
            if (mailbox.IsOpen())
                AddProblem("its index cannot be read whole: " +
                           (pIndex ? CStatus::Failure(FileErrorCause::Generic, strIndex) : cause).TextFor(strIndex));
        }
        // An emptied pair has no header yet: the format gives it one when it
        // is first opened for writing.
        const bool bEmptyPair = bData && nDataSize == 0 && nIndexSize == 0;
        if (mailbox.IsOpen() && !bEmptyPair)
            CheckHeader(pIndex.get(), strIndex, m_verdict.nLive, dwCount1, dwCount2);
        // Looked at through the handle the scan used, when there is one.
        const std::string strNotAMailbox = pIndex ? PairSignature::Problem(*pIndex, nIndexLength, strIndex)
                                                  : PairSignature::Problem(strBase, m_services.pEnv);
        if (!strNotAMailbox.empty())
            AddProblem(strNotAMailbox);
    }

    if (!bData)
        AddProblem("its data file " + strData + " does not exist");
    else
        ScanData(strData, arrBlocks);
    if (m_nMoreProblems > 0)
        m_verdict.arrProblems.push_back("and " + std::to_string(m_nMoreProblems) + " more problems");
    m_verdict.bConsistent = m_verdict.arrProblems.empty();
    return m_verdict;
}

void CMailboxVerifier::CheckHeader(CFile* pIndex, const std::string& strIndex, int nLive, uint32_t dwCount1,
                                   uint32_t dwCount2)
{
    char counts[fmt::IndexHeader::CountsSize] = {};
    size_t nRead = 0;
    if (!pIndex || !pIndex->ReadAt(fmt::IndexHeader::RecordCountOffset, counts, sizeof counts, &nRead) ||
        nRead != sizeof counts) {
        AddProblem("its index header cannot be read whole from " + strIndex);
        return;
    }
    const uint32_t dwStoredCount = fmt::DecodeU32(counts);
    const uint32_t dwStored1 = fmt::DecodeU32(counts + 4);
    const uint32_t dwStored2 = fmt::DecodeU32(counts + 8);
    // No reader trusts the count (records are found by their markers), and
    // marking a message deleted sets only its record's flag: a count that
    // differs is stale, not a disagreement, and needs no repair.
    if (dwStoredCount != static_cast<uint32_t>(nLive))
        m_verdict.arrNotes.push_back("its index header counts " + std::to_string(dwStoredCount) +
                                     " messages, but the index holds " + std::to_string(nLive) +
                                     " (the next opening for writing puts it right)");
    if (dwStored1 != dwCount1 || dwStored2 != dwCount2)
        m_verdict.arrNotes.push_back("its index header's status counters read " + std::to_string(dwStored1) + " and " +
                                     std::to_string(dwStored2) + ", but the records give " + std::to_string(dwCount1) +
                                     " and " + std::to_string(dwCount2) +
                                     " (the next opening for writing puts them right)");
}

void CMailboxVerifier::ScanData(const std::string& strData, const std::vector<LiveBlock>& arrBlocks)
{
    CStatus cause;
    std::unique_ptr<CFile> pData = m_services.pEnv->OpenFile(strData, FileOpenMode::Read, &cause);
    uint64_t nLength = 0;
    if (!pData || !pData->GetSize(&nLength)) {
        AddProblem("it cannot be read: " +
                   (pData ? CStatus::Failure(FileErrorCause::Generic, strData) : cause).TextFor(strData));
        return;
    }
    // A block past the end was told by the coverage check; its bytes cannot
    // be looked at.
    std::vector<const LiveBlock*> arrInside;
    for (const LiveBlock& block : arrBlocks) {
        if (block.nOffset + block.nLength <= nLength)
            arrInside.push_back(&block);
    }

    const uint64_t nMinRange = std::max<uint64_t>(m_ranges.nMinRangeBytes, 1);
    const size_t nRanges =
        static_cast<size_t>(std::clamp<uint64_t>(nLength / nMinRange, 1, std::max<size_t>(m_ranges.nMaxRanges, 1)));
    std::vector<Cut> arrCuts = FindCuts(*pData, nLength, nRanges);
    // Each further range reads through a handle of its own, on the same file.
    std::vector<std::unique_ptr<CFile>> arrOwnFiles;
    uint64_t nDevice = 0;
    uint64_t nInode = 0;
    if (!arrCuts.empty() && pData->GetIdentity(&nDevice, &nInode)) {
        for (size_t i = 0; i < arrCuts.size(); ++i) {
            std::unique_ptr<CFile> pOwn = m_services.pEnv->OpenFile(strData, FileOpenMode::Read, nullptr);
            uint64_t nOwnDevice = 0;
            uint64_t nOwnInode = 0;
            if (!pOwn || !pOwn->GetIdentity(&nOwnDevice, &nOwnInode) || nOwnDevice != nDevice || nOwnInode != nInode)
                break;
            arrOwnFiles.push_back(std::move(pOwn));
        }
    }
    // Without a handle for every range, one pass reads it all.
    if (arrOwnFiles.size() < arrCuts.size())
        arrCuts.clear();

    // Each range looks at the blocks that end in it.
    std::vector<const LiveBlock*> arrByEnd = arrInside;
    std::sort(arrByEnd.begin(), arrByEnd.end(),
              [](const LiveBlock* a, const LiveBlock* b) { return a->nOffset + a->nLength < b->nOffset + b->nLength; });
    std::vector<DataRange> arrRanges;
    arrRanges.reserve(arrCuts.size() + 1);
    auto itBlock = arrByEnd.begin();
    for (size_t i = 0; i <= arrCuts.size(); ++i) {
        const uint64_t nEnd = i < arrCuts.size() ? arrCuts[i].nMarker : nLength;
        auto itEnd = std::find_if(itBlock, arrByEnd.end(),
                                  [nEnd](const LiveBlock* p) { return p->nOffset + p->nLength > nEnd; });
        DataRange& range = arrRanges.emplace_back(std::vector<const LiveBlock*>(itBlock, itEnd));
        itBlock = itEnd;
        range.nEnd = nEnd;
        if (i == 0) {
            range.pFile = pData.get();
        } else {
            range.pOwnFile = std::move(arrOwnFiles[i - 1]);
            range.pFile = range.pOwnFile.get();
            range.nBegin = arrCuts[i - 1].nMarker + fmt::MarkerSize;
            range.scan.BeginBehindMarker(arrCuts[i - 1].nMarker, arrCuts[i - 1].bLead);
        }
    }

    std::vector<std::thread> arrThreads;
    arrThreads.reserve(arrRanges.size() - 1);
    size_t nStarted = 1;
    try {
        for (; nStarted < arrRanges.size(); ++nStarted)
            arrThreads.emplace_back(ScanRange, std::ref(arrRanges[nStarted]));
    } catch (const std::system_error&) {
        // Ranges no thread could be started for are scanned here.
    }
    ScanRange(arrRanges[0]);
    for (size_t i = nStarted; i < arrRanges.size(); ++i)
        ScanRange(arrRanges[i]);
    for (std::thread& thread : arrThreads)
        thread.join();

    for (const DataRange& range : arrRanges) {
        if (range.pError)
            std::rethrow_exception(range.pError);
    }
    for (const DataRange& range : arrRanges) {
        if (range.outcome != CMarkerScanner::Outcome::Finished) {
            AddProblem("it cannot be read: " + FileErrorText(FileErrorCause::Generic, strData));
            return;
        }
    }
    CDataScan& scan = arrRanges[0].scan;
    for (size_t i = 1; i < arrRanges.size(); ++i)
        scan.Append(arrRanges[i].scan);

    // In message order, as they are told.
    std::vector<const LiveBlock*> arrBadEnds = scan.m_arrBadEnds;
    std::sort(arrBadEnds.begin(), arrBadEnds.end(),
              [](const LiveBlock* a, const LiveBlock* b) { return a->nMessage < b->nMessage; });
    auto itBadEnd = arrBadEnds.begin();
    for (const LiveBlock* pBlock : arrInside) {
        const uint64_t nMarker = pBlock->nOffset + CMessageBlock::MarkerOffset;
        if (!std::binary_search(scan.m_arrMarkers.begin(), scan.m_arrMarkers.end(), nMarker))
            AddProblem(BlockText(*pBlock) + " does not start with a record marker");
        else if (!std::binary_search(scan.m_arrGoodMarkers.begin(), scan.m_arrGoodMarkers.end(), nMarker))
            AddProblem(BlockText(*pBlock) + " lacks the line breaks or header tag around its record marker");
        if (itBadEnd != arrBadEnds.end() && *itBadEnd == pBlock) {
            AddProblem(BlockText(*pBlock) + " does not end with a closing section tag");
            ++itBadEnd;
        }
    }
    m_verdict.nRepairMessages = scan.m_nPieces;
    m_verdict.nWouldComeBack = std::max(0, scan.m_nPieces - m_verdict.nLive);
    m_verdict.nSizeAfterRepair = fmt::DataHeaderSize + scan.m_nRepairDataSize + fmt::IndexHeader::Size +
                                 static_cast<uint64_t>(scan.m_nPieces) * fmt::IndexRecord::MinimumSize;
}
