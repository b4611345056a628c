// Holds a mailbox's index and data files exclusively, the same way the store
// does when it opens a mailbox (index first, then data), so that no other
// opener, in this process or another, can use the mailbox meanwhile. Used
// where a run reads a mailbox's files without loading it (backup, repair,
// restore) and must keep every writer out until it is done. UI thread only.
#pragma once

#include "platform/Env.h"

#include <memory>
#include <string>

class CMailboxLock {
public:
    explicit CMailboxLock(CEnv* pEnv) : m_pEnv(pEnv) {}

    // Locks base's index and data files where they exist; nothing is created.
    // A file that exists but cannot be locked releases everything and returns
    // why, at that file (SharingViolation when another opener holds it). With
    // bNeedBoth, a missing data or index file fails with NotFound.
    CStatus Acquire(const std::string& strBase, bool bNeedBoth);
    void Release();

private:
    CEnv* m_pEnv;
    std::unique_ptr<CFile> m_pIndex;
    std::unique_ptr<CFile> m_pData;
};
