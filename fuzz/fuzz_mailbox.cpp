// Feeds arbitrary bytes to the store as an index file and a data file, then
// reads every message and appends a copy of it. Nothing may crash, hang or
// allocate beyond what the files hold, no file error may be reported, and
// what is appended must land whole: each copy gets the next number, its body
// and state read back as given (when its texts hold no tag that would end a
// section early), and the data file grows by exactly the copies' blocks.
// The first two input bytes give the index file's share of the rest.
#include "FuzzOracles.h"
#include "FuzzWorkspace.h"
#include "RecordingFileErrorReporter.h"
#include "SequentialIdentifierSource.h"

#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int MaxMessagesCopied = 64;
constexpr const char* BoxName = "Box";

// A body reads back exactly unless a tag in the header or body ends or
// starts the body section somewhere else.
bool BodyReadsBack(const std::string& strHeader, const std::string& strBody)
{
    namespace fmt = MailboxFormat;
    return strHeader.find(fmt::BodyStart) == std::string::npos && strHeader.find(fmt::BodyEnd) == std::string::npos &&
           strBody.find(fmt::BodyEnd) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CFuzzWorkspace s_workspace;
    static CRecordingFileErrorReporter s_reporter;
    static CSequentialIdentifierSource s_identifiers;
    CFileErrorReporter::SetCurrent(&s_reporter);
    CIdentifierSource::SetCurrent(&s_identifiers);
    if (nSize < 2)
        return 0;
    s_workspace.Clear();
    s_reporter.Clear();
    s_identifiers.Restart();

    const size_t nIndexShare = (static_cast<size_t>(pData[0]) << 8 | pData[1]) % (nSize - 1);
    const uint8_t* pRest = pData + 2;
    const size_t nDataShare = nSize - 2 - nIndexShare;
    const std::string strBase = s_workspace.Path(BoxName);
    const std::string strDataFile = std::string(BoxName) + std::string(MailboxFormat::DataExtension);
    s_workspace.WriteFile(std::string(BoxName) + std::string(MailboxFormat::IndexExtension), pRest, nIndexShare);
    s_workspace.WriteFile(strDataFile, pRest + nIndexShare, nDataShare);
    {
        CMailbox mailbox(strBase);
        FuzzCheck(mailbox.IsOpen(), "a mailbox whose files exist opens");
        const uint64_t nDataBefore = nDataShare == 0 ? MailboxFormat::SignatureSize : nDataShare;
        uint64_t nAppended = 0;
        const int nCount = mailbox.GetMessageCount();
        for (int n = 0; n < nCount && n < MaxMessagesCopied; ++n) {
            std::vector<std::string> arrAttachments;
            mailbox.GetAttachments(arrAttachments, n);
            uint32_t dwValue = 0;
            for (int nKind = InfoLength; nKind <= InfoState; ++nKind)
                mailbox.GetInfo(n, nKind, &dwValue);
            IndexRecord record;
            mailbox.GetIndexRecord(n, &record);
            const std::string strHeader = mailbox.GetHeader(n);
            const std::string strBody = mailbox.GetBody(n);
            const int nCopy = mailbox.AddMessage(strHeader, strBody, arrAttachments, dwValue);
            FuzzCheck(nCopy == nCount + n, "an appended message gets the next number");

            uint32_t dwLength = 0;
            uint32_t dwState = ~dwValue;
            mailbox.GetInfo(nCopy, InfoLength, &dwLength);
            mailbox.GetInfo(nCopy, InfoState, &dwState);
            nAppended += dwLength;
            FuzzCheck(dwState == dwValue, "an appended message keeps its state");
            if (BodyReadsBack(strHeader, strBody))
                FuzzCheck(mailbox.GetBody(nCopy) == strBody, "an appended body reads back as given");
        }
        FuzzCheck(mailbox.Flush(), "appends to a healthy disk reach it");
        std::string strData;
        FuzzCheck(s_workspace.ReadFile(strDataFile, &strData) && strData.size() == nDataBefore + nAppended,
                  "the data file grows by exactly the appended blocks");
    }
    FuzzCheck(!s_reporter.HasReport(), "no file error is reported for files that exist");
    return 0;
}
