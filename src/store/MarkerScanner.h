// The one scan for record markers (MailboxFormat::RecordMarker) through a
// mailbox file: the index file when a mailbox opens, the data file when
// repair or the converter cuts it into pieces. It reads the file through
// CFile in large sequential pieces, whatever the file's size, and hands its
// listener the bytes between markers and each marker's offset, in file
// order.
//
// A marker cut by the end of a read is still found: the last bytes that
// could begin one are held back until the next read. After a marker at k the
// search goes on at k + 8, so overlapping runs of marker bytes make one
// marker per eight bytes and never two that share bytes.
//
// Memory: one read's worth, allocated when a scan starts (std::bad_alloc
// leaves the scan to the caller). One object scans one file on the calling
// thread.
#pragma once

#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

class CMarkerScanner {
public:
    static constexpr size_t DefaultReadSize = 1 << 20;

    enum class Outcome {
        // Every byte up to the end was handed on.
        Finished,
        // The listener asked to stop.
        Halted,
        // A read failed or brought fewer bytes than asked: the bytes handed
        // on so far are all that is known.
        ReadFailed,
    };

    class CListener {
    public:
        virtual ~CListener() = default;
        // Before each read, with the offset it starts at; false halts.
        virtual bool OnRead(uint64_t nOffset)
        {
            (void)nOffset;
            return true;
        }
        // Bytes that belong to no marker, in pieces of any length (never
        // empty). The view lives until the OnReadEnd that follows, so a
        // listener may keep the views of one read instead of copying them.
        // False halts.
        virtual bool OnBytes(std::string_view strBytes) = 0;
        // A marker that begins at nOffset; false halts.
        virtual bool OnMarker(uint64_t nOffset) = 0;
        // After each read's bytes were handed on, before the memory they
        // were viewed in is used again: views kept since the last call end
        // here. False halts.
        virtual bool OnReadEnd() { return true; }
    };

    // Scans bytes 0 (or StartAt's offset) to nEnd of file, the size the
    // caller found it to have;
    // every read must bring all the bytes it asks for. nReadSize 0 counts
    // as 1.
    CMarkerScanner(CFile& file, uint64_t nEnd, size_t nReadSize = DefaultReadSize);

    // Begins the scan at nOffset instead of the file's start, as a scan
    // from the start goes on right behind a marker that ends there: with
    // nothing held back. Offsets told are the file's.
    void StartAt(uint64_t nOffset) { m_nBegin = nOffset; }

    Outcome Scan(CListener& listener);

private:
    CFile* m_pFile;
    uint64_t m_nBegin = 0;
    uint64_t m_nEnd;
    size_t m_nReadSize;
};
