#include "store/RecordCodec.h"

#include "headers/TextRules.h"
#include "store/MailboxFormat.h"

#include <algorithm>
#include <cstring>

namespace fmt = MailboxFormat;
namespace rec = MailboxFormat::IndexRecord;

static_assert(CRecordCodec::PlaceFieldsSize == rec::StatusOffset + 4 - rec::DeletedFlagOffset);
static_assert(rec::VariablePartOffset == rec::SkipLengthOffset + 4);

namespace {

// A stored text ends at its first zero byte.
std::string UpToFirstZero(const char* p, size_t n)
{
    const void* pZero = std::memchr(p, '\0', n);
    return std::string(p, pZero ? static_cast<size_t>(static_cast<const char*>(pZero) - p) : n);
}

uint32_t ReadU32(CRecordCodec::CByteSource& source)
{
    char bytes[4];
    return source.Read(bytes, 4) == 4 ? fmt::DecodeU32(bytes) : 0;
}

// A fixed-width text of n bytes (at most the read limit).
std::string ReadFixed(CRecordCodec::CByteSource& source, size_t n)
{
    char bytes[fmt::MaxFieldRead];
    const size_t nGot = source.Read(bytes, std::min(n, fmt::MaxFieldRead));
    return UpToFirstZero(bytes, nGot);
}

// A length-prefixed text; a reader keeps at most the read limit, and moves
// past the rest: the next field begins behind the whole text, and reading it
// from inside this one would give a record another message's subject.
std::string ReadLengthPrefixed(CRecordCodec::CByteSource& source)
{
    char bytes[4];
    if (source.Read(bytes, 4) != 4)
        return std::string();
    const uint32_t nLength = fmt::DecodeU32(bytes);
    std::string strText = ReadFixed(source, std::min<size_t>(nLength, fmt::MaxFieldRead));
    if (nLength > fmt::MaxFieldRead)
        source.Skip(nLength - fmt::MaxFieldRead);
    return strText;
}

// A fixed-width field at pField: the text cut to the width; a shorter text
// is followed by zero bytes.
void PutFixedField(char* pField, std::string_view strText, size_t nWidth)
{
    const size_t nTake = std::min(strText.size(), nWidth);
    std::copy_n(strText.data(), nTake, pField);
    std::memset(pField + nTake, 0, nWidth - nTake);
}

// A length-prefixed field holding a header value whose continuation lines
// are joined on the way in: the length is known only once it is written.
void AppendJoinedLengthField(std::string& strOut, std::string_view strRawValue)
{
    const size_t nLengthAt = strOut.size();
    fmt::AppendU32(strOut, 0);
    TextRules::AppendJoinedTabContinuations(strOut, strRawValue);
    fmt::EncodeU32(strOut.data() + nLengthAt, static_cast<uint32_t>(strOut.size() - nLengthAt - 4));
}

// Takes each record's place from the bytes the scan hands on behind its
// marker. A record's fixed fields may hold the next marker's bytes (of a
// damaged index), so several records may be collecting at once; each takes
// the next PlaceFieldsSize bytes of the file, marker bytes included.
class CPlaceCollector final : public CMarkerScanner::CListener {
public:
    using Reporter = std::function<void(uint64_t, const RecordPlace&)>;

    explicit CPlaceCollector(const Reporter& fnRecord) : m_pfnRecord(&fnRecord) {}

    bool OnBytes(std::string_view strBytes) override
    {
        if (m_nCollecting > 0)
            Feed(strBytes);
        return true;
    }

    bool OnMarker(uint64_t nOffset) override
    {
        if (m_nCollecting > 0)
            Feed(fmt::RecordMarker);
        if (m_nCollecting == MaxCollecting)
            return false;
        Collecting& next = m_arrCollecting[m_nCollecting++];
        next.nMarker = nOffset;
        next.nHave = 0;
        return true;
    }

    // Tells the records still collecting when the file ends.
    void Finish()
    {
        for (size_t i = 0; i < m_nCollecting; ++i) {
            Collecting& record = m_arrCollecting[i];
            std::memset(record.fields + record.nHave, 0, CRecordCodec::PlaceFieldsSize - record.nHave);
            (*m_pfnRecord)(record.nMarker, CRecordCodec::DecodePlace(record.fields));
        }
        m_nCollecting = 0;
    }

private:
    // Markers are at least eight bytes apart.
    static constexpr size_t MaxCollecting = (CRecordCodec::PlaceFieldsSize + fmt::MarkerSize - 1) / fmt::MarkerSize + 1;

    struct Collecting {
        uint64_t nMarker = 0;
        size_t nHave = 0;
        char fields[CRecordCodec::PlaceFieldsSize];
    };

    void Feed(std::string_view strBytes)
    {
        for (size_t i = 0; i < m_nCollecting; ++i) {
            Collecting& record = m_arrCollecting[i];
            const size_t nTake = std::min(CRecordCodec::PlaceFieldsSize - record.nHave, strBytes.size());
            std::memcpy(record.fields + record.nHave, strBytes.data(), nTake);
            record.nHave += nTake;
        }
        // Records complete in the order of their markers.
        size_t nDone = 0;
        while (nDone < m_nCollecting && m_arrCollecting[nDone].nHave == CRecordCodec::PlaceFieldsSize) {
            (*m_pfnRecord)(m_arrCollecting[nDone].nMarker, CRecordCodec::DecodePlace(m_arrCollecting[nDone].fields));
            ++nDone;
        }
        if (nDone > 0) {
            std::move(m_arrCollecting + nDone, m_arrCollecting + m_nCollecting, m_arrCollecting);
            m_nCollecting -= nDone;
        }
    }

    const Reporter* m_pfnRecord;
    Collecting m_arrCollecting[MaxCollecting];
    size_t m_nCollecting = 0;
};

} // namespace

CMarkerScanner::Outcome CRecordCodec::ScanPlaces(CFile& file, uint64_t nFileSize,
                                                 const std::function<void(uint64_t, const RecordPlace&)>& fnRecord,
                                                 size_t nReadSize)
{
    CPlaceCollector collector(fnRecord);
    const CMarkerScanner::Outcome outcome = CMarkerScanner(file, nFileSize, nReadSize).Scan(collector);
    if (outcome == CMarkerScanner::Outcome::Finished)
        collector.Finish();
    return outcome;
}

void CRecordCodec::CountStatus(const RecordPlace& place, uint32_t* pdwCount1, uint32_t* pdwCount2)
{
    if ((place.dwStatus & fmt::IndexRecord::StatusBit0) == 0)
        ++*pdwCount1;
    if ((place.dwStatus & fmt::IndexRecord::StatusBit1) && !(place.dwStatus & fmt::IndexRecord::StatusBit2))
        ++*pdwCount2;
}

RecordPlace CRecordCodec::DecodePlace(const char* pFields)
{
    constexpr size_t base = rec::DeletedFlagOffset;
    RecordPlace place;
    place.bDeleted = static_cast<unsigned char>(pFields[0]) == rec::DeletedFlagDeleted;
    place.dwDataOffset = fmt::DecodeU32(pFields + rec::DataOffsetOffset - base);
    place.dwDataLength = fmt::DecodeU32(pFields + rec::DataLengthOffset - base);
    place.dwStatus = fmt::DecodeU32(pFields + rec::StatusOffset - base);
    return place;
}

IndexRecord CRecordCodec::DecodeFrom(CByteSource& source)
{
    IndexRecord record;
    source.Skip(1); // the deleted flag
    record.dwDataOffset = ReadU32(source);
    record.dwDataLength = ReadU32(source);
    record.strDate = ReadFixed(source, rec::DateSize);
    record.dwState = ReadU32(source);
    record.dwFlags = ReadU32(source);
    record.dwStatus = ReadU32(source);
    record.strSignature = ReadFixed(source, rec::SignatureSize);
    record.dwExtra = ReadU32(source);
    source.Skip(ReadU32(source));
    record.strFrom = ReadLengthPrefixed(source);
    record.strSubject = ReadLengthPrefixed(source);
    return record;
}

// The fixed fields are laid down in place behind one growth of the buffer:
// an append per field costs more than the record's bytes themselves when
// messages are small.
void CRecordCodec::EncodeTo(const NewRecordFields& fields, std::string* pstrOut)
{
    std::string& strOut = *pstrOut;
    const size_t nStart = strOut.size();
    strOut.resize(nStart + rec::VariablePartOffset);
    char* const pRecord = strOut.data() + nStart;
    std::memcpy(pRecord + rec::MarkerOffset, fmt::RecordMarker.data(), fmt::MarkerSize);
    pRecord[rec::DeletedFlagOffset] = static_cast<char>(rec::DeletedFlagLive);
    fmt::EncodeU32(pRecord + rec::DataOffsetOffset, fields.dwDataOffset);
    fmt::EncodeU32(pRecord + rec::DataLengthOffset, fields.dwDataLength);
    PutFixedField(pRecord + rec::DateOffset, fields.strDate, rec::DateSize);
    fmt::EncodeU32(pRecord + rec::StateOffset, fields.dwState);
    fmt::EncodeU32(pRecord + rec::FlagsOffset, fields.dwFlags);
    fmt::EncodeU32(pRecord + rec::StatusOffset, rec::StatusWritten);
    PutFixedField(pRecord + rec::SignatureOffset, fmt::Signature, rec::SignatureSize);
    fmt::EncodeU32(pRecord + rec::ExtraOffset, fields.dwExtra);
    fmt::EncodeU32(pRecord + rec::SkipLengthOffset, 0); // no skipped bytes
    AppendJoinedLengthField(strOut, fields.strRawFrom);
    AppendJoinedLengthField(strOut, fields.strRawSubject);
}

std::string CRecordCodec::NewIndexHeader()
{
    std::string strHeader(fmt::Signature);
    strHeader.append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
    return strHeader;
}

std::string CRecordCodec::EncodeCounts(uint32_t dwCount, uint32_t dwCounter1, uint32_t dwCounter2)
{
    std::string strCounts;
    fmt::AppendU32(strCounts, dwCount);
    fmt::AppendU32(strCounts, dwCounter1);
    fmt::AppendU32(strCounts, dwCounter2);
    return strCounts;
}
