// The one reader and writer of a mailbox's file pair (index ".qoc", data
// ".qbx"). An instance opens both files at construction, holds them
// exclusively until it is destroyed, loads the index once, and afterwards
// only reads message sections and appends messages. It never deletes,
// reorders or changes an existing message: the only bytes it rewrites in
// place are the index header's record count and status counters.
//
// No operation throws. Reads of a mailbox that did not open, or of a message
// number out of range, give empty texts and 0; appends give -1. The one
// failure shown to the user is an index file that cannot be opened, told
// through CFileErrorReporter.
#pragma once

#include "platform/Env.h"
#include "store/MailMessage.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Kinds for CMailbox::GetInfo.
enum MailboxInfoKind {
    InfoLength = 3,   // the block's length in the data file
    InfoStatus = 4,   // the status word (a stored 0xFFFFFFFF reads as 0)
    InfoPriority = 5, // the flags AND 4: 4 for high priority, else 0
    InfoState = 6,    // the state value
};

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
    // the index. An empty index file is given its 77-byte header and an empty
    // data file its 25-byte signature; the index header's count and counters
    // are rewritten with what was found. An empty base path opens nothing.
    // With MailboxAccess::Inspect nothing is created or written, and appends
    // fail.
    explicit CMailbox(const std::string& strBasePath, CEnv* pEnv = CEnv::Default(),
                      MailboxAccess access = MailboxAccess::Update);
    virtual ~CMailbox();

    CMailbox(const CMailbox&) = delete;
    CMailbox& operator=(const CMailbox&) = delete;

    // Closes whichever files are open. Always true.
    bool Close();
    // True when both files were opened.
    bool IsOpen() const;

    int GetMessageCount();

    // Appends a message with these texts, empty notes and extra value 0,
    // stamping a fresh identifier line into the header. Returns the new
    // message's number, or -1 when it could not be added.
    //
    // Appends are gathered in memory and written in large pieces (block
    // before record), at the latest by Flush, Close or the destructor. When a
    // write fails, both files are cut back to their last complete state: the
    // messages appended since then are dropped, and every later append and
    // Flush fails. A caller that needs the messages on disk calls Flush.
    int AddMessage(const std::string& strHeader, const std::string& strBody,
                   const std::vector<std::string>& arrAttachments, uint32_t dwState);
    int AppendMessage(const CMailMessage* pMessage, bool bStamp);

    // Writes every appended message and flushes both files to the disk.
    // True only when every append since opening reached the disk.
    bool Flush();

    // Sections of message n's block; the whole block when a tag is missing.
    std::string GetHeader(int n);
    std::string GetBody(int n);
    // Empties arrAttachments, then adds each attachment section in order.
    int GetAttachments(std::vector<std::string>& arrAttachments, int n);

    // Writes the value of kind nKind (MailboxInfoKind) to *pValue and returns
    // it; returns 0 for n out of range and -1 for an unknown kind, leaving
    // *pValue untouched in both cases.
    int GetInfo(int n, int nKind, uint32_t* pValue);

    // Every field of message n's index record; false for n out of range or a
    // record that cannot be read.
    bool GetIndexRecord(int n, IndexRecord* pRecord);

    // A new identifier, upper case, or "" when none could be made.
    static std::string NewUidl();
    // Adds "ZVL-UIDL:<identifier>" behind the header's last line. False (and
    // the header unchanged) when the header is only white space or no
    // identifier could be made.
    static bool StampUidl(std::string& strHeader);

private:
    void Open();
    int LoadIndex();
    void WriteIndexHeader();
    bool LoadRecord(int n, IndexRecord* pRecord);
    bool ReadRecordAt(uint64_t nRecordPos, IndexRecord* pRecord);
    std::string ReadMessageText(int n);
    const std::string& CachedMessageText(int n);
    int64_t AppendBlock(const std::string& strHeader, const CMailMessage& message);
    void AppendRecord(const std::string& strHeader, const CMailMessage& message, uint32_t dwDataOffset,
                      uint32_t dwDataLength);
    bool WritePending();

    CEnv* m_pEnv;
    bool m_bReadOnly;
    bool m_bOpen = false;
    std::string m_strIndexPath;
    std::string m_strDataPath;
    std::unique_ptr<CFile> m_pIndexFile;
    std::unique_ptr<CFile> m_pDataFile;
    // The ends of both files as written; appends not yet written wait in the
    // two pending buffers behind them.
    uint64_t m_nIndexSize = 0;
    uint64_t m_nDataSize = 0;
    std::string m_strPendingData;
    std::string m_strPendingIndex;
    size_t m_nWrittenRecords = 0;
    bool m_bWriteFailed = false;
    // For message n, the index offset of its record's deleted-flag byte.
    std::vector<uint64_t> m_arrRecordPos;
    uint32_t m_nStatusCount1 = 0;
    uint32_t m_nStatusCount2 = 0;
    int m_nCachedRecord = -1;
    IndexRecord m_cachedRecord;
    // The block read last, so a caller asking for header, body and
    // attachments in turn reads it from disk once.
    int m_nCachedBlock = -1;
    std::string m_strCachedBlock;
    std::recursive_mutex m_mutex;
};

// Deletes base + ".qoc", then ".qbx", ".qdb", ".qob", stopping at the first
// that cannot be deleted (a missing file counts as such); the later files are
// then left in place. True when all four went; true at once for an empty base.
bool DeleteMailboxFiles(const std::string& strBasePath, CEnv* pEnv = CEnv::Default());
