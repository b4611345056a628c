// Writes the new pair of one mailbox that compact or repair rebuilds: the
// mailbox's live messages (compact) or every piece its data file holds
// between record markers (repair), into an empty temporary mailbox. The
// mailbox itself is only read; putting the temporary pair in its place is
// CMailboxHandOver's work.
//
// On success the temporary pair is complete and flushed. On failure or abort
// it is partial, and the caller removes it. The run's thread only: between
// units of work the rewriter lets the observer pump events, tells it how far
// it got and asks whether to stop. The observer and what the services bundle
// points to must outlive the rewriter.
#pragma once

#include "maintenance/MailboxStatistics.h"
#include "maintenance/RunObserver.h"
#include "platform/Services.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CEnv;
class CMailbox;

// Bytes of the data file that repair reads per step.
inline constexpr size_t RepairChunkSize = 10240;
// Why repair left a mailbox alone whose largest message it could not hold.
inline constexpr const char* RepairOutOfMemoryReason = "there is not enough memory to rebuild it";
// State given to every message repair rebuilds.
inline constexpr uint32_t RepairedMessageState = 3;

// What became of one mailbox that compact or repair worked on.
enum class MailboxWorkResult {
    // The rebuilt pair stands in place of the mailbox's old files.
    Completed,
    // The user asked to stop; the mailbox's files are untouched.
    Aborted,
    // The mailbox could not be read, the rebuilt pair not written, or not
    // put in place; the mailbox's files are untouched, or it is waiting to be
    // restored from the temporary pair (the report says which).
    Failed,
};

// The permission bits the new pair takes from the mailbox's files.
struct PairModes {
    uint32_t nData = 0;
    uint32_t nIndex = 0;
};

class CMailboxRewriter {
public:
    CMailboxRewriter(CRunObserver& observer, const Services& services);

    // Free room a rewrite of a mailbox with these file sizes needs for its
    // temporary pair. Compaction never grows a mailbox by more than a new
    // identifier line per message; a rebuilt header holds its whole old
    // block, so repair may need twice the data file.
    static uint64_t BytesNeeded(bool bCompact, uint64_t nDataSize, uint64_t nIndexSize);
    // The most bytes the data file of a rewrite of a mailbox with these
    // figures can take: the live blocks and a new identifier line each for a
    // compaction, twice the data file for a repair.
    static uint64_t ForeseenDataSize(bool bCompact, const MailboxFigures& figures);
    // True when the data file a rewrite of strMailbox makes stays within
    // MailboxFormat::MaxDataFileSize; otherwise *pstrReason gives the
    // figures. Only reads (the index, for a compaction near the limit).
    bool FitsSizeLimit(bool bCompact, const std::string& strMailbox, uint64_t nDataSize, uint64_t nIndexSize,
                       std::string* pstrReason);
    // True when the temporary pair and its copy beside strMailbox fit;
    // otherwise *pstrReason gives the numbers. Where the file system cannot
    // tell, it answers true and the writes themselves will tell.
    bool HasRoomFor(const std::string& strMailbox, const std::string& strTemp, uint64_t nBytes,
                    std::string* pstrReason);

    // Copies every live message of source, an open mailbox whose index covers
    // its data file, into the empty temporary mailbox strTemp.
    MailboxWorkResult CopyLiveMessages(CMailbox& source, const std::string& strTemp, PairModes modes,
                                       std::string* pstrReason);
    // Fills the empty temporary mailbox strTemp from strMailbox's data file
    // alone, cut at every record marker; the index is not read. Memory: the
    // piece being cut out, held once (its header and body are written
    // straight from it), and one read. When that cannot be had the result is
    // Failed with RepairOutOfMemoryReason.
    MailboxWorkResult RebuildFromData(const std::string& strMailbox, const std::string& strTemp, PairModes modes,
                                      std::string* pstrReason);
    // Adds one piece of a data file to mailbox as a message: the whole piece,
    // tags included, is its header, and the piece's body section its body.
    // The data file's leading signature and empty pieces are not messages.
    // False only when the mailbox could not take it. The piece is only read.
    bool AddPieceAsMessage(CMailbox& mailbox, std::string_view strPiece);

private:
    // True when target, just opened at strTemp, is open and holds nothing
    // but its two headers; it then gets the mailbox's permission bits.
    bool PrepareTemp(CMailbox& target, const std::string& strTemp, PairModes modes, std::string* pstrReason);
    // Why writing the temporary mailbox target at strTemp failed.
    std::string WriteFailureOf(const CMailbox& target, const std::string& strTemp, bool bCompact);

    CRunObserver* m_pObserver;
    Services m_services;
    CEnv* m_pEnv;
};
