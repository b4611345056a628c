// One entry of the mailbox tree as discovery finds it on the disk: plain data,
// free of any tree control, so that the command line can print it and the
// wizard's tree can be filled from it (CMailboxTreeFiller).
#pragma once

#include "platform/Status.h"

#include <cstdint>
#include <string>
#include <vector>

enum class MailboxNodeKind {
    // The working directory itself, shown as "Zarvell".
    Root,
    Folder,
    Mailbox,
};

struct MailboxTreeNode {
    MailboxNodeKind nKind = MailboxNodeKind::Root;
    // The text the tree shows: the folder's or mailbox's own name.
    std::string strName;
    // Root and folder: the folder's path ending with the separator; mailbox:
    // its base path (folder + name, no extension).
    std::string strPath;
    // Bytes of a mailbox's data file (0 when it cannot be examined).
    uint64_t nDataSize = 0;
    // A mailbox's data or index file was a symbolic link when its folder
    // was listed (see MailboxReasons::LinkedFile).
    bool bDataLink = false;
    bool bIndexLink = false;
    // Shown red, bold and checked: the data file is over the compaction
    // threshold and the tree is shown for compaction.
    bool bMarked = false;
    // The runs take it when it is checked; false only for the temporary
    // mailbox of compact and repair, which is shown but never processed.
    bool bProcessed = false;
    // A folder that could not be listed: why (its children are then
    // unknown and none are given). Ok for everything else.
    CStatus listStatus;
    // Folder: one that holds backup copies (the installation's own backup
    // folder, one with a backup manifest, or a folder inside either);
    // mailbox: a backup copy in such a folder. Runs over all mailboxes and
    // the wizard's tree leave these out; none is ever marked.
    bool bBackups = false;
    // Folders first, then mailboxes, each group in byte order of the names.
    std::vector<MailboxTreeNode> arrChildren;
};
