// Feeds arbitrary bytes to the store as an index file and a data file, then
// reads every message and appends one. Nothing may crash, hang or allocate
// beyond what the files hold. The first two input bytes give the index
// file's share of the rest.
#include "platform/FileErrorReporter.h"
#include "store/Mailbox.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class CQuietReporter final : public CFileErrorReporter {
public:
    void ReportFileError(const std::string&) override {}
};

void WriteFile(const std::string& strPath, const char* p, size_t n)
{
    std::ofstream(strPath, std::ios::binary | std::ios::trunc).write(p, static_cast<std::streamsize>(n));
}

const std::string& WorkBase()
{
    static const std::string s_strBase = [] {
        char szTemplate[] = "/tmp/pelloquin-fuzz-XXXXXX";
        const char* pszDir = ::mkdtemp(szTemplate);
        if (!pszDir)
            std::abort();
        return std::string(pszDir) + "/Box";
    }();
    return s_strBase;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static CQuietReporter s_reporter;
    CFileErrorReporter::SetCurrent(&s_reporter);
    if (nSize < 2)
        return 0;
    const size_t nIndexShare = (static_cast<size_t>(pData[0]) << 8 | pData[1]) % (nSize - 1);
    const char* pRest = reinterpret_cast<const char*>(pData + 2);
    const std::string& strBase = WorkBase();
    WriteFile(strBase + ".qoc", pRest, nIndexShare);
    WriteFile(strBase + ".qbx", pRest + nIndexShare, nSize - 2 - nIndexShare);
    {
        CMailbox mailbox(strBase);
        const int nCount = mailbox.GetMessageCount();
        for (int n = 0; n < nCount && n < 64; ++n) {
            std::vector<std::string> arrAttachments;
            mailbox.GetAttachments(arrAttachments, n);
            uint32_t dwValue = 0;
            for (int nKind = InfoLength; nKind <= InfoState; ++nKind)
                mailbox.GetInfo(n, nKind, &dwValue);
            IndexRecord record;
            mailbox.GetIndexRecord(n, &record);
            const std::string strHeader = mailbox.GetHeader(n);
            if (mailbox.AddMessage(strHeader, mailbox.GetBody(n), arrAttachments, dwValue) < 0)
                break;
        }
        mailbox.Flush();
    }
    return 0;
}
