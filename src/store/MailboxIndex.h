// The index of an open mailbox as memory holds it: every record's place in
// index-file order, live and deleted, the live records numbered as messages,
// and the index header's two status counters. The mailbox's reader fills it
// from the index file when the mailbox opens, and its appender adds a record
// for each append; both keep it in step with the files, so that it always
// knows which of its entries are on disk and can drop the others when their
// write fails.
//
// It reads and writes no file: no operation changes a byte on disk.
// Threads: used only by the CMailbox that owns it, under that mailbox's
// lock, from whichever thread holds it.
#pragma once

#include "platform/LargePageAllocator.h"
#include "store/RecordCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CMailboxIndex {
public:
    // How many records and messages the index held at one point, to go back
    // to when what was added after it cannot be kept.
    struct Mark {
        size_t nRecords = 0;
        size_t nMessages = 0;
    };

    // Forgets every record and counter, as for a mailbox that holds nothing.
    void Clear();
    // Sizes the tables for nRecords records ahead, so that a large index is
    // not copied over and over while it is loaded.
    void Reserve(size_t nRecords);
    // Sizes the tables for nAppends more appends ahead of those held now.
    void ReserveAppends(size_t nAppends);
    // Adds the record whose marker the opening scan found at index offset
    // nMarker; a live one becomes the next message and is counted in the
    // status counters.
    void AddLoaded(uint64_t nMarker, const RecordPlace& place);
    // Adds the record of an append, whose marker is to stand at index offset
    // nMarker, as the next message. The counters keep what the opening scan
    // counted: the header's counters are not moved by appends.
    void AddAppended(uint64_t nMarker, const RecordPlace& place);

    Mark GetMark() const;
    // Drops every record and message added after mark.
    void DropTo(const Mark& mark);
    // Every record and message held now is on disk.
    void MarkWritten();
    // Drops what was added since MarkWritten: it never reached the disk.
    void DropUnwritten();

    // The number of live records.
    size_t GetMessageCount() const;
    // Where message n's block lies and its status; null for n out of range.
    // Valid until the next change of the index.
    const RecordPlace* PlaceOf(int n) const;
    // The index offset of message n's deleted-flag byte; n must be in range.
    uint64_t RecordPosOf(int n) const;
    // The header's record count and status counters, as written at
    // MailboxFormat::IndexHeader::RecordCountOffset.
    std::string EncodeCounts() const;
    // The first problem, in data-file order, with the records (live and
    // deleted) accounting for a data file that ends at nDataEnd: each byte
    // behind the signature must belong to exactly one record's block. ""
    // when there is none; see CMailbox::CheckDataCoverage for the wording.
    std::string FindCoverageProblem(uint64_t nDataEnd) const;

private:
    // A table of one entry per record or message: tens of megabytes for a
    // mailbox of a million messages.
    template <class T> using Table = std::vector<T, CLargePageAllocator<T>>;

    // Where each record's block lies, as the index says; every record in
    // index-file order, live and deleted.
    Table<RecordPlace> m_arrRecords;
    // For message n, the index offset of its record's deleted-flag byte and
    // the record's entry in m_arrRecords.
    Table<uint64_t> m_arrRecordPos;
    Table<uint32_t> m_arrMessageRecord;
    uint32_t m_nStatusCount1 = 0;
    uint32_t m_nStatusCount2 = 0;
    // Entries of m_arrRecords and of the message tables that are on disk.
    size_t m_nWrittenRecords = 0;
    size_t m_nWrittenMessages = 0;
};
