#include "MailboxFiles.h"

#include "store/MailboxFormat.h"
#include "store/RecordCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace MailboxFiles;
namespace fmt = MailboxFormat;

namespace {

// The bytes of a text, from the record's deleted flag on.
class CTextSource final : public CRecordCodec::CByteSource {
public:
    explicit CTextSource(std::string strBytes) : m_strBytes(std::move(strBytes)) {}

    size_t Read(char* pOut, size_t n) override
    {
        const size_t nTake = m_nPos >= m_strBytes.size() ? 0 : std::min(n, m_strBytes.size() - m_nPos);
        std::memcpy(pOut, m_strBytes.data() + m_nPos, nTake);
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
    fields.dwDataLength = 0x01020304;
    fields.strDate = "15 Dec 2026 02:26:21";
    fields.dwState = 3;
    fields.dwFlags = fmt::IndexRecord::FlagHasAttachment;
    fields.dwExtra = 7;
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

    const std::string strFields = strOut.substr(4 + fmt::MarkerSize);
    const RecordPlace place = CRecordCodec::DecodePlace(strFields.data());
    EXPECT_EQ(place.dwDataOffset, 25u);
    EXPECT_EQ(place.dwDataLength, 0x01020304u);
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
    written.strSubject = std::string("sub\0ject", 8);
    const std::string strFields = RecordBytes(written).substr(fmt::MarkerSize);
    EXPECT_TRUE(CRecordCodec::DecodePlace(strFields.data()).bDeleted);
    CTextSource source(strFields);
    const IndexRecord record = CRecordCodec::DecodeFrom(source);
    EXPECT_EQ(record.strFrom, std::string(fmt::MaxFieldRead, 'f'));
    // The subject is read behind the whole long From, up to its zero byte.
    EXPECT_EQ(record.strSubject, "sub");

    // A record cut short inside its length field: the fields behind read as
    // zero and empty.
    CTextSource cut(strFields.substr(0, fmt::IndexRecord::StateOffset - fmt::IndexRecord::DeletedFlagOffset + 2));
    const IndexRecord partial = CRecordCodec::DecodeFrom(cut);
    EXPECT_EQ(partial.dwState, 0u);
    EXPECT_EQ(partial.dwStatus, 0u);
    EXPECT_TRUE(partial.strSignature.empty());
    EXPECT_TRUE(partial.strFrom.empty());
}

TEST(RecordCodec, HeaderAndCounts)
{
    EXPECT_EQ(CRecordCodec::NewIndexHeader(), IndexHeader());
    EXPECT_EQ(CRecordCodec::EncodeCounts(1, 0x100, 0xFFFFFFFF), U32(1) + U32(0x100) + U32(0xFFFFFFFF));
}

} // namespace
