#include "maintenance/MailboxFiguresQueue.h"
#include "maintenance/MailboxStatistics.h"
#include "store/MailboxFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MailboxFiles;

constexpr uint32_t BlockSize = 100;

struct Expected {
    int nLive = 0;
    int nDeleted = 0;
    uint64_t nDataSize = 0;
};

class MailboxFiguresQueueTest : public testing::Test {
protected:
    // Mailbox k has k % 7 live and k % 4 deleted messages and k bytes behind
    // its blocks, so that no two neighbours have the same figures.
    Expected MakeMailbox(int k)
    {
        Expected expected;
        expected.nLive = k % 7;
        expected.nDeleted = k % 4;
        uint32_t dwBlocksEnd = 0;
        const std::string strIndex = IndexOverBlocks(expected.nLive, expected.nDeleted, BlockSize, &dwBlocksEnd);
        expected.nDataSize = dwBlocksEnd + static_cast<uint64_t>(k);
        m_dir.WriteFile(Name(k) + ".qoc", strIndex);
        m_dir.WriteFile(Name(k) + ".qbx", std::string(expected.nDataSize, 'x'));
        return expected;
    }

    static std::string Name(int k) { return "Box" + std::to_string(k); }

    CTempDir m_dir;
    CMailboxStatistics m_statistics{CEnv::Default()};
};

} // namespace

// Whether the calling thread measures all mailboxes (a few) or helpers take
// part (a few hundred), each comes back in the place Add gave it, with its
// own figures; a mailbox that cannot be read is reported, not dropped.
TEST_F(MailboxFiguresQueueTest, EachMailboxsFiguresComeBackInThePlaceAddGaveIt)
{
    for (int nCount : {5, 700}) {
        SCOPED_TRACE(nCount);
        std::vector<Expected> arrExpected;
        for (int k = 0; k < nCount; ++k)
            arrExpected.push_back(MakeMailbox(k));
        CMailboxFiguresQueue queue(m_statistics);
        for (int k = 0; k < nCount; ++k)
            EXPECT_EQ(queue.Add(m_dir.Path(Name(k)), arrExpected[static_cast<size_t>(k)].nDataSize),
                      static_cast<size_t>(k));
        EXPECT_EQ(queue.Add(m_dir.Path("Missing"), 0), static_cast<size_t>(nCount));

        const std::vector<MailboxFigures> arrFigures = queue.Finish();

        ASSERT_EQ(arrFigures.size(), static_cast<size_t>(nCount) + 1);
        for (int k = 0; k < nCount; ++k) {
            const Expected& expected = arrExpected[static_cast<size_t>(k)];
            const MailboxFigures& figures = arrFigures[static_cast<size_t>(k)];
            ASSERT_TRUE(figures.bReadable) << k << ": " << figures.strProblem;
            EXPECT_EQ(figures.nLive, expected.nLive) << k;
            EXPECT_EQ(figures.nDeleted, expected.nDeleted) << k;
            EXPECT_EQ(figures.nDataSize, expected.nDataSize) << k;
            EXPECT_EQ(figures.nReclaimable, expected.nDataSize - 25 - uint64_t{BlockSize} * expected.nLive) << k;
        }
        EXPECT_FALSE(arrFigures.back().bReadable);
        EXPECT_NE(arrFigures.back().strProblem.find("Missing.qoc"), std::string::npos) << arrFigures.back().strProblem;
    }
}

// A queue given up on before Finish (the list failed part way) waits for its
// helpers instead of leaving them running on a destroyed queue.
TEST_F(MailboxFiguresQueueTest, AQueueDroppedBeforeFinishStopsItsHelpers)
{
    for (int k = 0; k < 400; ++k)
        MakeMailbox(k);
    {
        CMailboxFiguresQueue queue(m_statistics);
        for (int k = 0; k < 400; ++k)
            queue.Add(m_dir.Path(Name(k)), 0);
    }
    CMailboxFiguresQueue again(m_statistics);
    again.Add(m_dir.Path(Name(3)), 0);
    const std::vector<MailboxFigures> arrFigures = again.Finish();
    ASSERT_EQ(arrFigures.size(), 1u);
    EXPECT_EQ(arrFigures[0].nLive, 3);
}
