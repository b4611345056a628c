#include "maintenance/MailboxRewriter.h"

#include "maintenance/MailboxReasons.h"
#include "platform/Env.h"
#include "store/FileNames.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"
#include "store/MarkerScanner.h"
#include "store/MessageBlock.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Room kept free beyond a rewrite's own estimate, and the bytes each
// compacted message may grow by (a new identifier line in its header and
// its index record's share).
constexpr uint64_t SpaceMargin = 1 << 20;
constexpr uint64_t GrowthPerMessage = 64;

// Cuts a data file into the pieces between record markers as the scanner
// hands on its bytes, and adds each piece as a message. Before each read it
// asks the observer whether to stop, lets it pump events and tells it how
// far into the data file it is.
class CPieceCutter final : public CMarkerScanner::CListener {
public:
    CPieceCutter(CMailboxRewriter& rewriter, CMailbox& target, CRunObserver& observer, uint64_t nLength)
        : m_pRewriter(&rewriter), m_pTarget(&target), m_pObserver(&observer), m_nLength(nLength)
    {
    }

    bool IsAborted() const { return m_bAborted; }
    bool IsWriteFailed() const { return m_bWriteFailed; }

    bool OnRead(uint64_t nOffset) override
    {
        if (m_pObserver->AbortRequested()) {
            m_bAborted = true;
            return false;
        }
        m_pObserver->PumpEvents();
        m_pObserver->OnProgress({nOffset, m_nLength});
        return true;
    }

    bool OnBytes(std::string_view strBytes) override
    {
        m_strPiece.append(strBytes);
        return true;
    }

    bool OnMarker(uint64_t) override { return EndPiece(); }

    bool EndPiece()
    {
        if (!m_pRewriter->AddPieceAsMessage(*m_pTarget, m_strPiece)) {
            m_bWriteFailed = true;
            return false;
        }
        m_strPiece.clear();
        return true;
    }

private:
    CMailboxRewriter* m_pRewriter;
    CMailbox* m_pTarget;
    CRunObserver* m_pObserver;
    uint64_t m_nLength;
    // The piece so far: the only copy of it.
    std::string m_strPiece;
    bool m_bAborted = false;
    bool m_bWriteFailed = false;
};

} // namespace

CMailboxRewriter::CMailboxRewriter(CRunObserver& observer, const Services& services)
    : m_pObserver(&observer), m_services(services), m_pEnv(services.pEnv)
{
}

uint64_t CMailboxRewriter::BytesNeeded(bool bCompact, uint64_t nDataSize, uint64_t nIndexSize)
{
    const uint64_t nRewrite =
        bCompact ? nDataSize + nIndexSize + GrowthPerMessage * (nIndexSize / MailboxFormat::IndexRecord::MinimumSize)
                 : 2 * nDataSize + nIndexSize;
    return nRewrite + SpaceMargin;
}

bool CMailboxRewriter::HasRoomFor(const std::string& strMailbox, const std::string& strTemp, uint64_t nBytes,
                                  std::string* pstrReason)
{
    const std::string strTempFolder = FileNames::FolderOf(strTemp);
    const std::string strFolder = FileNames::FolderOf(strMailbox);
    FileStatus tempFolder;
    FileStatus folder;
    uint64_t nTempFree = 0;
    uint64_t nFree = 0;
    if (!m_pEnv->GetFileStatus(strTempFolder, &tempFolder) || !m_pEnv->GetFileStatus(strFolder, &folder) ||
        !m_pEnv->GetFreeSpace(strTempFolder, &nTempFree) || !m_pEnv->GetFreeSpace(strFolder, &nFree))
        return true;
    // The temporary pair and its copy beside the mailbox exist at once.
    const bool bSameDisk = tempFolder.nDevice == folder.nDevice;
    const uint64_t nTempNeed = bSameDisk ? 2 * nBytes : nBytes;
    if (nTempFree < nTempNeed) {
        *pstrReason = MailboxReasons::DiskTooFull(strTempFolder, nTempNeed, nTempFree);
        return false;
    }
    if (!bSameDisk && nFree < nBytes) {
        *pstrReason = MailboxReasons::DiskTooFull(strFolder, nBytes, nFree);
        return false;
    }
    return true;
}

std::string CMailboxRewriter::WriteFailureOf(const CMailbox& target, const std::string& strTemp, bool bCompact)
{
    // The size foreseen before the run can fall short of what the messages
    // turn out to need; the limit is then what stopped it, not the disk.
    if (target.HasReachedSizeLimit())
        return MailboxReasons::PassesSizeLimit(MailboxFormat::MaxDataFileSize + 1, !bCompact);
    return MailboxReasons::WriteFailure(m_pEnv, FileNames::DataFileOf(strTemp), target.GetWriteStatus());
}

uint64_t CMailboxRewriter::ForeseenDataSize(bool bCompact, const MailboxFigures& figures)
{
    if (bCompact)
        return figures.nDataSize - std::min(figures.nDataSize, figures.nReclaimable) +
               GrowthPerMessage * static_cast<uint64_t>(std::max(figures.nLive, 0));
    return 2 * figures.nDataSize;
}

bool CMailboxRewriter::FitsSizeLimit(bool bCompact, const std::string& strMailbox, uint64_t nDataSize,
                                     uint64_t nIndexSize, std::string* pstrReason)
{
    // Compaction's bound from the file sizes alone almost always fits; only
    // a mailbox near the limit has its index read for the exact figures.
    if (bCompact && nDataSize + GrowthPerMessage * (nIndexSize / MailboxFormat::IndexRecord::MinimumSize) <=
                        MailboxFormat::MaxDataFileSize)
        return true;
    MailboxFigures figures;
    figures.nDataSize = nDataSize;
    if (bCompact)
        figures = CMailboxStatistics(m_pEnv).Measure(strMailbox, nDataSize);
    const uint64_t nForeseen = ForeseenDataSize(bCompact, figures);
    if (nForeseen <= MailboxFormat::MaxDataFileSize)
        return true;
    *pstrReason = MailboxReasons::PassesSizeLimit(nForeseen, !bCompact);
    return false;
}

bool CMailboxRewriter::PrepareTemp(CMailbox& target, const std::string& strTemp, PairModes modes,
                                   std::string* pstrReason)
{
    if (!target.IsOpen()) {
        *pstrReason = "the temporary mailbox cannot be made: " + target.GetOpenStatus().Text();
        return false;
    }
    // Anything but the two headers is what an earlier rewrite left there:
    // appending to it would mix that mailbox's messages into this one.
    uint64_t nData = 0;
    uint64_t nIndex = 0;
    if (!m_pEnv->GetFileSize(FileNames::DataFileOf(strTemp), &nData) ||
        !m_pEnv->GetFileSize(FileNames::IndexFileOf(strTemp), &nIndex) || nData != MailboxFormat::DataHeaderSize ||
        nIndex != MailboxFormat::IndexHeader::Size) {
        *pstrReason = "the temporary mailbox " + strTemp + " could not be emptied first";
        return false;
    }
    // The copy is the mailbox: nobody may read it who could not read that.
    m_pEnv->SetFileMode(FileNames::DataFileOf(strTemp), modes.nData);
    m_pEnv->SetFileMode(FileNames::IndexFileOf(strTemp), modes.nIndex);
    return true;
}

MailboxWorkResult CMailboxRewriter::CopyLiveMessages(CMailbox& source, const std::string& strTemp, PairModes modes,
                                                     std::string* pstrReason)
{
    CMailbox target(strTemp, m_services);
    if (!PrepareTemp(target, strTemp, modes, pstrReason))
        return MailboxWorkResult::Failed;

    const int nMessages = source.GetMessageCount();
    const uint64_t nTotal = nMessages > 0 ? static_cast<uint64_t>(nMessages) : 0;
    m_pObserver->OnProgress({0, nTotal});
    target.ReserveAppends(nMessages);
    // Views on the source's read-ahead piece, handed to the target without a
    // copy of their own.
    BlockTexts texts;
    for (int i = 0; i < nMessages; ++i) {
        if (m_pObserver->AbortRequested())
            return MailboxWorkResult::Aborted;
        m_pObserver->PumpEvents();
        m_pObserver->OnProgress({static_cast<uint64_t>(i) + 1, nTotal});

        // An unreadable block must fail the mailbox: an empty copy of it
        // would drop the message for good.
        if (!source.ViewMessage(i, &texts)) {
            *pstrReason = "its message " + std::to_string(i + 1) + " cannot be read";
            return MailboxWorkResult::Failed;
        }
        uint32_t dwStatus = 0;
        source.GetInfo(i, InfoStatus, &dwStatus);
        if (target.AppendTexts(texts, dwStatus, 0, true) < 0) {
            *pstrReason = WriteFailureOf(target, strTemp, true);
            return MailboxWorkResult::Failed;
        }
    }
    // Appends are written in batches; only this says the last one landed.
    if (!target.Flush()) {
        *pstrReason = WriteFailureOf(target, strTemp, true);
        return MailboxWorkResult::Failed;
    }
    return MailboxWorkResult::Completed;
}

MailboxWorkResult CMailboxRewriter::RebuildFromData(const std::string& strMailbox, const std::string& strTemp,
                                                    PairModes modes, std::string* pstrReason)
{
    CMailbox target(strTemp, m_services);
    if (!PrepareTemp(target, strTemp, modes, pstrReason))
        return MailboxWorkResult::Failed;

    const std::string strData = FileNames::DataFileOf(strMailbox);
    CStatus cause;
    std::unique_ptr<CFile> pData = m_pEnv->OpenFile(strData, FileOpenMode::Read, &cause);
    uint64_t nLength = 0;
    if (!pData || !pData->GetSize(&nLength)) {
        *pstrReason = MailboxReasons::OpenFailure(pData ? CStatus::Failure(FileErrorCause::Generic, strData) : cause);
        return MailboxWorkResult::Failed;
    }

    CPieceCutter cutter(*this, target, *m_pObserver, nLength);
    CMarkerScanner::Outcome outcome = CMarkerScanner::Outcome::Halted;
    try {
        outcome = CMarkerScanner(*pData, nLength, RepairChunkSize).Scan(cutter);
        if (outcome == CMarkerScanner::Outcome::Finished && !cutter.EndPiece())
            outcome = CMarkerScanner::Outcome::Halted;
    } catch (const std::bad_alloc&) {
        *pstrReason = RepairOutOfMemoryReason;
        return MailboxWorkResult::Failed;
    }
    if (cutter.IsAborted())
        return MailboxWorkResult::Aborted;
    if (outcome == CMarkerScanner::Outcome::ReadFailed) {
        *pstrReason = "it cannot be read: " + FileErrorText(FileErrorCause::Generic, strData);
        return MailboxWorkResult::Failed;
    }
    if (cutter.IsWriteFailed() || !target.Flush()) {
        *pstrReason = WriteFailureOf(target, strTemp, false);
        return MailboxWorkResult::Failed;
    }
    return MailboxWorkResult::Completed;
}

bool CMailboxRewriter::AddPieceAsMessage(CMailbox& mailbox, std::string_view strPiece)
{
    if (strPiece.empty())
        return true;
    const std::string_view strBody = CMessageBlock::SectionOf(strPiece, CMessageBlock::Section::Body);
    if (CMessageBlock::IsSignatureBody(strBody))
        return true;
    BlockTexts texts;
    texts.strHeader = strPiece;
    texts.strBody = strBody;
    return mailbox.AppendTexts(texts, RepairedMessageState, 0, true) >= 0;
}
