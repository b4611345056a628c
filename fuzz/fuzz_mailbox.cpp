// Feeds arbitrary bytes to the store as an index file and a data file, then
// reads every message and appends a copy of it. Nothing may crash, hang or
// allocate beyond what the files hold, no file error may be reported, and
// what is appended must land whole: each copy gets the next number, its body
// and state read back as given (when its texts hold no tag that would end a
// section early), and the data file grows by exactly the copies' blocks.
// The first two input bytes give the index file's share of the rest.
#include "FuzzOracles.h"
#include "FuzzServices.h"
#include "FuzzWorkspace.h"
#include "RecordingFileErrorReporter.h"
#include "SequentialIdentifierSource.h"

#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// More copies would only repeat the same paths on ever larger files.
constexpr int MaxMessagesCopied = 16;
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
    const Services services = FuzzServices(&s_reporter, &s_identifiers);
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
        CMailbox mailbox(strBase, services);
        FuzzCheck(mailbox.IsOpen(), "a mailbox whose files exist opens");
        struct Copy {
            std::string strBody;
            bool bBodyReadsBack;
            uint32_t dwState;
        };
        std::vector<Copy> arrCopies;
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
            std::string strBody = mailbox.GetBody(n);
            FuzzCheck(mailbox.AddMessage(strHeader, strBody, arrAttachments, dwValue) == nCount + n,
                      "an appended message gets the next number");
            const bool bBodyReadsBack = BodyReadsBack(strHeader, strBody);
            arrCopies.push_back({std::move(strBody), bBodyReadsBack, dwValue});
        }
        // Checked once all are appended, so that the appends are written in
        // one piece as they would be without the checks.
        uint64_t nAppended = 0;
        for (size_t n = 0; n < arrCopies.size(); ++n) {
            const int nCopy = nCount + static_cast<int>(n);
            uint32_t dwLength = 0;
            uint32_t dwState = ~arrCopies[n].dwState;
            mailbox.GetInfo(nCopy, InfoLength, &dwLength);
            mailbox.GetInfo(nCopy, InfoState, &dwState);
            nAppended += dwLength;
            FuzzCheck(dwState == arrCopies[n].dwState, "an appended message keeps its state");
            if (arrCopies[n].bBodyReadsBack)
                FuzzCheck(mailbox.GetBody(nCopy) == arrCopies[n].strBody, "an appended body reads back as given");
        }
        FuzzCheck(mailbox.Flush(), "appends to a healthy disk reach it");
        std::string strData;
        const uint64_t nDataBefore = nDataShare == 0 ? MailboxFormat::SignatureSize : nDataShare;
        FuzzCheck(s_workspace.ReadFile(strDataFile, &strData) && strData.size() == nDataBefore + nAppended,
                  "the data file grows by exactly the appended blocks");
    }
    FuzzCheck(!s_reporter.HasReport(), "no file error is reported for files that exist");
    return 0;
}
