// The two files of one mailbox, index and data, as CMailbox, its reader and
// its appender share them: their names, the files while they are open, and
// how far each is written. The mailbox opens and closes the files; only the
// appender moves the ends, and appends it has not written yet lie beyond
// them, in its memory.
//
// Plain data. Threads: used only under the owning CMailbox's lock, from
// whichever thread holds it.
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <memory>
#include <string>

struct MailboxFilePair {
    std::string strIndexPath;
    std::string strDataPath;
    // Null while the file is not open.
    std::unique_ptr<CFile> pIndexFile;
    std::unique_ptr<CFile> pDataFile;
    // The ends of both files as written.
    uint64_t nIndexSize = 0;
    uint64_t nDataSize = 0;
};
