// Repair of pieces as large as a data file without any record marker, and
// of one whose piece the memory cannot hold. This program replaces the
// global allocator with one that refuses requests from a size a test sets,
// so that running out of memory happens where a real shortage would.
#include "RunsTestSupport.h"
#include "TestServices.h"

#include "maintenance/MailboxRewriter.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>

namespace {

std::atomic<size_t> g_nRefuseFrom{std::numeric_limits<size_t>::max()};

void* Allocate(size_t nSize)
{
    if (nSize >= g_nRefuseFrom.load())
        throw std::bad_alloc();
    if (void* p = std::malloc(nSize == 0 ? 1 : nSize))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t nSize)
{
    return Allocate(nSize);
}
void* operator new[](size_t nSize)
{
    return Allocate(nSize);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

using namespace RunsTest;

namespace {

// Refuses allocations of nSize bytes or more while it lives.
class CAllocationLimit {
public:
    explicit CAllocationLimit(size_t nSize) { g_nRefuseFrom = nSize; }
    ~CAllocationLimit() { g_nRefuseFrom = std::numeric_limits<size_t>::max(); }
};

class RewriterMemoryTest : public CRunTest {
protected:
    static std::string ReadWhole(const std::string& strPath)
    {
        std::string strBytes;
        EXPECT_TRUE(CEnv::Default()->ReadWholeFile(strPath, &strBytes)) << strPath;
        return strBytes;
    }

    // A data file of the signature and nSize bytes of text without any
    // record marker, and an index of only its header.
    std::string WriteUnmarkedMailbox(size_t nSize)
    {
        std::string strText;
        strText.reserve(nSize);
        for (size_t i = 0; strText.size() < nSize; ++i)
            strText += "line " + std::to_string(i) + " of a message whose markers were lost\r\n";
        strText.resize(nSize);
        m_inst.m_dir.WriteFile("wd/Inbox.qbx", std::string(MailboxFormat::Signature) + strText);
        m_inst.m_dir.WriteFile("wd/Inbox.qoc",
                               std::string(MailboxFormat::Signature) +
                                   std::string(MailboxFormat::IndexHeader::Size - MailboxFormat::SignatureSize, '\0'));
        return strText;
    }
};

TEST_F(RewriterMemoryTest, ADataFileWithoutMarkersBecomesOneMessageHoldingAllOfIt)
{
    const std::string strText = WriteUnmarkedMailbox(3 << 20);
    const std::string strPiece = std::string(MailboxFormat::Signature) + strText;
    CPageRunObserver observer(m_context, MaintenanceOperation::Repair, {});
    CMailboxRewriter rewriter(observer, m_inst.RunServices());
    std::string strReason;
    ASSERT_EQ(rewriter.RebuildFromData(m_inst.Base("Inbox"), m_inst.TempBase(), PairModes{0600, 0600}, &strReason),
              MailboxWorkResult::Completed)
        << strReason;

    CMailbox rebuilt(m_inst.TempBase(), TestServices());
    ASSERT_EQ(rebuilt.GetMessageCount(), 1);
    EXPECT_TRUE(rebuilt.CheckDataCoverage(nullptr));
    // Without body tags the body is the whole piece, and so is the header
    // (trimmed, then stamped).
    EXPECT_TRUE(rebuilt.GetBody(0) == strPiece);
    const std::string strHeader = rebuilt.GetHeader(0);
    const std::string strTrimmed = strPiece.substr(0, strPiece.find_last_not_of("\r\n") + 1);
    EXPECT_TRUE(strHeader.compare(0, strTrimmed.size(), strTrimmed) == 0);
    EXPECT_EQ(strHeader.compare(strTrimmed.size(), 11, "\r\nZVL-UIDL:"), 0);
}

TEST_F(RewriterMemoryTest, AMailboxWhosePieceCannotBeHeldIsRefusedAndLeftAlone)
{
    WriteUnmarkedMailbox(6 << 20);
    m_inst.Settle("Inbox");
    const std::string strDataBefore = ReadWhole(m_inst.Base("Inbox.qbx"));
    const std::string strIndexBefore = ReadWhole(m_inst.Base("Inbox.qoc"));
    {
        CPageRunObserver observer(m_context, MaintenanceOperation::Repair, {});
        CMailboxRewriter rewriter(observer, m_inst.RunServices());
        std::string strReason;
        CAllocationLimit limit(2 << 20);
        EXPECT_EQ(rewriter.RebuildFromData(m_inst.Base("Inbox"), m_inst.TempBase(), PairModes{0600, 0600}, &strReason),
                  MailboxWorkResult::Failed);
        EXPECT_EQ(strReason, RepairOutOfMemoryReason);
    }
    std::filesystem::remove(m_inst.TempBase() + ".qbx");
    std::filesystem::remove(m_inst.TempBase() + ".qoc");

    // Through the run, the mailbox is named with the reason and stays as it was.
    m_inst.Discover(OptionRepair);
    Check("Inbox");
    auto pRuns = m_inst.MakeRuns(m_context, CEnv::Default(), &m_inst.m_noHost);
    {
        CAllocationLimit limit(2 << 20);
        pRuns->RepairMailboxes();
    }
    const RunReport& report = pRuns->GetLastReport();
    ASSERT_EQ(report.arrMailboxes.size(), 1u);
    EXPECT_EQ(report.arrMailboxes[0].strBase, m_inst.Base("Inbox"));
    EXPECT_EQ(report.arrMailboxes[0].outcome, MailboxOutcome::Failed);
    EXPECT_NE(report.arrMailboxes[0].strReason.find(RepairOutOfMemoryReason), std::string::npos)
        << report.arrMailboxes[0].strReason;
    EXPECT_TRUE(ReadWhole(m_inst.Base("Inbox.qbx")) == strDataBefore);
    EXPECT_EQ(ReadWhole(m_inst.Base("Inbox.qoc")), strIndexBefore);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

} // namespace
