// One run's hold on its installation, the same for a maintenance run and a
// migration, from the wizard or the command line: the front end makes it
// when a run begins and drops it when the run is over, and hands it to the
// run, which never takes the lock again.
//
// It takes the installation's lock once, when it is made: the lock file
// ".pelloquin.lock" in the working directory, held with an exclusive flock
// that the kernel drops when the process ends, however it ends. Another
// holder (in this process or another) makes it unheld, and the run must stop
// without changing anything. While held, SettleRestores finishes what an
// interrupted compact or repair left, and Record writes what the run did to
// the backup folders' manifests and to the run log.
//
// UI thread (or the command line's one thread); the services must outlive it.
#pragma once

#include "maintenance/MailboxHandOver.h"
#include "maintenance/RunLog.h"
#include "maintenance/RunReport.h"
#include "platform/Services.h"

#include <memory>
#include <string>
#include <vector>

class CInstallationLock;

// What Record could not write; success and true when all went well.
struct RunRecordResult {
    // The first backup folder's manifest that could not be written, and why.
    CStatus manifests;
    bool bLog = true;
    // The run log's file, for a message when it could not be written.
    std::string strLogPath;
};

class CRunScope {
public:
    // Takes the lock of the installation at strWorkingDir (ending with the
    // separator; the lock file is created when missing and never removed).
    // An empty working directory names no installation: nothing is locked
    // and the scope counts as held.
    CRunScope(std::string strWorkingDir, const Services& services);
    ~CRunScope();

    CRunScope(const CRunScope&) = delete;
    CRunScope& operator=(const CRunScope&) = delete;

    bool IsHeld() const;
    // Why the scope is not held, as a sentence for the user; "" when held.
    const std::string& GetProblem() const;
    const std::string& GetWorkingDir() const { return m_strWorkingDir; }

    // Settles every restore an interrupted hand-over left waiting (nothing
    // when the scope is not held). What one call could not settle a later
    // call tries again, e.g. once the host program that held a mailbox is
    // closed; each mailbox keeps the outcome of its latest try.
    void SettleRestores();
    // For a writer that is no run (an append): settles the restore that
    // strMailbox waits for, if a note in strWorkingDir's temporary folder
    // names it, so that nothing is added to a half-replaced pair. The
    // installation's lock is taken only then: appends otherwise go on beside
    // a run. "" when the mailbox may be written (nothing waited, or its
    // restore is settled now and the old or the rebuilt pair stands whole);
    // otherwise why not, as a sentence, and nothing was written.
    static std::string SettleBeforeWriting(const std::string& strWorkingDir, const std::string& strMailbox,
                                           const Services& services);

    // The restores settled so far, or still waiting, with their outcomes.
    const std::vector<RestoreReport>& GetRestores() const { return m_arrRestores; }

    // Appends a line for each backup copy of report to its folder's manifest
    // (naming strCommand as the run that made it) and an entry for the run
    // (strCommand, ended with strResult) to the run log. The run's own files are never touched; a record that could not
    // be written is told in the result.
    RunRecordResult Record(const std::string& strCommand, const RunReport& report, const std::string& strResult) const;
    // An entry for a migration (strCommand, ended with strResult, each old
    // file it was given with what became of it) in the run log; false when
    // it could not be written.
    bool RecordMigration(const std::string& strCommand, const std::string& strResult,
                         const std::vector<CRunLog::Item>& arrFiles) const;

private:
    std::string m_strWorkingDir;
    Services m_services;
    std::unique_ptr<CInstallationLock> m_pLock;
    std::vector<RestoreReport> m_arrRestores;
};
