// The figures the command line's list shows for one mailbox: how many
// messages are live and how many deleted, the sizes of its two files, and how
// many bytes a compaction would reclaim. Only reads the index file, once,
// with the store's own marker scan and record rules, and takes the data
// file's size from its caller; it never locks or changes a file, so it may
// look at a mailbox another program holds.
#pragma once

#include "platform/Env.h"

#include <cstdint>
#include <string>

struct MailboxFigures {
    // False when the mailbox could not be read; strProblem says why and the
    // counts are 0 (the sizes are still those of the files found).
    bool bReadable = false;
    std::string strProblem;
    int nLive = 0;
    int nDeleted = 0;
    uint64_t nDataSize = 0;
    uint64_t nIndexSize = 0;
    // Bytes of the data file that belong to no live message: what a
    // compaction drops from it.
    uint64_t nReclaimable = 0;
};

class CMailboxStatistics {
public:
    // pEnv must outlive the object.
    explicit CMailboxStatistics(CEnv* pEnv) : m_pEnv(pEnv) {}
    virtual ~CMailboxStatistics() = default;

    // The figures of the mailbox at strBase (no extension). Reads only; any
    // thread.
    MailboxFigures Measure(const std::string& strBase);
    // The same, with the data file's size known already (as discovery
    // found it), so that it is not looked up again.
    MailboxFigures Measure(const std::string& strBase, uint64_t nDataSize);

private:
    CEnv* m_pEnv;
};
