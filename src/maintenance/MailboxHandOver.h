// Puts a rebuilt mailbox in place of the old one so that no message is ever
// lost, whatever happens meanwhile (a crash, a full disk, a file that cannot
// be removed), and finishes what an interrupted hand-over left.
//
// Compact and repair write the new pair as a temporary mailbox in the
// working directory's "Temp" folder. The hand-over then, while the caller
// still holds the mailbox's lock:
//   1. makes whole, flushed copies of the temporary pair beside the mailbox,
//      under short hidden names, with the mailbox's own permission bits;
//   2. writes a restore note (CRestoreMarker) beside the temporary pair;
//   3. renames the copies over the data file, then over the index file (an
//      opener takes the index's lock first, so it never uses a data file
//      newer than its index), and flushes the folder;
//   4. removes the note, then the mailbox's companion files.
// Until step 4 the note names the mailbox: a later run that finds it puts
// the temporary pair in place again, or drops the note when neither old file
// was replaced or both were (appends change sizes, never device and inode).
// A half-replaced pair that was written to since keeps its note, and the
// run says so: putting the copy back would lose what was added. Writers of
// this program settle the note before they write. A temporary base whose note cannot be settled is
// left alone with its note; later rewrites use the next free temporary base
// ("Repair_Mailbox1", ...), so one stuck mailbox never blocks the others.
//
// UI thread only. Nothing here throws.
#pragma once

#include "platform/Env.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class HandOverResult {
    // The rebuilt pair is the mailbox's pair now.
    Done,
    // The mailbox's files were not touched; the temporary pair may be
    // removed.
    NotStarted,
    // The mailbox is waiting to be restored from the temporary pair, whose
    // note names it; the pair must not be touched.
    Pending,
};

// One restore a run settled, or could not.
struct RestoreReport {
    std::string strTempBase;
    std::string strMailbox;
    // Restored from the temporary pair (true), or found whole and the note
    // dropped (false).
    bool bRestored = false;
    // Empty when settled; otherwise what stands in the way and how to put
    // the mailbox back by hand.
    std::string strProblem;
};

// A temporary pair a finished rewrite left behind.
struct LeftCopy {
    std::string strTempBase;
    // The mailbox it was put in place of; "" when no note says.
    std::string strMailbox;
    // Bytes of its data and index files.
    uint64_t nDataSize = 0;
    uint64_t nIndexSize = 0;
};

// A mailbox waiting to be restored, as a note says.
struct PendingRestore {
    std::string strTempBase;
    // Empty when the note cannot be read.
    std::string strMailbox;
};

class CMailboxHandOver {
public:
    // strWorkingDir ends with the separator; every mailbox a note may name
    // lies below it.
    CMailboxHandOver(std::string strWorkingDir, CEnv* pEnv);

    // Puts the flushed pair strTemp in place of strMailbox's data and index
    // files (steps above), and on Done leaves a note beside strTemp naming
    // strMailbox. The caller holds strMailbox's lock and keeps it until this
    // returns. *pstrProblem says what failed (NotStarted, Pending), or names
    // a companion file that could not be removed or a note that could not be
    // written (Done).
    HandOverResult PutInPlace(const std::string& strMailbox, const std::string& strTemp, std::string* pstrProblem);

    // Settles every note in the temporary folder, the oldest base first.
    std::vector<RestoreReport> FinishPendingRestores();

    // The notes in the temporary folder, settled or not.
    std::vector<PendingRestore> ListPendingRestores();

    // The temporary pairs that finished hand-overs left (no restore note),
    // with the mailbox each was put in place of: after PutInPlace is Done,
    // a note beside the pair names it.
    std::vector<LeftCopy> ListLeftCopies();

    // Removes a temporary pair with its note, when nothing needs it any
    // more; what cannot be removed stays, to be replaced by a later rewrite.
    void DropTempPair(const std::string& strTemp);
    // The temporary base whose note names strMailbox (its folder, however
    // either path spells it, and its name), or "" when no note does.
    std::string FindWaitingCopy(const std::string& strMailbox);

    // The temporary base a new rewrite may use: "Temp/Repair_Mailbox", or
    // the first numbered one without a note when that one is still pending.
    std::string GetFreeTempBase();

    // Removes the hidden copies a killed run left in strFolder (only files
    // whose names begin with the hidden-copy prefix). Call only while the
    // installation's run lock is held.
    void RemoveLeftovers(const std::string& strFolder);

    // Where a waiting mailbox's complete copy is and how to put it back.
    static std::string ByHandText(const std::string& strMailbox, const std::string& strTempBase);

private:
    RestoreReport FinishRestore(const std::string& strTempBase);
    bool IsInsideInstallation(const std::string& strMailbox);
    // Step 1: staged copies of strTemp's data and index files beside
    // strMailbox. False with *pstrProblem (and nothing left) when it failed.
    bool StagePair(const std::string& strTemp, const std::string& strMailbox, std::string* pstrStagedData,
                   std::string* pstrStagedIndex, std::string* pstrProblem);
    // The temporary bases below "Temp/" that have a file ending with
    // strSuffix, "Repair_Mailbox" first, then by number.
    std::vector<std::string> TempBasesWith(std::string_view strSuffix);
    // The note ListLeftCopies reads: strMailbox on one line.
    CStatus WriteLeftCopyNote(const std::string& strTemp, const std::string& strMailbox);

    std::string m_strWorkingDir;
    CEnv* m_pEnv;
};
