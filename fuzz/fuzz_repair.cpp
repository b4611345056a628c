// Feeds arbitrary bytes to repair as a mailbox's data file and runs a repair
// of that mailbox as either front end does, which rebuilds it from the data
// file alone, cut at every record marker, in chunks whose boundaries may
// split a marker. Besides not crashing, the rebuild must keep
// every message: each piece between markers (but the file's leading
// signature) lands in the rebuilt data file, in file order, and when no piece
// holds a marker byte the rebuilt index lists exactly one message per piece.
// It must end as asked: when Abort comes before the last chunk the mailbox's
// files stay untouched; otherwise the rebuilt pair stands in their place.
//
// Input: byte 0 below 4 presses Abort after that many pumps of the run (one
// before it takes the mailbox, then one per chunk), any other value never;
// the rest is the data file.
#include "FuzzInput.h"
#include "FuzzOracles.h"
#include "FuzzRunObserver.h"
#include "FuzzServices.h"
#include "FuzzWorkspace.h"
#include "RecordingFileErrorReporter.h"
#include "SequentialIdentifierSource.h"

#include "headers/TextRules.h"
#include "maintenance/MaintenanceRuns.h"
#include "maintenance/RunScope.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace fmt = MailboxFormat;

constexpr uint8_t AbortChoices = 4;
constexpr const char* MailboxName = "Inbox";
constexpr const char* UserFoldersName = "UserFolders/";

std::string FileOf(const std::string& strBase, std::string_view strExtension)
{
    return strBase + std::string(strExtension);
}

// The data file's leading signature piece: its body, without the line breaks
// around it, is the signature in any case.
bool IsSignaturePiece(const std::string& strPiece)
{
    std::string strBody = HasSection(strPiece, fmt::BodyStart, fmt::BodyEnd)
                              ? SectionText(strPiece, fmt::BodyStart, fmt::BodyEnd)
                              : strPiece;
    size_t nFirst = strBody.find_first_not_of("\r\n");
    if (nFirst == std::string::npos)
        return false;
    strBody = strBody.substr(nFirst, strBody.find_last_not_of("\r\n") - nFirst + 1);
    return std::equal(strBody.begin(), strBody.end(), fmt::Signature.begin(), fmt::Signature.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The pieces repair must turn into messages.
std::vector<std::string> ExpectedMessages(const std::string& strData)
{
    std::vector<std::string> arrMessages;
    for (std::string& strPiece : SplitAtRecordMarkers(strData)) {
        if (!strPiece.empty() && !IsSignaturePiece(strPiece))
            arrMessages.push_back(std::move(strPiece));
    }
    return arrMessages;
}

// The rebuilt pair holds every expected message: its text (trimmed, as the
// store stamps a header) in the data file in order, and, when no text could
// fake a record in the index, exactly that many messages in the index.
void CheckRebuilt(const Services& services, const CFuzzWorkspace& workspace, const std::string& strBaseName,
                  const std::vector<std::string>& arrMessages)
{
    std::string strRebuilt;
    FuzzCheck(workspace.ReadFile(FileOf(strBaseName, fmt::DataExtension), &strRebuilt),
              "the rebuilt data file stands in place");
    std::vector<std::string> arrTexts;
    for (const std::string& strMessage : arrMessages)
        arrTexts.push_back(TextRules::Trim(strMessage));
    FuzzCheck(ContainsInOrder(strRebuilt, arrTexts), "every piece lands in the rebuilt data file, in order");

    if (std::any_of(arrMessages.begin(), arrMessages.end(), [](const std::string& s) { return HoldsMarkerByte(s); }))
        return;
    CMailbox rebuilt(workspace.Path(strBaseName), services, MailboxAccess::Inspect);
    FuzzCheck(rebuilt.GetMessageCount() == static_cast<int>(arrMessages.size()),
              "the rebuilt mailbox holds one message per piece");
    for (int n = 0; n < rebuilt.GetMessageCount(); ++n) {
        uint32_t dwState = 0;
        rebuilt.GetInfo(n, InfoState, &dwState);
        FuzzCheck(dwState == RepairedMessageState, "a rebuilt message has the repaired state");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CFuzzWorkspace s_workspace;
    static CRecordingFileErrorReporter s_reporter;
    static CSequentialIdentifierSource s_identifiers;
    static CFuzzRunObserver s_observer;
    const Services services = FuzzServices(&s_reporter, &s_identifiers);
    s_workspace.Clear();
    s_reporter.Clear();
    s_identifiers.Restart();

    CFuzzInput input(pData, nSize);
    const uint8_t nAbortChoice = input.TakeByte();
    const std::string strData = input.TakeRest();
    const int nAbortAfter = nAbortChoice < AbortChoices ? nAbortChoice : -1;
    s_observer.AbortAfterPumps(nAbortAfter);

    // A mailbox as the host leaves it: the data file, and an index that
    // repair never reads.
    std::string strIndex(fmt::Signature);
    strIndex.append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
    const std::string strSource = s_workspace.Path(MailboxName);
    s_workspace.WriteFile(FileOf(MailboxName, fmt::DataExtension), strData);
    s_workspace.WriteFile(FileOf(MailboxName, fmt::IndexExtension), strIndex);

    CRunScope scope(s_workspace.Root(), services);
    CMaintenanceRuns runs(scope, s_workspace.Path(UserFoldersName), services);
    const std::string strTemp = runs.GetTempMailboxPath();
    s_workspace.MakeFolder(s_workspace.Relative(strTemp.substr(0, strTemp.rfind('/') + 1)));
    const RunReport& report = runs.Run(MaintenanceOperation::Repair, {strSource}, s_observer);

    // Abort at the run's first pump comes before the mailbox is taken; at a
    // later one, before the last chunk when its pump comes first.
    const size_t nChunks = (strData.size() + RepairChunkSize - 1) / RepairChunkSize;
    if (nAbortAfter == 0 || (nAbortAfter > 0 && static_cast<size_t>(nAbortAfter) <= nChunks)) {
        FuzzCheck(report.end == RunEnd::Aborted, "Abort before the last chunk aborts the rebuild");
        std::string strDataAfter;
        std::string strIndexAfter;
        FuzzCheck(s_workspace.ReadFile(FileOf(MailboxName, fmt::DataExtension), &strDataAfter) &&
                      strDataAfter == strData &&
                      s_workspace.ReadFile(FileOf(MailboxName, fmt::IndexExtension), &strIndexAfter) &&
                      strIndexAfter == strIndex,
                  "an aborted rebuild leaves the mailbox's files as they were");
    } else {
        FuzzCheck(report.end == RunEnd::Finished && report.arrMailboxes.size() == 1 &&
                      report.arrMailboxes[0].outcome == MailboxOutcome::Done,
                  "a readable data file is rebuilt");
        CheckRebuilt(services, s_workspace, MailboxName, ExpectedMessages(strData));
    }
    FuzzCheck(!s_reporter.HasReport(), "no file error is reported for files that exist");
    return 0;
}
