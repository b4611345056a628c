// The writing side of an open mailbox: every byte CMailbox puts on disk
// goes through here. It gives new files their first bytes, appends messages
// (block to the data file, record to the index file) and rewrites the index
// header's counts in place; it never changes an existing message.
//
// Appends are gathered in memory and written in large pieces, blocks before
// their records, so that an index never points past the data it describes.
// A write that fails cuts both files back to their last complete state and
// drops the appends since then from the index model; after that every
// append and write fails, so that no later message can stand behind a gap.
//
// No operation throws. Threads: used only by the CMailbox that owns it,
// under that mailbox's lock, from whichever thread holds it.
#pragma once

#include "platform/BackgroundFlush.h"
#include "platform/Status.h"
#include "store/MessageBlock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CFile;
class CIdentifierSource;
class CMailboxIndex;
struct MailboxFilePair;

class CMailboxAppender {
public:
    // Appends to the files in *pFiles and adds their records to *pIndex;
    // stamps headers with identifiers from *pIdentifiers. fnDropped is called
    // when a failed write drops appends from the index, so that what was read
    // of them is forgotten. The three objects must outlive the appender.
    CMailboxAppender(MailboxFilePair* pFiles, CMailboxIndex* pIndex, CIdentifierSource* pIdentifiers,
                     std::function<void()> fnDropped);

    // Give the empty index file its header and the empty data file its
    // signature. Success: those bytes are on disk and the file's end is behind
    // them. Failure: the file is cut back to empty, since half a header would
    // be taken for a whole one by the next opener, and *pStatus says why
    // (DiskFull or Generic, with the system's words; no path).
    bool StartIndexFile(CStatus* pStatus);
    bool StartDataFile(CStatus* pStatus);

    // Rewrites the index header's record count and status counters in place
    // with what the index model holds. Failure: the counts on disk may be out
    // of date, which Flush then tries again; the first failed write is kept
    // for GetErrorText. False as well when the index file is not open.
    bool WriteCounts();

    // Appends a message with these texts, state and extra value (the notes
    // cut to 2047 bytes), its header stamped with a fresh identifier line
    // when bStamp is set (a stamp line in texts is ignored). Returns the new
    // message's number, or -1 when it could not be added: a write failed
    // before, memory ran out, or the block would end beyond the 4 GiB the
    // index can address. A block of 256 KiB or more is written at once,
    // behind the appends waiting before it and with their records, straight
    // from the caller's texts; smaller ones wait in memory until about 1 MiB
    // is gathered, and are then written. A write an append makes and that
    // fails leaves the files as a failed WritePending does, and gives -1.
    int Append(const BlockTexts& texts, uint32_t dwState, uint32_t dwExtra, bool bStamp);

    // True when an append was refused because its block would have ended
    // beyond MailboxFormat::MaxDataFileSize; the files were not changed by it.
    bool HasReachedSizeLimit() const { return m_bSizeLimitReached; }
    // True when appended blocks wait in memory to be written.
    bool HasPendingData() const;
    // Where the data file ends once the appends waiting in memory are written.
    uint64_t GetDataEnd() const;

    // Writes the appends waiting in memory, blocks before records, then the
    // header's counts (as WriteCounts). Success: every append so far is in
    // both files (not yet flushed to the disk). Failure: both files are cut
    // back to where they ended before, the appends since the last successful
    // write are dropped, and every later append and write fails; true at once
    // when nothing waits.
    bool WritePending();
    // WritePending, the header's counts when their last write failed, then a
    // flush of the data file and of the index file to the disk. True only
    // when every append since opening and the counts reached the disk.
    //
    // Once appends of many megabytes were written, a thread flushes both
    // files behind them, so that the disk works while the caller goes on;
    // Flush then waits for that thread, and fails as well when one of its
    // flushes failed.
    bool Flush();
    // Stops flushing in the background, dropping what it found; for the
    // owner, before it closes the files.
    void StopBackgroundFlush() { m_pBackgroundFlush.reset(); }

    // The sentence for the first failed write, naming the file; "" when
    // there was none.
    std::string GetErrorText() const;
    // The first failed write, with the system's words; Ok when none failed.
    const CStatus& GetWriteStatus() const { return m_writeStatus; }

    // A new identifier, upper case, or "" when none could be made.
    std::string NewUidl() const;
    // Adds the identifier line behind the header's last line. False (and the
    // header unchanged) when the header is only white space or no identifier
    // could be made. Changes nothing on disk.
    bool StampUidl(std::string& strHeader) const;

private:
    bool StartFile(CFile& file, std::string_view strHeader, uint64_t* pnSize, CStatus* pStatus);
    void AppendRecord(const BlockTexts& stored, uint32_t dwState, uint32_t dwExtra, uint32_t dwDataOffset,
                      uint32_t dwDataLength);
    bool WriteBlockParts(uint64_t nOffset, const BlockTexts& block, CStatus* pStatus);
    // Writes the pending appends, then pDirect's block (when given), then
    // the pending records.
    bool WriteBatch(const BlockTexts* pDirect);
    void NoteWriteError(const CStatus& status, const std::string& strPath);
    // Tells the flushing thread of a batch written, starting it once the
    // bytes written since the last flush make a step.
    void FlushBehind(uint64_t nBytes);

    MailboxFilePair* m_pFiles;
    CMailboxIndex* m_pIndex;
    CIdentifierSource* m_pIdentifiers;
    std::function<void()> m_pfnDropped;
    // Appends not yet written, behind the files' ends.
    std::string m_strPendingData;
    std::string m_strPendingIndex;
    // Working memory of the appends' stamping, kept from one to the next.
    std::string m_strStampLine;
    std::string m_strUidl;
    // Working memory of a record's date when its header line had to be joined.
    std::string m_strJoinedDate;
    bool m_bWriteFailed = false;
    bool m_bSizeLimitReached = false;
    // The header's counts on disk may be out of date: their last write failed.
    bool m_bCountsStale = false;
    // The first write error, at the file it concerns.
    CStatus m_writeStatus;
    // Bytes written since the last flush, while no flushing thread runs.
    uint64_t m_nUnflushed = 0;
    // Declared last: it is stopped first, while the files are still open.
    std::unique_ptr<CBackgroundFlush> m_pBackgroundFlush;
};
