#include "converter/MailboxConverter.h"

#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"
#include "store/MarkerScanner.h"
#include "store/MessageBlock.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace MailboxFormat;

using ScanOutcome = CMarkerScanner::Outcome;

// Hands the scanner's bytes and markers to two functions; either may halt
// the scan by returning false.
template <class BytesHandler, class MarkerHandler> class CScanHandlers final : public CMarkerScanner::CListener {
public:
    CScanHandlers(BytesHandler onBytes, MarkerHandler onMarker) : m_pfnOnBytes(onBytes), m_pfnOnMarker(onMarker) {}

    bool OnBytes(std::string_view strBytes) override { return m_pfnOnBytes(strBytes); }
    bool OnMarker(uint64_t) override { return m_pfnOnMarker(); }

private:
    BytesHandler m_pfnOnBytes;
    MarkerHandler m_pfnOnMarker;
};

// Streams the nSize bytes of file in reads of nChunkSize and hands on the
// bytes between record markers (onBytes, in pieces of any length) and each
// marker (onMarker).
template <class BytesHandler, class MarkerHandler>
ScanOutcome ScanMarkers(CFile& file, uint64_t nSize, size_t nChunkSize, BytesHandler onBytes, MarkerHandler onMarker)
{
    CScanHandlers<BytesHandler, MarkerHandler> handlers(onBytes, onMarker);
    return CMarkerScanner(file, nSize, nChunkSize).Scan(handlers);
}

bool IsBlank(std::string_view strText)
{
    return strText.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The signature opens the text before the first marker (which it can never
// be part of); *pnLeft counts how much of it is still to be passed over.
void SkipSignature(std::string_view& strBytes, size_t* pnLeft)
{
    const size_t nSkip = std::min(*pnLeft, strBytes.size());
    strBytes.remove_prefix(nSkip);
    *pnLeft -= nSkip;
}

// What the counting pass learns of an old file. Pieces are numbered from 0,
// the text between the signature and the first marker; piece n follows
// marker n.
struct OldFileLayout {
    int64_t nMarkers = 0;
    // The text before the first marker is not blank: a message of its own.
    bool bLeadingMessage = false;
    // The largest piece that is not blank, and its number.
    uint64_t nLargestPiece = 0;
    int64_t nLargestPieceNumber = -1;
};

ScanOutcome MeasureOldFile(CFile& file, uint64_t nSize, size_t nChunkSize, OldFileLayout* pLayout)
{
    uint64_t nPieceSize = 0;
    bool bPieceHasText = false;
    auto endPiece = [&] {
        if (bPieceHasText && nPieceSize > pLayout->nLargestPiece) {
            pLayout->nLargestPiece = nPieceSize;
            pLayout->nLargestPieceNumber = pLayout->nMarkers;
        }
        if (pLayout->nMarkers == 0)
            pLayout->bLeadingMessage = bPieceHasText;
        nPieceSize = 0;
        bPieceHasText = false;
    };
    size_t nSignatureLeft = SignatureSize;
    ScanOutcome outcome = ScanMarkers(
        file, nSize, nChunkSize,
        [&](std::string_view strBytes) {
            SkipSignature(strBytes, &nSignatureLeft);
            nPieceSize += strBytes.size();
            bPieceHasText = bPieceHasText || !IsBlank(strBytes);
            return true;
        },
        [&] {
            endPiece();
            ++pLayout->nMarkers;
            return true;
        });
    endPiece();
    return outcome;
}

// The bytes at the top of a file that tell an old data file from others.
constexpr size_t HeadSize = IndexHeader::Size + MarkerSize;

// A mailbox's index file begins with the signature too; its header goes on
// with three counts and forty zero bytes and is followed by a record marker
// or nothing. No data file can look like that: its signature is followed by
// a line break or message text.
bool IsIndexFileHead(std::string_view strHead)
{
    if (strHead.size() < IndexHeader::Size)
        return false;
    const std::string_view strReserved = strHead.substr(IndexHeader::ReservedOffset, IndexHeader::ReservedSize);
    const std::string_view strBehind = strHead.substr(IndexHeader::Size);
    return strReserved.find_first_not_of('\0') == std::string_view::npos &&
           RecordMarker.substr(0, strBehind.size()) == strBehind;
}

// The message of one block, by the format's reading rules: header and body
// are the whole block when their tags are missing; notes and attachments are
// then simply absent. The block's memory becomes the body (or, for a block
// without any header or body tag, the header), so that the largest part of a
// message is never held twice on this side of the store. Such a block is
// kept once, as the header, and its body stays empty rather than repeating
// it.
CMailMessage MessageFromBlock(std::string&& strBlock)
{
    using Section = CMessageBlock::Section;
    CMailMessage message;
    const std::string_view strView = strBlock;
    std::string_view strHeader;
    std::string_view strBody;
    std::string_view strNotes;
    const bool bHeader = CMessageBlock::FindSection(strView, Section::Header, &strHeader);
    const bool bBody = CMessageBlock::FindSection(strView, Section::Body, &strBody);
    if (CMessageBlock::FindSection(strView, Section::Notes, &strNotes))
        message.SetNotes(std::string(strNotes.substr(0, std::min(strNotes.size(), MaxNotesWrite))));
    std::vector<std::string_view> arrAttachments;
    CMessageBlock::AttachmentsOf(strView, &arrAttachments);
    message.SetAttachments(std::vector<std::string>(arrAttachments.begin(), arrAttachments.end()));
    message.SetState(MigratedMessageState);

    if (bHeader)
        message.SetHeader(std::string(strHeader));
    else if (bBody)
        message.SetHeader(strBlock);

    if (bBody) {
        const size_t nBodyAt = static_cast<size_t>(strBody.data() - strView.data());
        const size_t nBodySize = strBody.size();
        strBlock.resize(nBodyAt + nBodySize);
        strBlock.erase(0, nBodyAt);
        message.SetBody(std::move(strBlock));
    } else if (bHeader) {
        message.SetBody(std::move(strBlock));
    } else {
        message.SetHeader(std::move(strBlock));
    }
    return message;
}

// The old file's name without folder and extension.
std::string FileStem(const std::string& strPath)
{
    std::string strName = FileNames::NameOf(strPath);
    size_t nDot = strName.rfind('.');
    if (nDot != std::string::npos)
        strName.erase(nDot);
    return strName;
}

} // namespace

CMailboxConverter::CMailboxConverter(const Services& services, size_t nChunkSize, MemoryProbe pfnMemoryProbe)
    : m_services(services),
      m_pEnv(services.pEnv),
      m_nChunkSize(std::max<size_t>(nChunkSize, 1)),
      m_pfnMemoryProbe(std::move(pfnMemoryProbe))
{
}

CMailboxConverter::~CMailboxConverter() = default;

bool CMailboxConverter::CanAllocate(uint64_t nBytes)
{
    if (nBytes > std::numeric_limits<size_t>::max())
        return false;
    // Untouched, the pages cost nothing; only the allocator's answer counts.
    std::unique_ptr<char[]> pProbe(new (std::nothrow) char[static_cast<size_t>(nBytes)]);
    return pProbe != nullptr;
}

std::string CMailboxConverter::MakeTargetBase(const std::string& strWorkDir, const std::string& strOldPath)
{
    std::string strFolder = strWorkDir;
    if (strFolder.back() != '/')
        strFolder += '/';
    for (size_t n = 0; (n = std::string_view(MigratedFolder).find('/', n)) != std::string_view::npos; ++n)
        m_pEnv->CreateDirectory(strFolder + std::string(MigratedFolder, n), nullptr);
    strFolder += MigratedFolder;
    if (!m_pEnv->IsDirectory(strFolder))
        return std::string();

    std::string strStem = FileStem(strOldPath);
    if (strStem.empty())
        strStem = MigratedFallbackName;
    auto isTaken = [&](const std::string& strBase) {
        return std::any_of(std::begin(FileSetExtensions), std::end(FileSetExtensions), [&](std::string_view strExt) {
            return m_pEnv->PathExists(FileNames::FileOf(strBase, strExt));
        });
    };
    std::string strBase = strFolder + strStem;
    for (unsigned n = 1; isTaken(strBase); ++n)
        strBase = strFolder + strStem + std::to_string(n);
    return strBase;
}

ConversionResult CMailboxConverter::Convert(const std::string& strWorkDir, const std::string& strOldPath,
                                            const ProgressFunction& pfnProgress, std::string* pstrNewBase)
{
    m_pNewMailbox.reset();
    m_strNewBase.clear();
    m_strNewIndexPath.clear();
    m_strNewDataPath.clear();
    m_nAdded = 0;

    ConversionResult result = ConversionResult::Failed;
    try {
        result = ConvertFile(strWorkDir, strOldPath, pfnProgress);
        if (result == ConversionResult::Converted && pstrNewBase)
            *pstrNewBase = m_strNewBase;
    } catch (const std::bad_alloc&) {
        result = ConversionResult::OutOfMemory;
    } catch (...) {
        result = ConversionResult::Failed;
    }
    if (result != ConversionResult::Converted)
        DiscardNewMailbox();
    return result;
}

ConversionResult CMailboxConverter::ConvertFile(const std::string& strWorkDir, const std::string& strOldPath,
                                                const ProgressFunction& pfnProgress)
{
    if (strWorkDir.empty() || strOldPath.empty())
        return ConversionResult::Failed;
    std::unique_ptr<CFile> pOld = m_pEnv->OpenFile(strOldPath, FileOpenMode::Read, nullptr);
    uint64_t nSize = 0;
    if (!pOld || !pOld->GetSize(&nSize))
        return ConversionResult::Failed;
    // An emptied mailbox leaves a data file of no bytes at all.
    if (nSize == 0)
        return ConversionResult::NothingToConvert;

    std::string strHead(HeadSize, '\0');
    size_t nRead = 0;
    if (!pOld->ReadAt(0, strHead.data(), strHead.size(), &nRead))
        return ConversionResult::Failed;
    strHead.resize(nRead);
    if (!strHead.starts_with(Signature) || IsIndexFileHead(strHead))
        return ConversionResult::NotAnOldMailbox;

    // A first pass counts, so that every report can name the total, and
    // finds the largest piece, so that a file too large for the memory at
    // hand is refused before anything is made.
    OldFileLayout layout;
    if (MeasureOldFile(*pOld, nSize, m_nChunkSize, &layout) == ScanOutcome::ReadFailed)
        return ConversionResult::Failed;
    if (layout.nLargestPiece >= std::numeric_limits<uint32_t>::max() - SignatureSize)
        return ConversionResult::TooLarge;
    if (layout.nLargestPieceNumber >= 0 &&
        (!m_pfnMemoryProbe || !m_pfnMemoryProbe(ConversionMemoryFactor * layout.nLargestPiece)))
        return ConversionResult::OutOfMemory;

    const int64_t nTotal = layout.nMarkers + (layout.bLeadingMessage ? 1 : 0);
    const int nReportedTotal = static_cast<int>(std::min<int64_t>(nTotal, INT_MAX));
    int nCurrent = 0;
    int64_t nPiece = 0;
    std::string strPiece;
    ConversionResult halt = ConversionResult::Converted;

    // Before a piece is read: its report, and room for it when it is the
    // largest, so that the largest piece never grows by copying.
    auto beginPiece = [&]() -> bool {
        if (nPiece == 0 && !layout.bLeadingMessage)
            return true;
        if (nPiece == layout.nLargestPieceNumber)
            strPiece.reserve(static_cast<size_t>(layout.nLargestPiece));
        if (nCurrent < INT_MAX)
            ++nCurrent;
        if (pfnProgress && pfnProgress(nCurrent, nReportedTotal) == 1) {
            halt = ConversionResult::Stopped;
            return false;
        }
        return true;
    };
    auto endPiece = [&]() -> bool {
        if (!IsBlank(strPiece))
            halt = AddPiece(std::move(strPiece), strWorkDir, strOldPath);
        strPiece = std::string();
        return halt == ConversionResult::Converted;
    };
    size_t nSignatureLeft = SignatureSize;
    auto onBytes = [&](std::string_view strBytes) {
        SkipSignature(strBytes, &nSignatureLeft);
        if (nPiece > 0 || layout.bLeadingMessage)
            strPiece.append(strBytes);
        return true;
    };
    auto onMarker = [&] {
        if (!endPiece())
            return false;
        ++nPiece;
        return beginPiece();
    };

    if (!beginPiece())
        return halt;
    const ScanOutcome outcome = ScanMarkers(*pOld, nSize, m_nChunkSize, onBytes, onMarker);
    if (outcome == ScanOutcome::ReadFailed)
        return ConversionResult::Failed;
    if (outcome == ScanOutcome::Halted)
        return halt;
    if (!endPiece())
        return halt;
    if (!m_pNewMailbox)
        return ConversionResult::NothingToConvert;
    return FinishNewMailbox();
}

ConversionResult CMailboxConverter::AddPiece(std::string&& strPiece, const std::string& strWorkDir,
                                             const std::string& strOldPath)
{
    if (!m_pNewMailbox) {
        std::string strBase = MakeTargetBase(strWorkDir, strOldPath);
        if (strBase.empty())
            return ConversionResult::WriteFailed;
        m_strNewIndexPath = FileNames::IndexFileOf(strBase);
        m_strNewDataPath = FileNames::DataFileOf(strBase);
        m_strNewBase = std::move(strBase);
        m_pNewMailbox = std::make_unique<CMailbox>(m_strNewBase, m_services);
        if (!m_pNewMailbox->IsOpen())
            return ConversionResult::WriteFailed;
    }
    const CMailMessage message = MessageFromBlock(std::move(strPiece));
    if (m_pNewMailbox->AppendMessage(&message, true) < 0)
        return ConversionResult::WriteFailed;
    ++m_nAdded;
    return ConversionResult::Converted;
}

ConversionResult CMailboxConverter::FinishNewMailbox()
{
    if (!m_pNewMailbox->Flush())
        return ConversionResult::WriteFailed;
    m_pNewMailbox.reset();
    // What the disk now holds is what counts, not what the store was given.
    // The new mailbox is still this conversion's own, so it is opened as
    // such, held against other openers while it is counted.
    CMailbox written(m_strNewBase, m_services);
    if (!written.IsOpen() || written.GetMessageCount() != m_nAdded)
        return ConversionResult::WriteFailed;
    return ConversionResult::Converted;
}

void CMailboxConverter::DiscardNewMailbox()
{
    // Half a mailbox would look like a whole one to the user; the old file is
    // still there to convert again.
    m_pNewMailbox.reset();
    if (m_strNewBase.empty())
        return;
    m_pEnv->DeleteFile(m_strNewIndexPath);
    m_pEnv->DeleteFile(m_strNewDataPath);
    m_strNewBase.clear();
}
