#include "platform/BackgroundFlush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

constexpr uint64_t Step = 1000;

// Flushers that record which files were flushed and let a test wait for the
// first flush of each.
class CRecordedFlushes {
public:
    explicit CRecordedFlushes(std::vector<CStatus> arrOutcomes) : m_arrOutcomes(std::move(arrOutcomes))
    {
        m_arrFlushed = std::vector<std::atomic<int>>(m_arrOutcomes.size());
        m_arrFirst.resize(m_arrOutcomes.size());
    }

    std::vector<CBackgroundFlush::Flusher> Flushers()
    {
        std::vector<CBackgroundFlush::Flusher> arrFlushers;
        for (size_t n = 0; n < m_arrOutcomes.size(); ++n) {
            arrFlushers.push_back([this, n] {
                if (m_arrFlushed[n]++ == 0)
                    m_arrFirst[n].set_value();
                return m_arrOutcomes[n];
            });
        }
        return arrFlushers;
    }

    bool WaitForFirst(size_t n)
    {
        return m_arrFirst[n].get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
    int Flushed(size_t n) const { return m_arrFlushed[n]; }

private:
    std::vector<CStatus> m_arrOutcomes;
    std::vector<std::atomic<int>> m_arrFlushed;
    std::vector<std::promise<void>> m_arrFirst;
};

TEST(BackgroundFlushTest, EveryFileIsFlushedOnceAStepIsWritten)
{
    CRecordedFlushes flushes({CStatus::Ok(), CStatus::Ok()});
    CBackgroundFlush flush(flushes.Flushers(), Step);
    // Short of a step, in pieces: nothing is asked yet.
    flush.Written(Step / 2);
    flush.Written(Step / 2 - 1);
    flush.Written(1);
    ASSERT_TRUE(flushes.WaitForFirst(0));
    ASSERT_TRUE(flushes.WaitForFirst(1));
    EXPECT_TRUE(flush.Finish().IsOk());
}

TEST(BackgroundFlushTest, LessThanAStepWrittenIsLeftToTheWriter)
{
    CRecordedFlushes flushes({CStatus::Ok()});
    CBackgroundFlush flush(flushes.Flushers(), Step);
    flush.Written(Step - 1);
    EXPECT_TRUE(flush.Finish().IsOk());
    EXPECT_EQ(flushes.Flushed(0), 0);
}

// The system tells a failed flush only once: the writer's own flush of the
// same file afterwards may succeed, so Finish must keep telling it.
TEST(BackgroundFlushTest, AFailedFlushIsToldByFinishAtItsFile)
{
    const CStatus failure = CStatus::FromErrno(EIO, "/m/In.qbx");
    CRecordedFlushes flushes({failure, CStatus::Ok()});
    CBackgroundFlush flush(flushes.Flushers(), Step);
    flush.Written(Step);
    ASSERT_TRUE(flushes.WaitForFirst(0));
    // Further steps after the failure are taken without harm.
    flush.Written(3 * Step);
    const CStatus told = flush.Finish();
    EXPECT_EQ(told.GetCause(), FileErrorCause::Generic);
    EXPECT_EQ(told.GetPath(), "/m/In.qbx");
    EXPECT_EQ(told.Text(), failure.Text());
    EXPECT_EQ(flush.Finish().Text(), failure.Text());
    // The files behind the failed one were not flushed in that round.
    EXPECT_EQ(flushes.Flushed(1), 0);
}

} // namespace
