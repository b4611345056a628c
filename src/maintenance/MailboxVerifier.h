// Checks one mailbox without changing anything: whether its index and data
// file agree (the index loads whole, its header's count and counters match
// its records, every byte of the data file belongs to exactly one record,
// every live message's block starts with its record marker and section tags
// and ends with a closing tag) and what a repair, which rebuilds the mailbox
// from the data file alone, would make of it: how many messages, how many of
// them are not live now and would come back, and about what size. Reads each
// file once; opens the mailbox for inspection only, so it never locks or
// writes a file and may look at a mailbox another program holds.
#pragma once

#include "platform/Env.h"

#include <cstdint>
#include <string>
#include <vector>

// At most this many problems are told per mailbox; the rest are counted.
inline constexpr size_t VerifyProblemLimit = 10;

struct MailboxVerdict {
    bool bConsistent = false;
    // One sentence each, in the order found; the last may say how many more
    // there were.
    std::vector<std::string> arrProblems;
    // What is worth knowing but breaks nothing: status counters in the index
    // header that are out of date (every opening for writing recomputes them).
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
    explicit CMailboxVerifier(CEnv* pEnv = CEnv::Default()) : m_pEnv(pEnv) {}
    virtual ~CMailboxVerifier() = default;

    // Verifies the mailbox at strBase (no extension). Any thread.
    MailboxVerdict Verify(const std::string& strBase);

private:
    struct LiveBlock {
        int nMessage = 0;
        uint64_t nOffset = 0;
        uint64_t nLength = 0;
    };
    struct ScanResult {
        // Every record marker in the data file, and those standing where a
        // block's marker belongs (after a line break, before the header tag).
        std::vector<uint64_t> arrMarkers;
        std::vector<uint64_t> arrGoodMarkers;
        int nPieces = 0;
        uint64_t nRepairDataSize = 0;
    };

    void CheckHeader(const std::string& strIndex, int nLive, uint32_t dwCount1, uint32_t dwCount2);
    bool ScanData(const std::string& strData, std::vector<LiveBlock>& arrBlocks, ScanResult* pResult);
    void AddPiece(std::string_view strPiece, ScanResult* pResult);
    bool CheckBlockEnd(const LiveBlock& block, std::string_view strTail);
    void AddProblem(std::string strProblem);

    CEnv* m_pEnv;
    MailboxVerdict m_verdict;
    size_t m_nMoreProblems = 0;
};
