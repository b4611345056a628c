// The one reader and writer of a mailbox's file pair (index ".qoc", data
// ".qbx"). An instance opens both files at construction, holds them
// exclusively until it is destroyed, loads the index once, and afterwards
// only reads message sections and appends messages. It never deletes,
// reorders or changes an existing message: the only bytes it rewrites in
// place are the index header's record count and status counters.
//
// A read that fails never passes for a shorter mailbox: when the index
// cannot be read whole, the mailbox does not open at all (IsOpen false,
// GetOpenStatus says why), and a message whose block cannot be read whole is
// told apart from an empty one by ReadMessageBlock.
//
// No operation throws. Reads of a mailbox that did not open, or of a message
// number out of range, give empty texts and 0; appends give -1. The one
// failure shown to the user is an index file that cannot be opened, told
// through CFileErrorReporter.
//
// Threads: every public operation may be called from any thread; each holds
// the object's own re-entrant lock for its whole run, so calls on one object
// are served one at a time. Objects share nothing.
//
// Inside, the work is shared out over one index model (CMailboxIndex): a
// CMailboxReader does every read and a CMailboxAppender every write, both on
// the one MailboxFilePair this object opens and closes. Serving every call
// under this object's lock is what lets them share that state unguarded.
#pragma once

#include "platform/Env.h"
#include "platform/Services.h"
#include "store/MailMessage.h"
#include "store/MessageBlock.h"
#include "store/RecordCodec.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMailboxAppender;
class CMailboxIndex;
class CMailboxReader;
struct MailboxFilePair;

// Kinds for CMailbox::GetInfo.
enum MailboxInfoKind {
    InfoLength = 3,   // the block's length in the data file
    InfoStatus = 4,   // the status word (a stored 0xFFFFFFFF reads as 0)
    InfoPriority = 5, // the flags AND 4: 4 for high priority, else 0
    InfoState = 6,    // the state value
};

enum class MailboxAccess {
    // Both files opened for reading and writing, created when missing, and
    // held exclusively.
    Update,
    // Both files must exist; they are only read, never locked or written.
    // For inspecting a mailbox another program may hold.
    Inspect,
};

class CMailbox {
public:
    // Opens (creating when missing) base + ".qoc" and base + ".qbx" and loads
    // the index in one scan. An empty index file is given its 77-byte header
    // and an empty data file its 25-byte signature; the index header's count
    // and counters are rewritten with what was found. With
    // MailboxAccess::Inspect nothing is created or written, and appends fail.
    //
    // Success: IsOpen is true and the files stay held until destruction.
    // Failure (see GetOpenStatus): IsOpen is false, appends fail, and no byte
    // of an existing file has changed. When the index file cannot be opened
    // the reason is reported through CFileErrorReporter. When only the data
    // file cannot be opened, the index is still loaded and counted. When the
    // index cannot be read whole, or a new file's header cannot be written
    // (a new file is then cut back to empty), no message is loaded and both
    // files are closed again. An empty base path opens nothing.
    // The bundle's env, identifier source and error reporter are used; they
    // must outlive the mailbox.
    CMailbox(const std::string& strBasePath, const Services& services, MailboxAccess access = MailboxAccess::Update);
    // Writes what appends still wait in memory (see AddMessage), then closes.
    virtual ~CMailbox();

    CMailbox(const CMailbox&) = delete;
    CMailbox& operator=(const CMailbox&) = delete;

    // Writes pending appends and closes whichever files are open. Always true;
    // a caller that must know the appends landed calls Flush first.
    bool Close();
    // True when both files were opened and the index was loaded whole.
    bool IsOpen() const;
    // Why the mailbox did not open, at which file: success when it is open;
    // SharingViolation/LockViolation when another opener holds a file; the
    // open's own cause when a file could not be opened; DiskFull or Generic
    // when reading the index or writing a new file's header failed.
    CStatus GetOpenStatus() const;
    // The sentence for the first failure this object met (the failed open,
    // else the first failed write), naming the file; "" when there was none.
    std::string GetErrorText() const;
    // The first write that failed since opening, with the system's words;
    // Ok when none did.
    CStatus GetWriteStatus() const;
    // True when an append was refused because the data file would have
    // passed MailboxFormat::MaxDataFileSize, the most its index can address.
    bool HasReachedSizeLimit() const;

    // The number of live messages (records whose deleted flag is not 1).
    int GetMessageCount();

    // Appends a message with these texts, empty notes and extra value 0,
    // stamping a fresh identifier line into the header. Returns the new
    // message's number, or -1 when it could not be added (not open, opened for
    // inspection, a write failed before, out of memory, or the block would end
    // beyond the 4 GiB the index can address).
    //
    // Appends are gathered in memory and written in large pieces (block
    // before record), at the latest by Flush, Close or the destructor. When a
    // write fails, both files are cut back to their last complete state: the
    // messages appended since then are dropped, and every later append and
    // Flush fails. A caller that needs the messages on disk calls Flush.
    // Memory: besides the caller's texts, an append holds one copy of a
    // small block until it is written. A block of 256 KiB or more is written
    // at once, together with the appends waiting before it and its record,
    // straight from the caller's texts: it is never copied.
    int AddMessage(const std::string& strHeader, const std::string& strBody,
                   const std::vector<std::string>& arrAttachments, uint32_t dwState);
    // As AddMessage, with the message's own notes (cut to 2047 bytes) and
    // extra value; the header is stamped only when bStamp is set.
    int AppendMessage(const CMailMessage* pMessage, bool bStamp);
    // As AppendMessage, with the texts viewed where the caller keeps them (a
    // stamp line in texts is ignored: bStamp decides).
    int AppendTexts(const BlockTexts& texts, uint32_t dwState, uint32_t dwExtra, bool bStamp);

    // Makes room in memory for the places of nMessages more appends, for a
    // caller about to append many: the tables that number the messages are
    // then not copied over and over as they grow. Changes nothing on disk;
    // when the memory cannot be had, the appends find room as they go.
    void ReserveAppends(int nMessages);

    // Writes every appended message and the index header's counts and flushes
    // both files to the disk. True only when every append since opening and
    // the counts reached the disk; otherwise GetErrorText says why.
    bool Flush();

    // Sections of message n's block by the section rules: the whole block
    // when a tag is missing; "" for n out of range, for a block that cannot
    // be read, and for an empty block. A block that runs past the end of the
    // data file gives the sections of what the file holds; ReadMessageBlock
    // tells such a block apart.
    std::string GetHeader(int n);
    std::string GetBody(int n);
    std::string GetNotes(int n);
    // Empties arrAttachments, then adds each attachment section in order.
    int GetAttachments(std::vector<std::string>& arrAttachments, int n);

    // The whole block of message n, zero bytes included, read with one read
    // (or none, when it is still waiting to be written). False when n is out
    // of range, the data file is not open, the block lies wholly or partly
    // beyond the end of the data file, or its read fails; *pstrBlock is then
    // left as it was. A zero-length block gives true and "". pstrBlock may be
    // null: the block is read all the same and kept, so the section getters
    // for n that follow cost no read.
    bool ReadMessageBlock(int n, std::string* pstrBlock);

    // The sections of message n by the section rules, as views that stay
    // valid until the next call on this object. For a caller going through
    // the messages in file order: blocks are read ahead in pieces of 1 MiB,
    // so that small messages cost a read per piece, not one each. False, as
    // ReadMessageBlock, when the block cannot be read whole (*pTexts is then
    // unspecified) or memory runs out.
    bool ViewMessage(int n, BlockTexts* pTexts);

    // Writes the value of kind nKind (MailboxInfoKind) to *pValue and returns
    // it; returns 0 for n out of range and for a record that cannot be read,
    // and -1 for an unknown kind, leaving *pValue untouched in these cases.
    // The length and status come from the scan at opening and cost no read.
    int GetInfo(int n, int nKind, uint32_t* pValue);

    // Every field of message n's index record; false, with *pRecord
    // untouched, for n out of range or a record whose bytes cannot all be
    // read (fields that lie beyond the end of the index read as zero).
    bool GetIndexRecord(int n, IndexRecord* pRecord);

    // True when the records, live and deleted, account for the data file
    // exactly: every byte from the end of its 25-byte signature to its end
    // belongs to exactly one record's block (zero-length records take no
    // bytes and may stand anywhere). Otherwise false, with a one-line reason
    // naming the first problem in data-file order in *pstrProblem (when not
    // null). Records are numbered from 0 in index-file order, deleted ones
    // included; byte ranges name their first and last byte. Uses what the
    // opening scan kept and appends since; reads nothing.
    bool CheckDataCoverage(std::string* pstrProblem);

    // A new identifier, upper case, or "" when none could be made.
    std::string NewUidl();
    // Adds "ZVL-UIDL:<identifier>" behind the header's last line. False (and
    // the header unchanged) when the header is only white space or no
    // identifier could be made.
    bool StampUidl(std::string& strHeader);

private:
    void Open();
    // Keeps the first failure (cause and system's words from status, at
    // strPath) and unloads everything.
    void FailOpen(const CStatus& status, const std::string& strPath);

    CEnv* m_pEnv;
    CFileErrorReporter* m_pErrorReporter;
    bool m_bReadOnly;
    bool m_bOpen = false;
    CStatus m_openStatus;
    const std::unique_ptr<MailboxFilePair> m_pFiles;
    const std::unique_ptr<CMailboxIndex> m_pIndex;
    const std::unique_ptr<CMailboxAppender> m_pAppender;
    const std::unique_ptr<CMailboxReader> m_pReader;
    // The object's re-entrant lock (see Threads above).
    const std::unique_ptr<std::recursive_mutex> m_pMutex = std::make_unique<std::recursive_mutex>();
};

// Deletes base + ".qoc", then ".qbx", ".qdb", ".qob", stopping at the first
// that cannot be deleted (a missing file counts as such); the later files are
// then left in place. True when all four went; true at once for an empty base.
// Any thread.
bool DeleteMailboxFiles(const std::string& strBasePath, CEnv* pEnv);
