/*
 * Checks that CRecordCodec writes index records in the expected layout, reads them back, and finds
 * them by scanning an index file for markers. Expected bytes come from the MailboxFiles builders,
 * so the codec is not measured against itself. CTextSource feeds DecodeFrom from a string,
 * starting behind the marker. The scan test writes a real file with whole, deleted and cut records
 * and reads it with several read sizes, which must not change the answer.
 */
#include "MailboxFiles.h"
#include "TempDir.h"

#include "platform/Env.h"
#include "store/MailboxFormat.h"
#include "store/RecordCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace MailboxFiles;
namespace fmt = MailboxFormat;

namespace {

// The bytes of a text, from the record's deleted flag on.
class CTextSource final : public CRecordCodec::CByteSource {
public:
    explicit CTextSource(std::string strBytes) : m_strBytes(std::move(strBytes)) {}

    size_t Read(char* pOut, size_t n) override
    {
        // The test for the end comes first because the position may lie beyond it, where the
        // unsigned subtraction would wrap round. Missing bytes are not filled in; the caller
        // learns of them only from the returned count.
        const size_t nTake = m_nPos >= m_strBytes.size() ? 0 : std::min(n, m_strBytes.size() - m_nPos);
        std::memcpy(pOut, m_strBytes.data() + m_nPos, nTake);
        // The position moves by what was asked, not by what was there. With 10 bytes and position
        // 8, a read of 4 takes 2 and leaves the position at 12, so later reads get nothing.
        m_nPos += n;
        return nTake;
    }
    void Skip(uint64_t n) override { m_nPos += n; }

private:
    std::string m_strBytes;
    size_t m_nPos = 0;
};

TEST(RecordCodec, AWrittenRecordHasTheLayoutAndReadsBack)
{
    NewRecordFields fields;
    fields.dwDataOffset = 25;
    // Four different bytes, so that a swapped byte order cannot go unnoticed.
    fields.dwDataLength = 0x01020304;
    fields.strDate = "15 Dec 2026 02:26:21";
    fields.dwState = 3;
    fields.dwFlags = fmt::IndexRecord::FlagHasAttachment;
    fields.dwExtra = 7;
    // The line break and the tab behind it turn into one space in the written record.
    fields.strRawFrom = "Ann\r\n\t<ann@example.org>";
    fields.strRawSubject = "Hi";
    std::string strOut = "kept";
    CRecordCodec::EncodeTo(fields, &strOut);

    Record expected;
    expected.dwOffset = 25;
    expected.dwLength = 0x01020304;
    expected.strDate = "15 Dec 2026 02:26:21";
    expected.dwState = 3;
    expected.dwFlags = fmt::IndexRecord::FlagHasAttachment;
    expected.dwExtra = 7;
    // Continuation lines are joined on the way in.
    expected.strFrom = "Ann <ann@example.org>";
    expected.strSubject = "Hi";
    EXPECT_EQ(strOut, "kept" + RecordBytes(expected));

    // Skips the four bytes of "kept" and the marker, as both decoders start at the deleted flag.
    const std::string strFields = strOut.substr(4 + fmt::MarkerSize);
    const RecordPlace place = CRecordCodec::DecodePlace(strFields.data());
    EXPECT_EQ(place.dwDataOffset, 25u);
    EXPECT_EQ(place.dwDataLength, 0x01020304u);
    // The status is not among the fields set above; the encoder puts it in.
    EXPECT_EQ(place.dwStatus, fmt::IndexRecord::StatusWritten);
    EXPECT_FALSE(place.bDeleted);

    CTextSource source(strFields);
    const IndexRecord record = CRecordCodec::DecodeFrom(source);
    EXPECT_EQ(record.dwDataOffset, 25u);
    EXPECT_EQ(record.strDate, "15 Dec 2026 02:26:21");
    EXPECT_EQ(record.dwState, 3u);
    EXPECT_EQ(record.dwExtra, 7u);
    EXPECT_EQ(record.strSignature, std::string(fmt::Signature));
    EXPECT_EQ(record.strFrom, "Ann <ann@example.org>");
    EXPECT_EQ(record.strSubject, "Hi");
}

TEST(RecordCodec, ReadingSkipsTheSkippedBytesCutsLongTextsAndZeroesWhatIsMissing)
{
    Record written;
    written.nDeleted = fmt::IndexRecord::DeletedFlagDeleted;
    written.strSkipped = "skip me";
    written.strFrom = std::string(3000, 'f');
    // The length is given because the text holds a zero byte; without it the constructor would
    // stop at "sub" and the case would test nothing.
    written.strSubject = std::string("sub\0ject", 8);
    const std::string strFields = RecordBytes(written).substr(fmt::MarkerSize);
    EXPECT_TRUE(CRecordCodec::DecodePlace(strFields.data()).bDeleted);
    CTextSource source(strFields);
    const IndexRecord record = CRecordCodec::DecodeFrom(source);
    // Of the 3000 characters only MaxFieldRead are kept.
    EXPECT_EQ(record.strFrom, std::string(fmt::MaxFieldRead, 'f'));
    // The subject is read behind the whole long From, up to its zero byte.
    EXPECT_EQ(record.strSubject, "sub");

    // A record cut short inside its length field: the fields behind read as
    // zero and empty.
    CTextSource cut(strFields.substr(0, fmt::IndexRecord::StateOffset - fmt::IndexRecord::DeletedFlagOffset + 2));
    // The source still answers every read, with fewer bytes or none, so the decoder itself has to
    // supply the zeros and empty texts.
    const IndexRecord partial = CRecordCodec::DecodeFrom(cut);
    EXPECT_EQ(partial.dwState, 0u);
    EXPECT_EQ(partial.dwStatus, 0u);
    EXPECT_TRUE(partial.strSignature.empty());
    EXPECT_TRUE(partial.strFrom.empty());
}

TEST(RecordCodec, HeaderAndCounts)
{
    EXPECT_EQ(CRecordCodec::NewIndexHeader(), IndexHeader());
    // The value 0x100 has its one set byte in second place, which fixes the byte order, and
    // 0xFFFFFFFF is the largest value a count can hold.
    EXPECT_EQ(CRecordCodec::EncodeCounts(1, 0x100, 0xFFFFFFFF), U32(1) + U32(0x100) + U32(0xFFFFFFFF));
}

// One call of the scan's callback: the marker's offset in the file and the place decoded behind
// it.
struct ScannedPlace {
    uint64_t nMarker = 0;
    RecordPlace place;
};

// Gathers what the scan reports, in the order it is reported. The outcome goes through a pointer
// because the list is the return value.
std::vector<ScannedPlace> ScanPlaces(CFile& file, uint64_t nSize, size_t nReadSize, CMarkerScanner::Outcome* pOutcome)
{
    std::vector<ScannedPlace> arrPlaces;
    *pOutcome = CRecordCodec::ScanPlaces(
        file, nSize,
        [&](uint64_t nMarker, const RecordPlace& place) {
            arrPlaces.push_back({nMarker, place});
        },
        nReadSize);
    return arrPlaces;
}

TEST(RecordCodec, ThePlaceScanFindsEveryRecordEvenWhereTheNextOneCutsItShort)
{
    // The long From makes this record larger than the small read sizes used below, so the scan has
    // to cross many reads before it meets the next marker.
    Record live;
    live.dwOffset = 25;
    live.dwLength = 300;
    live.strFrom = std::string(3000, 'f');
    Record deleted;
    deleted.nDeleted = 1;
    deleted.dwOffset = 325;
    deleted.dwLength = 40;
    deleted.dwStatus = 3;
    Record next;
    next.dwOffset = 365;
    next.dwLength = 7;
    const std::string strNext = RecordBytes(next);
    // A record whose fields stop after its data length: its status is read
    // from the next record's marker and first bytes, as a reader of the
    // index reads it.
    const std::string strCut = RecordBytes(next).substr(0, fmt::MarkerSize + 9);
    // The bytes a plain reader would find behind the cut record's marker: nine of its own (a flag
    // byte, then offset and length of four bytes each), then the next record. Decoding them gives
    // the status the scan has to report.
    const std::string strCutFields = strCut.substr(fmt::MarkerSize) + strNext;
    // The last record ends inside its data offset: the rest reads as zero.
    const std::string strLast = std::string(fmt::RecordMarker) + std::string("\x00\x00\x10", 3);
    const std::string strIndex = IndexHeader(9) + RecordBytes(live) + RecordBytes(deleted) + strCut + strNext + strLast;
    // Each marker offset is the one before it plus that record's size, the first lying right
    // behind the index header.
    const uint64_t nDeletedAt = fmt::IndexHeader::Size + RecordBytes(live).size();
    const uint64_t nCutAt = nDeletedAt + RecordBytes(deleted).size();
    const uint64_t nNextAt = nCutAt + strCut.size();
    const uint64_t nLastAt = nNextAt + strNext.size();

    CTempDir dir;
    dir.WriteFile("index", strIndex);
    std::unique_ptr<CFile> pFile = CEnv::Default()->OpenFile(dir.Path("index"), FileOpenMode::Read, nullptr);
    ASSERT_TRUE(pFile);
    // With a read size of 1 every marker and every field is split between reads; 9 and 100 split
    // them at other points.
    for (size_t nReadSize : {size_t{1}, size_t{9}, size_t{100}, CMarkerScanner::DefaultReadSize}) {
        SCOPED_TRACE("read size " + std::to_string(nReadSize));
        // Starts as a failure, so that a scan which never sets it cannot pass.
        CMarkerScanner::Outcome outcome = CMarkerScanner::Outcome::ReadFailed;
        const std::vector<ScannedPlace> arrPlaces = ScanPlaces(*pFile, strIndex.size(), nReadSize, &outcome);
        EXPECT_EQ(outcome, CMarkerScanner::Outcome::Finished);
        // Asserted, not just expected, because the entries are indexed below.
        ASSERT_EQ(arrPlaces.size(), 5u);
        EXPECT_EQ(arrPlaces[0].nMarker, fmt::IndexHeader::Size);
        EXPECT_FALSE(arrPlaces[0].place.bDeleted);
        EXPECT_EQ(arrPlaces[0].place.dwDataOffset, 25u);
        EXPECT_EQ(arrPlaces[0].place.dwDataLength, 300u);
        EXPECT_EQ(arrPlaces[0].place.dwStatus, fmt::IndexRecord::StatusWritten);
        EXPECT_EQ(arrPlaces[1].nMarker, nDeletedAt);
        EXPECT_TRUE(arrPlaces[1].place.bDeleted);
        EXPECT_EQ(arrPlaces[1].place.dwStatus, 3u);
        EXPECT_EQ(arrPlaces[2].nMarker, nCutAt);
        EXPECT_EQ(arrPlaces[2].place.dwDataOffset, 365u);
        EXPECT_EQ(arrPlaces[2].place.dwStatus, CRecordCodec::DecodePlace(strCutFields.data()).dwStatus);
        EXPECT_EQ(arrPlaces[3].nMarker, nNextAt);
        EXPECT_EQ(arrPlaces[3].place.dwDataLength, 7u);
        EXPECT_EQ(arrPlaces[4].nMarker, nLastAt);
        // The record holds a zero flag byte and the offset bytes 00 10. With the low byte first
        // and the two missing ones as zero, that is 0x1000.
        EXPECT_EQ(arrPlaces[4].place.dwDataOffset, 0x1000u);
        EXPECT_EQ(arrPlaces[4].place.dwDataLength, 0u);
        EXPECT_FALSE(arrPlaces[4].place.bDeleted);
    }

    // Only the given size is scanned.
    CMarkerScanner::Outcome outcome = CMarkerScanner::Outcome::ReadFailed;
    // The size ends just where the deleted record's marker begins, so only the live record is seen
    // although the file goes on.
    EXPECT_EQ(ScanPlaces(*pFile, nDeletedAt, 64, &outcome).size(), 1u);
    EXPECT_EQ(outcome, CMarkerScanner::Outcome::Finished);
}

} // namespace
