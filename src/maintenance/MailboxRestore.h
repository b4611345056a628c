// Puts a mailbox back from one of its backup copies, as crash-safely as a
// compaction puts its rebuilt pair in place, and so that the restore can
// itself be undone:
//   1. the copy must be a whole pair (both files there, and as large as its
//      manifest recorded), and the mailbox must not be waiting for an
//      interrupted run's restore;
//   2. the mailbox is locked, and its present files are copied under a free
//      name into the installation's own backup folder (the report's backup
//      copy, recorded by the run scope with "restore" as its run);
//   3. the copy's data and index files are copied into a temporary pair
//      below "Temp/", which CMailboxHandOver puts in the mailbox's place
//      (restore note, whole files renamed in), after which the temporary
//      pair is removed.
// A failure before step 3 changes nothing; one during it leaves the mailbox
// as it was or waiting to be put back from the temporary pair, as a
// compaction would. UI thread (or the command line's one thread); the scope
// and the services must outlive the object.
#pragma once

#include "maintenance/BackupManifest.h"
#include "maintenance/RunReport.h"
#include "maintenance/UserPrompts.h"
#include "platform/Services.h"

#include <string>

class CRunScope;

class CMailboxRestore {
public:
    // strUserFoldersDir ends with the separator.
    CMailboxRestore(CRunScope& scope, std::string strUserFoldersDir, const Services& services);
    virtual ~CMailboxRestore() = default;

    // Puts strMailbox (a base path) back from the pair strCopyBase; pRecord
    // is the copy's manifest record, or null for a copy no manifest knows.
    // The host program is closed first through prompts (as for every run).
    // The report's one mailbox says whether it was done and why not; the
    // report's end is Busy or HostKeptRunning when nothing was tried.
    const RunReport& Run(const std::string& strMailbox, const std::string& strCopyBase, const BackupRecord* pRecord,
                         CUserPrompts& prompts);

    // The line a restore ends with, from its report.
    static std::string ResultLine(const RunReport& report);

private:
    bool PutBack(const std::string& strMailbox, const std::string& strCopyBase, const BackupRecord* pRecord,
                 MailboxReport& report);

    CRunScope& m_scope;
    std::string m_strUserFoldersDir;
    Services m_services;
    RunReport m_report;
};
