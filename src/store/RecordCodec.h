// The codec of the index file: its header's counts and one record's fields,
// laid out as MailboxFormat::IndexHeader and MailboxFormat::IndexRecord say.
// Every reader and writer of index bytes goes through it.
//
// Pure functions on the bytes and values they are given; any thread.
#pragma once

#include "platform/File.h"
#include "store/MarkerScanner.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// All fields of one index record as read, in file order.
struct IndexRecord {
    uint32_t dwDataOffset = 0;
    uint32_t dwDataLength = 0;
    std::string strDate;
    uint32_t dwState = 0;
    uint32_t dwFlags = 0;
    uint32_t dwStatus = 0;
    std::string strSignature;
    uint32_t dwExtra = 0;
    std::string strFrom;
    std::string strSubject;
};

// Where one record's block lies and what its status says, as the index
// holds them.
struct RecordPlace {
    uint32_t dwDataOffset = 0;
    uint32_t dwDataLength = 0;
    uint32_t dwStatus = 0;
    bool bDeleted = false;
};

// The values of a record this system writes: live, with the signature, no
// skipped bytes, and the header's raw From and Subject values, whose tab
// continuations are joined on the way in.
struct NewRecordFields {
    uint32_t dwDataOffset = 0;
    uint32_t dwDataLength = 0;
    std::string_view strDate;
    uint32_t dwState = 0;
    uint32_t dwFlags = 0;
    uint32_t dwExtra = 0;
    std::string_view strRawFrom;
    std::string_view strRawSubject;
};

class CRecordCodec {
public:
    // Bytes of a record from its deleted flag through its status word: what
    // DecodePlace needs.
    static constexpr size_t PlaceFieldsSize = 71;

    // Where a record's fields come from when they are read whole: bytes in
    // file order from some position on.
    class CByteSource {
    public:
        virtual ~CByteSource() = default;
        // Copies up to n bytes and moves past them; fewer only where the
        // bytes end.
        virtual size_t Read(char* pOut, size_t n) = 0;
        // Moves n bytes on without reading them.
        virtual void Skip(uint64_t n) = 0;
    };

    // The place of the record whose deleted flag pFields points at
    // (PlaceFieldsSize bytes).
    static RecordPlace DecodePlace(const char* pFields);
    // Adds a live record to the index header's two status counters, as
    // its status word says.
    static void CountStatus(const RecordPlace& place, uint32_t* pdwCount1, uint32_t* pdwCount2);
    // The place of every record of an index file, live and deleted, in one
    // marker scan of its first nFileSize bytes: fnRecord gets each record's
    // marker offset and place, in file order. A record's fields are the
    // PlaceFieldsSize bytes behind its marker whatever they hold, the next
    // record's marker included; fields the file does not hold read as zero.
    // Finished, or ReadFailed when a read fails: the records told by then
    // are all that is known. Calling thread.
    static CMarkerScanner::Outcome ScanPlaces(CFile& file, uint64_t nFileSize,
                                              const std::function<void(uint64_t, const RecordPlace&)>& fnRecord,
                                              size_t nReadSize = CMarkerScanner::DefaultReadSize);
    // Every field of the record whose deleted flag is source's next byte.
    // Fields the source does not hold read as zero; a length-prefixed text is
    // kept to MailboxFormat::MaxFieldRead bytes, and a text ends at its first
    // zero byte.
    static IndexRecord DecodeFrom(CByteSource& source);
    // Appends the record, its marker first.
    static void EncodeTo(const NewRecordFields& fields, std::string* pstrOut);

    // A new index file's header: the signature and zero counts.
    static std::string NewIndexHeader();
    // The header's record count and two status counters, as written at
    // MailboxFormat::IndexHeader::RecordCountOffset.
    static std::string EncodeCounts(uint32_t dwCount, uint32_t dwCounter1, uint32_t dwCounter2);
};
