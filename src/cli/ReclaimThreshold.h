// compact's --min-reclaim: how much a compaction must reclaim for a mailbox to
// be taken, as a number of bytes ("10MiB", "500k", "0") or as a percent of the
// mailbox's size, its data and index files together ("20%"). Pure values: it
// touches no file, and any thread may use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CReclaimThreshold {
public:
    // At least nBytes.
    static CReclaimThreshold Bytes(uint64_t nBytes);
    // The threshold strText names; nullopt, with *pstrError saying why, for a
    // text that is neither a size nor a percent from 0 to 100.
    static std::optional<CReclaimThreshold> Parse(const std::string& strText, std::string* pstrError);

    // Whether a mailbox of nMailboxSize bytes, of which a compaction would
    // reclaim nReclaimable, falls short of the threshold.
    bool IsMissedBy(uint64_t nReclaimable, uint64_t nMailboxSize) const;
    // A threshold of 0 bytes or 0% takes every mailbox.
    bool TakesAll() const;
    // The least that counts as something to reclaim: 1 byte.
    bool IsAnyReclaim() const;
    // "10.0 MiB" (exact bytes with bExact), or "20% of its size".
    std::string Text(bool bExact) const;

private:
    bool m_bPercent = false;
    uint64_t m_nBytes = 0;
    // Millionths of a percent.
    uint64_t m_nPercentParts = 0;
};
