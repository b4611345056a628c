/*
 * Feeds a CMailboxIndex by hand, without files, and compares message numbers, record positions,
 * header counts and the coverage check. LoadThree gives both tests the same start: blocks that
 * fill data bytes 25 to 59 without a gap, so the expected coverage texts follow from adding
 * offsets and lengths.
 */
#include "store/MailboxIndex.h"
#include "store/MailboxFormat.h"
#include "store/RecordCodec.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fmt = MailboxFormat;

namespace {

RecordPlace Place(uint32_t dwOffset, uint32_t dwLength, uint32_t dwStatus, bool bDeleted = false)
{
    RecordPlace place;
    place.dwDataOffset = dwOffset;
    place.dwDataLength = dwLength;
    place.dwStatus = dwStatus;
    place.bDeleted = bDeleted;
    return place;
}

// Two live records around a deleted one, as an opening scan finds them.
void LoadThree(CMailboxIndex& index)
{
    index.AddLoaded(77, Place(25, 10, fmt::IndexRecord::StatusWritten));
    index.AddLoaded(200, Place(35, 20, 0, true));
    index.AddLoaded(320, Place(55, 5, fmt::IndexRecord::StatusBit1));
    index.MarkWritten();
}

TEST(MailboxIndex, LiveRecordsAreTheMessagesAndOnlyLoadedOnesAreCounted)
{
    CMailboxIndex index;
    LoadThree(index);
    ASSERT_EQ(index.GetMessageCount(), 2u);
    ASSERT_NE(index.PlaceOf(1), nullptr);
    EXPECT_EQ(index.PlaceOf(1)->dwDataOffset, 55u);
    EXPECT_EQ(index.RecordPosOf(1), 320u + fmt::MarkerSize);
    EXPECT_EQ(index.PlaceOf(2), nullptr);
    EXPECT_EQ(index.PlaceOf(-1), nullptr);
    // Both live statuses have bit 0 clear; only the second has bit 1 set.
    EXPECT_EQ(index.EncodeCounts(), CRecordCodec::EncodeCounts(2, 2, 1));

    index.AddAppended(900, Place(60, 7, fmt::IndexRecord::StatusWritten));
    ASSERT_EQ(index.GetMessageCount(), 3u);
    EXPECT_EQ(index.RecordPosOf(2), 900u + fmt::MarkerSize);
    // The appended record raises the message count from 2 to 3, while the two status counters stay
    // at the 2 and 1 that the loaded records gave.
    EXPECT_EQ(index.EncodeCounts(), CRecordCodec::EncodeCounts(3, 2, 1));
    // The deleted record's block still belongs to it.
    EXPECT_EQ(index.FindCoverageProblem(67), "");
}

TEST(MailboxIndex, DroppingKeepsWhatReachedTheDisk)
{
    CMailboxIndex index;
    LoadThree(index);
    index.AddAppended(900, Place(60, 7, fmt::IndexRecord::StatusWritten));
    const CMailboxIndex::Mark mark = index.GetMark();
    index.AddAppended(1100, Place(67, 3, fmt::IndexRecord::StatusWritten));

    index.DropTo(mark);
    EXPECT_EQ(index.GetMessageCount(), 3u);
    EXPECT_EQ(index.PlaceOf(3), nullptr);
    // Going back to the mark forgets the block at 67..69 but keeps the one at 60..66, so in a file
    // of 70 bytes those three are left over.
    EXPECT_EQ(index.FindCoverageProblem(70), "bytes 67..69 of the data file belong to no record");

    // LoadThree ended with MarkWritten, so its records survive here and the append at 60 goes.
    index.DropUnwritten();
    EXPECT_EQ(index.GetMessageCount(), 2u);
    EXPECT_EQ(index.PlaceOf(2), nullptr);
    EXPECT_EQ(index.FindCoverageProblem(60), "");

    index.Clear();
    EXPECT_EQ(index.GetMessageCount(), 0u);
    EXPECT_EQ(index.EncodeCounts(), CRecordCodec::EncodeCounts(0, 0, 0));
    EXPECT_EQ(index.FindCoverageProblem(60), "bytes 25..59 of the data file belong to no record");
}

} // namespace
