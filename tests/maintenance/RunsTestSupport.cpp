/*
 * Builds mailboxes on disk for the maintenance tests, reads them back in a comparable form and
 * wires up runs over them. Expected and actual messages pass through the same header filter, so
 * they can be compared directly. A test adds mailboxes to a CInstallation, calls Discover to fill
 * the tree and the item table, and only then looks up items or makes runs, since both draw on that
 * table. The runs use services that point into the installation, which therefore has to outlive
 * them.
 */
#include "RunsTestSupport.h"
#include "TestServices.h"

#include "maintenance/AppContext.h"

#include <filesystem>

namespace RunsTest {

// Walks the header line by line, keeping line ends, and drops lines that start with the identifier
// tag. "Subject: a\r\nZVL-UIDL: 5\r\n" becomes "Subject: a". A last line without a line end is
// handled too, as nNext then becomes the header's size and ends the loop.
std::string WithoutIdentifierLines(const std::string& strHeader)
{
    std::string strResult;
    size_t nStart = 0;
    while (nStart < strHeader.size()) {
        size_t nEnd = strHeader.find("\r\n", nStart);
        size_t nNext = nEnd == std::string::npos ? strHeader.size() : nEnd + 2;
        std::string strLine = strHeader.substr(nStart, nNext - nStart);
        if (strLine.rfind("ZVL-UIDL:", 0) != 0)
            strResult += strLine;
        nStart = nNext;
    }
    // Dropping a final identifier line leaves the line end before it, so trailing line ends are
    // trimmed to make both forms compare equal.
    while (!strResult.empty() && (strResult.back() == '\r' || strResult.back() == '\n'))
        strResult.pop_back();
    return strResult;
}

// The result depends only on the arguments, so a test can build its expected messages again.
// Numbers start at 1. The minute uses i % 10 to stay one digit, so message 10 is stamped 10:00.
// Even-numbered messages get two attachments, the second with bytes that are not text.
std::vector<TestMessage> MakeMessages(int nCount, const std::string& strTag)
{
    std::vector<TestMessage> arrMessages;
    for (int i = 1; i <= nCount; ++i) {
        TestMessage message;
        const std::string strNumber = std::to_string(i);
        message.strHeader = "From: sender" + strNumber + "@example.org\r\nSubject: " + strTag + " message " +
                            strNumber + "\r\nDate: Mon, 3 Mar 2003 10:0" + std::to_string(i % 10) + ":00 +0100";
        message.strBody = strTag + " body " + strNumber + "\r\nsecond line\r\n";
        if (i % 2 == 0)
            message.arrAttachments = {"attachment " + strNumber, std::string("bin\x01\xB1\xB1", 6)};
        arrMessages.push_back(message);
    }
    return arrMessages;
}

MessageContent ContentOf(const TestMessage& message)
{
    return {WithoutIdentifierLines(message.strHeader), message.strBody, message.arrAttachments};
}

std::vector<MessageContent> Contents(const std::vector<TestMessage>& arrMessages)
{
    std::vector<MessageContent> arrContents;
    for (const TestMessage& message : arrMessages)
        arrContents.push_back(ContentOf(message));
    return arrContents;
}

// Opens with Inspect access, unlike AddMailbox and Settle, and returns messages in index order,
// ready to compare with Contents.
std::vector<MessageContent> ReadMessages(const std::string& strBase)
{
    std::vector<MessageContent> arrContents;
    CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
    for (int n = 0; n < mailbox.GetMessageCount(); ++n) {
        MessageContent content;
        content.strHeader = WithoutIdentifierLines(mailbox.GetHeader(n));
        content.strBody = mailbox.GetBody(n);
        mailbox.GetAttachments(content.arrAttachments, n);
        arrContents.push_back(content);
    }
    return arrContents;
}

// A file that does not exist gets no entry, while an empty one gets an empty string. Comparing two
// of these maps therefore also shows a file that appeared or vanished.
std::map<std::string, std::string> FileSetBytes(const std::string& strBase)
{
    std::map<std::string, std::string> mapBytes;
    for (std::string_view strExtension : MailboxFormat::FileSetExtensions) {
        std::string strPath = strBase + std::string(strExtension);
        if (std::filesystem::exists(strPath))
            mapBytes[std::string(strExtension)] = ReadWholeFile(strPath);
    }
    return mapBytes;
}

CInstallation::CInstallation(bool bTempFolder, bool bUserFolders) : m_strWorkDir(m_dir.Path("wd/"))
{
    m_dir.MakeDir("wd");
    if (bTempFolder)
        m_dir.MakeDir("wd/Temp");
    if (bUserFolders)
        m_dir.MakeDir("wd/UserFolders");
}

// Parent directories are created first, so a name such as Mail/Sent works. The mailbox is flushed
// and closed before Settle opens the same files again. The checks are non-fatal, so the base path
// is returned even after a failure.
std::string CInstallation::AddMailbox(const std::string& strRelative, const std::vector<TestMessage>& arrMessages)
{
    const std::string strBase = Base(strRelative);
    std::filesystem::create_directories(std::filesystem::path(strBase).parent_path());
    CMailbox mailbox(strBase, TestServices());
    EXPECT_TRUE(mailbox.IsOpen()) << strBase;
    for (const TestMessage& message : arrMessages)
        EXPECT_GE(mailbox.AddMessage(message.strHeader, message.strBody, message.arrAttachments, 0), 0);
    EXPECT_TRUE(mailbox.Flush());
    mailbox.Close();
    Settle(strRelative);
    return strBase;
}

// Opens the mailbox and lets it go at once, so that anything opening or closing does to the files
// has happened before a test records their bytes.
void CInstallation::Settle(const std::string& strRelative)
{
    CMailbox mailbox(Base(strRelative), TestServices());
    EXPECT_TRUE(mailbox.IsOpen()) << strRelative;
}

// nRecord counts from 0: for 1 the loop runs twice and nAt ends on the second marker. Too high a
// number fails the ASSERT, which returns before the index is written.
void CInstallation::MarkDeleted(const std::string& strRelative, int nRecord)
{
    const std::string strPath = Base(strRelative) + std::string(MailboxFormat::IndexExtension);
    std::string strIndex = ReadWholeFile(strPath);
    size_t nAt = std::string::npos;
    size_t nFrom = 0;
    for (int i = 0; i <= nRecord; ++i) {
        nAt = strIndex.find(MailboxFormat::RecordMarker, nFrom);
        ASSERT_NE(nAt, std::string::npos) << "no record " << nRecord;
        nFrom = nAt + MailboxFormat::MarkerSize;
    }
    // One byte is overwritten in place, so the index keeps its length and the other records their
    // offsets.
    strIndex[nAt + MailboxFormat::IndexRecord::DeletedFlagOffset] =
        static_cast<char>(MailboxFormat::IndexRecord::DeletedFlagDeleted);
    WriteWholeFile(strPath, strIndex);
    Settle(strRelative);
}

// Has to run before Item and MakeRuns, which read m_tables, and again after mailboxes are added
// that they should know about.
void CInstallation::Discover(int nOption, CEnv* pEnv)
{
    m_discovery = CMailboxDiscovery(pEnv);
    m_tables = m_discovery.FillMailboxTree(m_tree, m_strWorkDir, nOption);
}

// Searches the table by path, the reverse of its key. A miss records a test failure but does not
// stop the test, so the caller goes on with NoTreeItem.
TreeItemId CInstallation::Item(const std::string& strRelative) const
{
    for (const auto& [item, strBase] : m_tables.mapItemPath) {
        if (strBase == Base(strRelative))
            return item;
    }
    ADD_FAILURE() << "no mailbox item for " << strRelative;
    return NoTreeItem;
}

// A null pHost selects the installation's own m_noHost.
Services CInstallation::RunServices(CEnv* pEnv, CHostProcesses* pHost)
{
    Services services = TestServices(pEnv, &m_reporter);
    services.pHost = pHost ? pHost : &m_noHost;
    return services;
}

// m_runs is built from *m_pScope, so m_pScope must be declared before it in the class: members are
// initialised in declaration order, not in the order written here.
CPageRuns::CPageRuns(std::unique_ptr<CRunScope> pScope, CRunContext& context,
                     const std::map<TreeItemId, std::string>& mapItemPath, std::string strUserFoldersDir,
                     const Services& services)
    : m_pScope(std::move(pScope)),
      m_context(context),
      m_mapItemPath(mapItemPath),
      m_runs(*m_pScope, std::move(strUserFoldersDir), services)
{
}

void CPageRuns::Run(int nOption)
{
    CProcessSteps(m_context, nullptr).RunOperation(m_runs, m_mapItemPath, nOption);
}

// The working directory is set before the user folders directory is asked for. The scope and the
// runs are given the same services, so they share one environment and host.
std::unique_ptr<CPageRuns> CInstallation::MakeRuns(CRunContext& context, CEnv* pEnv, CHostProcesses* pHost)
{
    CAppContext app;
    app.m_strWorkingDir = m_strWorkDir;
    const Services services = RunServices(pEnv, pHost);
    return std::make_unique<CPageRuns>(std::make_unique<CRunScope>(m_strWorkDir, services), context,
                                       m_tables.mapItemPath, app.GetUserFoldersDirectory(), services);
}

} // namespace RunsTest
