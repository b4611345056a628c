// A small folder tree in a private temporary folder, shared by the picker's
// tests. "{R}" in a text stands for the tree's root (no trailing '/').
//
//   Archive/  Attic/  Mail/{INBOX/, Sent Items/, Drafts/, Drafts.txt, notes.txt}
//   Über/  .hidden/  only/{Child/, .secret/, child.txt}
//   linked -> Archive   report.txt   notes.log
#pragma once

#include "TempDir.h"

#include <string>

class CFolderTree {
public:
    CFolderTree();

    const std::string& Root() const { return m_dir.Root(); }
    // strText with every "{R}" replaced by the root.
    std::string Expand(const std::string& strText) const;
    // The root followed by '/' and strRelative.
    std::string Path(const std::string& strRelative) const { return m_dir.Path(strRelative); }

private:
    CTempDir m_dir;
};
