#include "converter/MailboxConverter.h"

#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace MailboxFormat;

enum class ScanOutcome { Finished, Halted, ReadFailed };

// Streams nSize bytes of pFile in chunks of nChunkSize and hands on the bytes
// between record markers (onBytes, in pieces of any length) and each marker
// (onMarker). A marker cut by a chunk boundary is still seen, because the
// last bytes that could begin one are held back until the next chunk. After a
// marker the search goes on behind it, so overlapping markers count once.
// Either handler may halt the scan by returning false.
template <class BytesHandler, class MarkerHandler>
ScanOutcome ScanMarkers(CFile& file, uint64_t nSize, size_t nChunkSize, BytesHandler onBytes, MarkerHandler onMarker)
{
    std::vector<char> arrChunk(nChunkSize);
    std::string strWindow;
    uint64_t nPos = 0;
    while (nPos < nSize) {
        size_t nWanted = static_cast<size_t>(std::min<uint64_t>(nChunkSize, nSize - nPos));
        size_t nRead = 0;
        if (!file.ReadAt(nPos, arrChunk.data(), nWanted, &nRead))
            return ScanOutcome::ReadFailed;
        if (nRead == 0)
            break;
        nPos += nRead;
        strWindow.append(arrChunk.data(), nRead);

        std::string_view strView = strWindow;
        size_t nStart = 0;
        for (size_t n = strView.find(RecordMarker); n != std::string_view::npos;
             n = strView.find(RecordMarker, nStart)) {
            if (!onBytes(strView.substr(nStart, n - nStart)) || !onMarker())
                return ScanOutcome::Halted;
            nStart = n + MarkerSize;
        }
        size_t nHeld = std::min(strView.size() - nStart, MarkerSize - 1);
        size_t nPassed = strView.size() - nStart - nHeld;
        if (!onBytes(strView.substr(nStart, nPassed)))
            return ScanOutcome::Halted;
        strWindow.erase(0, nStart + nPassed);
    }
    return onBytes(strWindow) ? ScanOutcome::Finished : ScanOutcome::Halted;
}

// A header or body section: the text between the first start tag and the
// first end tag; the whole block when either is missing; empty when the end
// tag begins before the start tag ends.
std::string SingleSection(std::string_view strBlock, std::string_view strStart, std::string_view strEnd)
{
    size_t nStart = strBlock.find(strStart);
    size_t nEnd = strBlock.find(strEnd);
    if (nStart == std::string_view::npos || nEnd == std::string_view::npos)
        return std::string(strBlock);
    size_t nTextStart = nStart + strStart.size();
    if (nEnd < nTextStart)
        return std::string();
    return std::string(strBlock.substr(nTextStart, nEnd - nTextStart));
}

std::vector<std::string> AttachmentSections(std::string_view strBlock)
{
    std::vector<std::string> arrAttachments;
    for (;;) {
        size_t nStart = strBlock.find(AttachStart);
        size_t nEnd = strBlock.find(AttachEnd);
        if (nStart == std::string_view::npos || nEnd == std::string_view::npos)
            break;
        size_t nTextStart = nStart + AttachStart.size();
        arrAttachments.emplace_back(nEnd < nTextStart ? std::string_view() : strBlock.substr(nTextStart, nEnd - nTextStart));
        strBlock.remove_prefix(nEnd + AttachEnd.size());
    }
    return arrAttachments;
}

CMailMessage MessageFromBlock(std::string_view strBlock)
{
    CMailMessage message;
    message.SetHeader(SingleSection(strBlock, HeaderStart, HeaderEnd));
    message.SetBody(SingleSection(strBlock, BodyStart, BodyEnd));
    // Unlike header and body, notes are not the whole block when their tags
    // are missing: a block without notes simply has none.
    if (strBlock.find(NotesStart) != std::string_view::npos && strBlock.find(NotesEnd) != std::string_view::npos)
        message.SetNotes(SingleSection(strBlock, NotesStart, NotesEnd));
    message.SetAttachments(AttachmentSections(strBlock));
    message.SetState(MigratedMessageState);
    return message;
}

bool IsBlank(std::string_view strText)
{
    return strText.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The old file's name without folder and extension.
std::string FileStem(const std::string& strPath)
{
    std::string strName = strPath.substr(strPath.rfind('/') + 1);
    size_t nDot = strName.rfind('.');
    if (nDot != std::string::npos)
        strName.erase(nDot);
    return strName;
}

} // namespace

CMailboxConverter::CMailboxConverter(CEnv* pEnv, size_t nChunkSize)
    : m_pEnv(pEnv), m_nChunkSize(std::max<size_t>(nChunkSize, 1))
{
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
    auto IsTaken = [&](const std::string& strBase) {
        return std::any_of(std::begin(FileSetExtensions), std::end(FileSetExtensions),
                           [&](std::string_view strExt) { return m_pEnv->PathExists(strBase + std::string(strExt)); });
    };
    std::string strBase = strFolder + strStem;
    for (unsigned n = 1; IsTaken(strBase); ++n)
        strBase = strFolder + strStem + std::to_string(n);
    return strBase;
}

ConversionResult CMailboxConverter::Convert(const std::string& strWorkDir, const std::string& strOldPath,
                                            const ProgressFunction& pfnProgress, std::string* pstrNewBase)
{
    if (strWorkDir.empty() || strOldPath.empty())
        return ConversionResult::Failed;
    std::unique_ptr<CFile> pOld = m_pEnv->OpenFile(strOldPath, FileOpenMode::Read, nullptr);
    uint64_t nSize = 0;
    if (!pOld || !pOld->GetSize(&nSize))
        return ConversionResult::Failed;

    std::string strSignature(SignatureSize, '\0');
    size_t nRead = 0;
    if (!pOld->ReadAt(0, strSignature.data(), SignatureSize, &nRead))
        return ConversionResult::Failed;
    if (nRead < SignatureSize || strSignature != Signature)
        return ConversionResult::NothingToConvert;

    // A first pass only counts, so that every report can name the total.
    int nTotal = 0;
    ScanOutcome outcome = ScanMarkers(
        *pOld, nSize, m_nChunkSize, [](std::string_view) { return true; },
        [&] {
            ++nTotal;
            return true;
        });
    if (outcome == ScanOutcome::ReadFailed)
        return ConversionResult::Failed;
    if (nTotal == 0)
        return ConversionResult::NothingToConvert;

    int nCurrent = 0; // 0 while in the signature piece before the first marker
    std::string strBlock;
    std::string strBase;
    std::unique_ptr<CMailbox> pMailbox;
    ConversionResult halt = ConversionResult::Converted;

    auto AddBlock = [&]() -> bool {
        if (nCurrent == 0 || IsBlank(strBlock))
            return true;
        if (!pMailbox) {
            strBase = MakeTargetBase(strWorkDir, strOldPath);
            if (strBase.empty())
                return false;
            pMailbox = std::make_unique<CMailbox>(strBase, m_pEnv);
            if (!pMailbox->IsOpen())
                return false;
        }
        CMailMessage message = MessageFromBlock(strBlock);
        return pMailbox->AppendMessage(&message, true) >= 0;
    };
    auto OnBytes = [&](std::string_view strBytes) {
        if (nCurrent > 0)
            strBlock.append(strBytes);
        return true;
    };
    auto OnMarker = [&] {
        if (!AddBlock()) {
            halt = ConversionResult::Failed;
            return false;
        }
        strBlock.clear();
        ++nCurrent;
        if (pfnProgress && pfnProgress(nCurrent, nTotal) == 1) {
            halt = ConversionResult::Stopped;
            return false;
        }
        return true;
    };
    outcome = ScanMarkers(*pOld, nSize, m_nChunkSize, OnBytes, OnMarker);
    if (outcome == ScanOutcome::ReadFailed)
        halt = ConversionResult::Failed;
    else if (outcome == ScanOutcome::Finished && (!AddBlock() || (pMailbox && !pMailbox->Flush())))
        halt = ConversionResult::Failed;

    if (halt != ConversionResult::Converted) {
        // Half a mailbox would look like a whole one to the user; the old
        // file is still there to convert again.
        if (pMailbox) {
            pMailbox.reset();
            m_pEnv->DeleteFile(strBase + std::string(IndexExtension));
            m_pEnv->DeleteFile(strBase + std::string(DataExtension));
        }
        return halt;
    }
    if (!pMailbox)
        return ConversionResult::NothingToConvert;
    if (pstrNewBase)
        *pstrNewBase = strBase;
    return ConversionResult::Converted;
}
