// Feeds arbitrary bytes to the converter stand-in as an old mailbox data file,
// read in chunks of a chosen size so that chunk boundaries cut markers and
// tags everywhere. Besides not crashing, a conversion must end as the file
// and the progress answers say: an empty file, or one holding only blank
// pieces, converts nothing; a file that does not begin with the signature,
// or begins like an index file, is refused; a stop asked by a progress
// report leaves nothing behind; otherwise the new mailbox gets the free name
// and holds every non-blank piece's header, body, notes and attachments in
// file order, one message per piece. Reports count 1, 2, ... against one
// total, and the old file is never written.
//
// Input: byte 0 gives the chunk size, its low six bits + 1, or the
// converter's own size for 0xFF. Byte 1: its low seven bits name the report
// that asks to stop (0: none); bit 7 puts a mailbox of the old file's name in
// the target folder first. The rest is the old data file.
#include "FuzzInput.h"
#include "FuzzOracles.h"
#include "FuzzServices.h"
#include "FuzzWorkspace.h"
#include "RecordingFileErrorReporter.h"
#include "SequentialIdentifierSource.h"

#include "converter/MailboxConverter.h"
#include "headers/TextRules.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// The parts of one message, by the format's reading rules: header and body
// are the text between their tags; without header tags the header is the
// whole piece; without body tags the body is the whole piece when the header
// has its tags, and empty when it does not (the piece is kept once, as the
// header). Notes and attachments are absent without their tags.
struct MessageParts {
    std::string strHeader;
    std::string strBody;
    std::string strNotes;
    std::vector<std::string> arrAttachments;
};

MessageParts PartsOf(std::string_view strPiece)
{
    MessageParts parts;
    const bool bHeader = HasSection(strPiece, fmt::HeaderStart, fmt::HeaderEnd);
    const bool bBody = HasSection(strPiece, fmt::BodyStart, fmt::BodyEnd);
    parts.strHeader = bHeader ? SectionText(strPiece, fmt::HeaderStart, fmt::HeaderEnd) : std::string(strPiece);
    if (bBody)
        parts.strBody = SectionText(strPiece, fmt::BodyStart, fmt::BodyEnd);
    else if (bHeader)
        parts.strBody = std::string(strPiece);
    if (HasSection(strPiece, fmt::NotesStart, fmt::NotesEnd))
        parts.strNotes = SectionText(strPiece, fmt::NotesStart, fmt::NotesEnd).substr(0, fmt::MaxNotesWrite);
    for (std::string_view strRest = strPiece; HasSection(strRest, fmt::AttachStart, fmt::AttachEnd);) {
        parts.arrAttachments.push_back(SectionText(strRest, fmt::AttachStart, fmt::AttachEnd));
        strRest.remove_prefix(strRest.find(fmt::AttachEnd) + fmt::AttachEnd.size());
    }
    return parts;
}

bool IsBlank(std::string_view strText)
{
    return strText.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// An index file begins with the signature too, then three counts, forty
// zero bytes, and its first record marker or nothing.
bool BeginsLikeIndexFile(std::string_view strFile)
{
    if (strFile.size() < fmt::IndexHeader::Size)
        return false;
    const std::string_view strReserved =
        strFile.substr(fmt::IndexHeader::ReservedOffset, fmt::IndexHeader::ReservedSize);
    const std::string_view strBehind = strFile.substr(fmt::IndexHeader::Size, fmt::MarkerSize);
    return strReserved.find_first_not_of('\0') == std::string_view::npos &&
           fmt::RecordMarker.substr(0, strBehind.size()) == strBehind;
}

// The base path the converted mailbox must get.
std::string ExpectedBase(const CFuzzWorkspace& workspace, bool bNameTaken)
{
    return workspace.Path(std::string(WorkFolder) + MigratedFolder + OldFileStem + (bNameTaken ? "1" : ""));
}

// The converted pair holds every message's parts in file order (the header
// trimmed, as the store stamps it), and one message per piece.
void CheckConverted(const Services& services, const CFuzzWorkspace& workspace, const std::string& strNewBase,
                    const std::vector<std::string>& arrMessages)
{
    {
        CMailbox converted(strNewBase, services, MailboxAccess::Inspect);
        FuzzCheck(converted.GetMessageCount() == static_cast<int>(arrMessages.size()),
                  "the converted mailbox holds one message per non-blank piece");
    }
    std::vector<std::string> arrTexts;
    for (const std::string& strPiece : arrMessages) {
        MessageParts parts = PartsOf(strPiece);
        arrTexts.push_back(TextRules::Trim(parts.strHeader));
        arrTexts.push_back(std::move(parts.strBody));
        arrTexts.push_back(std::move(parts.strNotes));
        for (std::string& strAttachment : parts.arrAttachments)
            arrTexts.push_back(std::move(strAttachment));
    }
    std::string strData;
    FuzzCheck(workspace.ReadFile(workspace.Relative(strNewBase) + std::string(fmt::DataExtension), &strData),
              "the converted data file exists");
    FuzzCheck(ContainsInOrder(strData, arrTexts), "every part of every message lands in the new data file, in order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CFuzzWorkspace s_workspace;
    static CRecordingFileErrorReporter s_reporter;
    static CSequentialIdentifierSource s_identifiers;
    const Services services = FuzzServices(&s_reporter, &s_identifiers);
    s_workspace.Clear();
    s_reporter.Clear();
    s_identifiers.Restart();

    CFuzzInput input(pData, nSize);
    const uint8_t nChunkChoice = input.TakeByte();
    const uint8_t nMode = input.TakeByte();
    const std::string strOld = input.TakeRest();
    const size_t nChunkSize =
        nChunkChoice == OwnChunkSizeChoice ? ConverterChunkSize : (nChunkChoice & ChunkSizeMask) + 1u;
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
    auto progress = [&](int nCurrent, int nTotal) {
        bReportsInOrder = bReportsInOrder && nCurrent == ++nReports && (nTotalSeen < 0 || nTotal == nTotalSeen);
        nTotalSeen = nTotal;
        return nCurrent == nStopAt ? 1 : 0;
    };
    std::string strNewBase;
    const ConversionResult result =
        CMailboxConverter(services, nChunkSize)
            .Convert(s_workspace.Path(WorkFolder), s_workspace.Path(strOldFile), progress, &strNewBase);

    // What the file should give, by the plain reading of its format. The
    // signature can hold no marker, so cutting what follows it cuts the file.
    const bool bOldMailbox = strOld.compare(0, fmt::SignatureSize, fmt::Signature) == 0 && !BeginsLikeIndexFile(strOld);
    const std::vector<std::string> arrPieces =
        SplitAtRecordMarkers(std::string_view(strOld).substr(std::min(strOld.size(), fmt::SignatureSize)));
    const bool bLeadingMessage = !IsBlank(arrPieces.front());
    const int nTotal = static_cast<int>(arrPieces.size()) - 1 + (bLeadingMessage ? 1 : 0);
    std::vector<std::string> arrMessages;
    std::copy_if(arrPieces.begin(), arrPieces.end(), std::back_inserter(arrMessages),
                 [](const std::string& strPiece) { return !IsBlank(strPiece); });
    const bool bStopped = nStopAt > 0 && nStopAt <= nTotal;

    std::string strOldAfter;
    FuzzCheck(s_workspace.ReadFile(strOldFile, &strOldAfter) && strOldAfter == strOld, "the old file is never written");
    FuzzCheck(bReportsInOrder, "reports count up from 1 against one total");
    FuzzCheck(nTotalSeen < 0 || nTotalSeen == nTotal, "the total reported counts the pieces that may be messages");
    const bool bNothingMade = s_workspace.List(strMigrated) == arrBefore;
    if (strOld.empty()) {
        FuzzCheck(result == ConversionResult::NothingToConvert && bNothingMade && nReports == 0,
                  "an empty file converts nothing");
    } else if (!bOldMailbox) {
        FuzzCheck(result == ConversionResult::NotAnOldMailbox && bNothingMade && nReports == 0,
                  "a file of another kind is refused");
    } else if (bStopped) {
        FuzzCheck(nReports == nStopAt, "the conversion stops at the report that asks it to");
        FuzzCheck(result == ConversionResult::Stopped && bNothingMade, "a stopped conversion leaves nothing behind");
    } else {
        FuzzCheck(nReports == nTotal, "every piece that may be a message is reported once");
        if (arrMessages.empty()) {
            FuzzCheck(result == ConversionResult::NothingToConvert && bNothingMade, "blank pieces convert nothing");
        } else if (result == ConversionResult::Converted) {
            FuzzCheck(strNewBase == ExpectedBase(s_workspace, bNameTaken), "the new mailbox gets the first free name");
            CheckConverted(services, s_workspace, strNewBase, arrMessages);
        } else {
            // A text that holds marker bytes can make the new index read back
            // another count; the converter then keeps nothing rather than a
            // mailbox that reads differently. Without such bytes it never may.
            FuzzCheck(std::any_of(arrMessages.begin(), arrMessages.end(),
                                  [](const std::string& s) { return HoldsMarkerByte(s); }),
                      "a file of readable messages is converted");
            FuzzCheck(result == ConversionResult::WriteFailed && bNothingMade,
                      "a conversion that cannot read its mailbox back leaves nothing behind");
        }
    }
    FuzzCheck(!s_reporter.HasReport(), "no file error is reported for files that can be made");
    return 0;
}
