// Checks one mailbox without changing anything: whether its index and data
// file agree (the index loads whole, every byte of the data file belongs to
// exactly one record, every live message's block starts with its record
// marker and section tags and ends with a closing tag) and what a repair,
// which rebuilds the mailbox from the data file alone, would make of it: how
// many messages, how many of them are not live now and would come back, and
// about what size. Reads the data file once, in large pieces; opens the
// mailbox for inspection only, so it never locks or writes a file and may
// look at a mailbox another program holds.
//
// A large data file is read as a few ranges side by side, each on a thread of
// its own with a handle and a buffer of its own: looking at the bytes costs
// about half as much again as reading them, and two processors share that.
// The ranges are cut where a scan from the start would begin afresh, so the
// verdict is the one a single pass gives.
#pragma once

#include "platform/File.h"
#include "platform/Services.h"

#include <cstdint>
#include <string>
#include <vector>

// At most this many problems are told per mailbox; the rest are counted.
inline constexpr size_t VerifyProblemLimit = 10;
// The data file is read in pieces this large: a call to the system costs
// about as much as looking at a few hundred kilobytes, and a gigabyte then
// takes a few hundred calls.
inline constexpr size_t VerifyReadSize = 4 << 20;

// How many ranges a data file is read in, side by side.
struct VerifyRanges {
    // At most this many (0 counts as 1).
    size_t nMaxRanges = 1;
    // None shorter than this: below it a thread costs more than it saves.
    uint64_t nMinRangeBytes = 16 << 20;

    // One range per processor, up to four.
    static VerifyRanges ForThisMachine();
};

struct MailboxVerdict {
    bool bConsistent = false;
    // One sentence each, in the order found; the last may say how many more
    // there were.
    std::vector<std::string> arrProblems;
    // What is worth knowing but breaks nothing: a count or status counters
    // in the index header that are out of date (every opening for writing
    // rewrites them).
    std::vector<std::string> arrNotes;
    int nLive = 0;
    uint64_t nSizeBefore = 0;
    // What a repair would do: the messages it would rebuild, those of them
    // that are not live now, and about what the two files would then hold.
    int nRepairMessages = 0;
    int nWouldComeBack = 0;
    uint64_t nSizeAfterRepair = 0;
};

class CMailboxVerifier {
public:
    // Files are reached through services.pEnv; an index file that cannot be
    // opened is told to services.pErrorReporter as well as in the verdict.
    // What the services point to must outlive the verifier.
    // A data file that is read in ranges is opened once for each, and its
    // reads are made on several threads: services.pEnv must take calls
    // from several threads at once (CEnv::Default does).
    explicit CMailboxVerifier(const Services& services, const VerifyRanges& ranges = VerifyRanges::ForThisMachine())
        : m_services(services), m_ranges(ranges)
    {
    }
    virtual ~CMailboxVerifier() = default;

    // Verifies the mailbox at strBase (no extension); the verdict tells
    // every problem, a file that cannot be read among them. Reads only.
    // Any thread; one Verify at a time per object.
    MailboxVerdict Verify(const std::string& strBase);

    // Where the index puts a live message's block.
    struct LiveBlock {
        int nMessage = 0;
        uint64_t nOffset = 0;
        uint64_t nLength = 0;
    };

private:
    // Compares the header's count and counters with what the records gave,
    // read from pIndex (null when the index could not be opened), the index
    // file at strIndex.
    void CheckHeader(CFile* pIndex, const std::string& strIndex, int nLive, uint32_t dwCount1, uint32_t dwCount2);
    void ScanData(const std::string& strData, const std::vector<LiveBlock>& arrBlocks);
    void AddProblem(std::string strProblem);

    Services m_services;
    VerifyRanges m_ranges;
    MailboxVerdict m_verdict;
    size_t m_nMoreProblems = 0;
};
