// Turns the names given on the command line into the mailboxes a run takes.
// A name is a mailbox's path below the working directory without extension
// ("Mail/Sent"), a folder's path ("Mail" or "Mail/": every mailbox below it),
// or a shell-style pattern matched against both ("Customers/*", "*/Sent";
// '*' stays within one folder level). Names are read as printed (CNameText),
// so bytes that are not UTF-8 can be given escaped.
#pragma once

#include <map>
#include <string>
#include <vector>

class CMailboxSelector {
public:
    // mapBases: every mailbox a run may take, its key (any handle) -> base
    // path; strWorkDir ends with the separator.
    CMailboxSelector(const std::map<uint64_t, std::string>& mapBases, std::string strWorkDir);

    // The keys of the mailboxes arrNames select, in key order. False when a
    // name selects nothing; *pstrUnmatched then holds the first such name.
    bool Select(const std::vector<std::string>& arrNames, std::vector<uint64_t>* pArrKeys,
                std::string* pstrUnmatched) const;

    // A mailbox's path below the working directory, as printed.
    std::string RelativeName(const std::string& strBase) const;

private:
    bool Matches(const std::string& strName, const std::string& strRelative) const;

    const std::map<uint64_t, std::string>& m_mapBases;
    std::string m_strWorkDir;
};
