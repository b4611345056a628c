// What a maintenance run needs from the front end that started it, in the
// run's own terms: which of the mailboxes it was given to work on, the
// questions it asks, how far it got, and whether the user asked it to stop.
// The command line answers from its flags; the wizard's processing page
// (CPageRunObserver) maps it onto its check boxes and progress bar.
//
// Called on the thread that called CMaintenanceRuns::Run, and only during it.
#pragma once

#include "maintenance/MaintenanceOperation.h"
#include "maintenance/RunReport.h"
#include "maintenance/UserPrompts.h"

#include <cstddef>
#include <cstdint>
#include <string>

// How far a run is into the mailbox at work: nDone of nTotal units. For a
// compaction the units are its live messages, nDone the one being copied
// (from 1); for a repair, bytes of the data file read. Backups and cleaning
// tell no progress within a mailbox.
struct MailboxProgress {
    uint64_t nDone = 0;
    uint64_t nTotal = 0;
};

class CRunObserver : public CUserPrompts {
public:
    // Whether the run is to work on the nMailbox-th mailbox it was given;
    // asked when the run reaches it, so a choice changed meanwhile counts.
    virtual bool ShouldProcess(size_t nMailbox) = 0;

    // Handles pending user-interface events, where a request to stop may
    // arrive; it is seen at the next AbortRequested. Called between units
    // of work.
    virtual void PumpEvents() = 0;
    virtual bool AbortRequested() = 0;

    // The folder picker titled strTitle, starting at strInitialFolder. On OK
    // stores the chosen folder and returns true; false when cancelled.
    virtual bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                              std::string* pstrFolder) = 0;

    // A backup, repair or clean run begins going through its nMailboxes
    // mailboxes, one by one (a compaction tells only OnProgress).
    virtual void OnPassStarted(size_t nMailboxes) { (void)nMailboxes; }
    // The run reached its nMailbox-th mailbox; bProcess is what
    // ShouldProcess answered for it.
    virtual void OnMailboxReached(size_t nMailbox, bool bProcess)
    {
        (void)nMailbox;
        (void)bProcess;
    }
    // A chosen mailbox's work begins: its report holds its base path and
    // size before.
    virtual void OnMailboxStarted(const MailboxReport& report) { (void)report; }
    // Told with 0 done as the work within the mailbox begins, then as it
    // goes.
    virtual void OnProgress(const MailboxProgress& progress) { (void)progress; }
    // A mailbox the run worked on is done or failed, and its report is final.
    // Mailboxes the run never reached are only in the run's report.
    virtual void OnMailboxFinished(const MailboxReport& report) { (void)report; }
};
