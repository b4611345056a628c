// What a maintenance run did, mailbox by mailbox, and how it ended: what the
// command line prints and returns as its exit status, and what the wizard's
// prompt line does not have room for. The runs fill it; nothing else does.
// A plain value: copied freely, read on any thread once the run has ended.
#pragma once

#include "maintenance/MailboxHandOver.h"
#include "platform/Status.h"

#include <cstdint>
#include <string>
#include <vector>

enum class MailboxOutcome {
    Done,
    // Checked, but the run could not do it; the mailbox is as it was.
    Failed,
    // The run ended (Abort, or an error that ends a run) before or while it
    // worked on this mailbox; the mailbox is as it was.
    NotReached,
};

// The word the command line, its JSON report and the run log use for an
// outcome.
inline const char* OutcomeText(MailboxOutcome outcome)
{
    switch (outcome) {
    case MailboxOutcome::Done:
        return "done";
    case MailboxOutcome::Failed:
        return "failed";
    case MailboxOutcome::NotReached:
        return "skipped";
    }
    return "skipped";
}

struct MailboxReport {
    std::string strBase;
    MailboxOutcome outcome = MailboxOutcome::NotReached;
    // Why it was not done; for a done one, anything the user should still
    // know (a companion file that could not be removed). One sentence.
    std::string strReason;
    // The failed file operation behind strReason, when one was: its cause,
    // its file and the system's words. Success otherwise.
    CStatus status;
    // Bytes of the data and index files before and after the run.
    uint64_t nSizeBefore = 0;
    uint64_t nSizeAfter = 0;
    // The base path of the backup copy made of it, if any.
    std::string strBackupBase;
    // A restore: the base path of the copy it was to be put back from.
    std::string strRestoredFrom;
};

enum class RunEnd {
    // Every checked mailbox was worked on (done or failed).
    Finished,
    // Another run holds the installation; nothing was changed.
    Busy,
    // The user kept Zarvell running; nothing was changed.
    HostKeptRunning,
    NothingSelected,
    // Backup was asked for without a folder; nothing was changed.
    NoBackupFolder,
    Aborted,
    // A file error ended the run (strError says which).
    EndedByError,
};

struct RunReport {
    RunEnd end = RunEnd::Finished;
    std::string strError;
    // Restores of earlier, interrupted hand-overs settled (or not) first.
    std::vector<RestoreReport> arrRestores;
    // Every checked mailbox, in the order the run met them.
    std::vector<MailboxReport> arrMailboxes;

    int CountOf(MailboxOutcome outcome) const
    {
        int nCount = 0;
        for (const MailboxReport& mailbox : arrMailboxes)
            nCount += mailbox.outcome == outcome ? 1 : 0;
        return nCount;
    }
    // True when the run did all that was asked of it.
    bool IsComplete() const
    {
        if (end != RunEnd::Finished || CountOf(MailboxOutcome::Done) != static_cast<int>(arrMailboxes.size()))
            return false;
        for (const RestoreReport& restore : arrRestores) {
            if (!restore.strProblem.empty())
                return false;
        }
        return true;
    }
};
