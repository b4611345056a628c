// The reading side of an open mailbox: it loads the index file into the
// index model when the mailbox opens, and afterwards reads index records and
// message blocks for CMailbox. A read never passes for a shorter one: what
// cannot be read whole fails.
//
// It keeps the record and the block read last, and the piece of the data
// file read ahead for a caller going through the messages in order, so that
// the questions callers ask in turn about one message cost one read.
//
// Reads write nothing themselves, but a message still waiting in the
// appender's memory is read from the disk like every other: the appender
// writes the waiting appends first, with what that leaves on disk when it
// fails (see CMailboxAppender::WritePending).
//
// No operation throws. Threads: used only by the CMailbox that owns it,
// under that mailbox's lock, from whichever thread holds it.
#pragma once

#include "store/MessageBlock.h"
#include "store/RecordCodec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMailboxAppender;
class CMailboxIndex;
struct MailboxFilePair;

class CMailboxReader {
public:
    // Reads the files in *pFiles into and by *pIndex; has *pAppender write
    // what waits in memory before it is read. The three must outlive the
    // reader.
    CMailboxReader(MailboxFilePair* pFiles, CMailboxIndex* pIndex, CMailboxAppender* pAppender);

    // Fills the index model from the index file in one scan: every record,
    // live and deleted. False when a read brings fewer bytes than the file
    // held at opening or the messages are too many to number; the model then
    // holds part of the index and must be cleared. std::bad_alloc is left to
    // the caller.
    bool LoadIndex();

    // The state and flags of message n's record; false for n out of range
    // and for a record that cannot be read.
    bool ReadStateAndFlags(int n, uint32_t* pdwState, uint32_t* pdwFlags);
    // As CMailbox::GetIndexRecord.
    bool GetIndexRecord(int n, IndexRecord* pRecord);

    // As CMailbox::ReadMessageBlock.
    bool ReadMessageBlock(int n, std::string* pstrBlock);
    // The section of message n's block by the section rules; "" for n out of
    // range, for a block that cannot be read and for an empty block.
    std::string GetSection(int n, CMessageBlock::Section section);
    // As CMailbox::GetAttachments.
    int GetAttachments(std::vector<std::string>& arrAttachments, int n);
    // As CMailbox::ViewMessage.
    bool ViewMessage(int n, BlockTexts* pTexts);

    // Forgets the record and the block read last: a failed write dropped
    // appends, and they may have been among them.
    void ForgetAppended();

private:
    enum class ReadAhead { Served, NotServed, Failed };

    bool ReadRecordAt(uint64_t nRecordPos, IndexRecord* pRecord);
    const std::string& CachedBlock(int n);
    bool ReadBlockInto(RecordPlace place, std::string* pstrBlock);
    ReadAhead ReadAheadBlock(RecordPlace place, std::string_view* pstrBlock);

    MailboxFilePair* m_pFiles;
    CMailboxIndex* m_pIndex;
    CMailboxAppender* m_pAppender;
    // The state and flags of the record read last for ReadStateAndFlags.
    int m_nCachedRecord = -1;
    uint32_t m_dwCachedState = 0;
    uint32_t m_dwCachedFlags = 0;
    // The block read last, so a caller asking for its sections in turn reads
    // it from disk once; m_bCachedBlockWhole tells whether it was read whole.
    int m_nCachedBlock = -1;
    bool m_bCachedBlockWhole = false;
    std::string m_strCachedBlock;
    // The piece of the data file ViewMessage read last, from m_nReadAheadAt.
    std::string m_strReadAhead;
    uint64_t m_nReadAheadAt = 0;
};
