// Feeds arbitrary bytes to the converter stand-in as an old mailbox data file,
// read in chunks of a chosen size so that chunk boundaries cut markers and
// tags everywhere. Besides not crashing, a conversion must end as the file
// and the progress answers say: a file without the signature, without a
// marker or without a non-blank block converts nothing and makes nothing; a
// stop asked by the progress report leaves nothing behind; otherwise the new
// mailbox gets the free name and holds every block's body, notes and
// attachments in file order, one message per non-blank block when no block
// holds a marker byte. Reports count 1, 2, ... against the number of
// markers, and the old file is never written.
//
// Input: byte 0 gives the chunk size, its low six bits + 1, or the
// converter's own size for 0xFF. Byte 1: its low seven bits name the report
// that asks to stop (0: none); bit 7 puts a mailbox of the old file's name in
// the target folder first. The rest is the old data file.
#include "FuzzInput.h"
#include "FuzzOracles.h"
#include "FuzzWorkspace.h"
#include "RecordingFileErrorReporter.h"
#include "SequentialIdentifierSource.h"

#include "converter/MailboxConverter.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fmt = MailboxFormat;

constexpr uint8_t OwnChunkSizeChoice = 0xFF;
constexpr uint8_t ChunkSizeMask = 0x3F;
constexpr uint8_t StopReportMask = 0x7F;
constexpr uint8_t NameTakenBit = 0x80;
constexpr const char* OldFolder = "Old/";
constexpr const char* OldFileStem = "Inbox";
constexpr const char* WorkFolder = "Work/";

// The sections of one old block, by the format's reading rules.
struct BlockSections {
    std::string strBody;
    std::string strNotes;
    std::vector<std::string> arrAttachments;
};

// Header and body: the whole block when a tag is missing; empty when the end
// tag starts before the start tag ends.
std::string SingleSection(std::string_view strBlock, std::string_view strStart, std::string_view strEnd)
{
    const size_t nStart = strBlock.find(strStart);
    const size_t nEnd = strBlock.find(strEnd);
    if (nStart == std::string_view::npos || nEnd == std::string_view::npos)
        return std::string(strBlock);
    if (nEnd < nStart + strStart.size())
        return std::string();
    return std::string(strBlock.substr(nStart + strStart.size(), nEnd - nStart - strStart.size()));
}

BlockSections SectionsOf(std::string_view strBlock)
{
    BlockSections sections;
    sections.strBody = SingleSection(strBlock, fmt::BodyStart, fmt::BodyEnd);
    if (strBlock.find(fmt::NotesStart) != std::string_view::npos &&
        strBlock.find(fmt::NotesEnd) != std::string_view::npos)
        sections.strNotes = SingleSection(strBlock, fmt::NotesStart, fmt::NotesEnd).substr(0, fmt::MaxNotesWrite);
    for (std::string_view strRest = strBlock;;) {
        const size_t nStart = strRest.find(fmt::AttachStart);
        const size_t nEnd = strRest.find(fmt::AttachEnd);
        if (nStart == std::string_view::npos || nEnd == std::string_view::npos)
            break;
        const size_t nText = nStart + fmt::AttachStart.size();
        sections.arrAttachments.emplace_back(nEnd < nText ? std::string_view() : strRest.substr(nText, nEnd - nText));
        strRest.remove_prefix(nEnd + fmt::AttachEnd.size());
    }
    return sections;
}

bool IsBlank(std::string_view strText)
{
    return strText.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The base path the converted mailbox must get.
std::string ExpectedBase(const CFuzzWorkspace& workspace, bool bNameTaken)
{
    return workspace.Path(std::string(WorkFolder) + MigratedFolder + OldFileStem + (bNameTaken ? "1" : ""));
}

// The converted pair holds every block's sections in file order, and, when
// no block could fake a record in the index, one message per block.
void CheckConverted(const CFuzzWorkspace& workspace, const std::string& strNewBase,
                    const std::vector<std::string>& arrBlocks)
{
    if (std::none_of(arrBlocks.begin(), arrBlocks.end(), [](const std::string& s) { return HoldsMarkerByte(s); })) {
        CMailbox converted(strNewBase, CEnv::Default(), MailboxAccess::Inspect);
        FuzzCheck(converted.GetMessageCount() == static_cast<int>(arrBlocks.size()),
                  "the converted mailbox holds one message per non-blank block");
    }
    std::vector<std::string> arrTexts;
    for (const std::string& strBlock : arrBlocks) {
        BlockSections sections = SectionsOf(strBlock);
        arrTexts.push_back(std::move(sections.strBody));
        arrTexts.push_back(std::move(sections.strNotes));
        for (std::string& strAttachment : sections.arrAttachments)
            arrTexts.push_back(std::move(strAttachment));
    }
    std::string strData;
    FuzzCheck(workspace.ReadFile(workspace.Relative(strNewBase) + std::string(fmt::DataExtension),
                                 &strData),
              "the converted data file exists");
    FuzzCheck(ContainsInOrder(strData, arrTexts), "every section of every block lands in the new data file, in order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CFuzzWorkspace s_workspace;
    static CRecordingFileErrorReporter s_reporter;
    static CSequentialIdentifierSource s_identifiers;
    CFileErrorReporter::SetCurrent(&s_reporter);
    CIdentifierSource::SetCurrent(&s_identifiers);
    s_workspace.Clear();
    s_reporter.Clear();
    s_identifiers.Restart();

    CFuzzInput input(pData, nSize);
    const uint8_t nChunkChoice = input.TakeByte();
    const uint8_t nMode = input.TakeByte();
    const std::string strOld = input.TakeRest();
    const size_t nChunkSize = nChunkChoice == OwnChunkSizeChoice ? ConverterChunkSize : (nChunkChoice & ChunkSizeMask) + 1u;
    const int nStopAt = nMode & StopReportMask;
    const bool bNameTaken = (nMode & NameTakenBit) != 0;

    const std::string strMigrated = std::string(WorkFolder) + MigratedFolder;
    const std::string strOldFile = std::string(OldFolder) + OldFileStem + std::string(fmt::DataExtension);
    s_workspace.MakeFolder(OldFolder);
    s_workspace.MakeFolder(WorkFolder);
    s_workspace.WriteFile(strOldFile, strOld);
    if (bNameTaken) {
        s_workspace.MakeFolder(strMigrated);
        s_workspace.WriteFile(strMigrated + OldFileStem + std::string(fmt::CompanionExtension1), std::string());
    }
    const std::vector<std::string> arrBefore = s_workspace.List(strMigrated);

    int nReports = 0;
    bool bReportsInOrder = true;
    int nTotalSeen = -1;
    auto Progress = [&](int nCurrent, int nTotal) {
        bReportsInOrder = bReportsInOrder && nCurrent == ++nReports && (nTotalSeen < 0 || nTotal == nTotalSeen);
        nTotalSeen = nTotal;
        return nCurrent == nStopAt ? 1 : 0;
    };
    std::string strNewBase;
    const ConversionResult result =
        CMailboxConverter(CEnv::Default(), nChunkSize).Convert(s_workspace.Path(WorkFolder), s_workspace.Path(strOldFile),
                                                               Progress, &strNewBase);

    // What the file should give, by the plain reading of its format.
    const bool bSigned = strOld.compare(0, fmt::SignatureSize, fmt::Signature) == 0;
    const std::vector<std::string> arrPieces = SplitAtRecordMarkers(strOld);
    const int nMarkers = static_cast<int>(arrPieces.size()) - 1;
    std::vector<std::string> arrBlocks;
    for (size_t n = 1; n < arrPieces.size(); ++n) {
        if (!IsBlank(arrPieces[n]))
            arrBlocks.push_back(arrPieces[n]);
    }
    const bool bStopped = bSigned && nStopAt > 0 && nStopAt <= nMarkers;

    std::string strOldAfter;
    FuzzCheck(s_workspace.ReadFile(strOldFile, &strOldAfter) && strOldAfter == strOld, "the old file is never written");
    FuzzCheck(bReportsInOrder, "reports count up from 1 against one total");
    FuzzCheck(nReports == (!bSigned ? 0 : bStopped ? nStopAt : nMarkers), "every marker is reported once");
    FuzzCheck(nTotalSeen < 0 || nTotalSeen == nMarkers, "the total reported is the number of markers");
    if (!bSigned || nMarkers == 0 || (!bStopped && arrBlocks.empty())) {
        FuzzCheck(result == ConversionResult::NothingToConvert, "a file without messages converts nothing");
        FuzzCheck(s_workspace.List(strMigrated) == arrBefore, "converting nothing makes nothing");
    } else if (bStopped) {
        FuzzCheck(result == ConversionResult::Stopped, "a report answered with 1 stops the conversion");
        FuzzCheck(s_workspace.List(strMigrated) == arrBefore, "a stopped conversion leaves nothing behind");
    } else {
        FuzzCheck(result == ConversionResult::Converted, "a file with messages is converted");
        FuzzCheck(strNewBase == ExpectedBase(s_workspace, bNameTaken), "the new mailbox gets the first free name");
        CheckConverted(s_workspace, strNewBase, arrBlocks);
    }
    FuzzCheck(!s_reporter.HasReport(), "no file error is reported for files that can be made");
    return 0;
}
