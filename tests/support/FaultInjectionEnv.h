// A disk that fails when a test says so: an environment that passes every
// call to another one, logs the calls that touch the disk (every CEnv call
// except the clock's, and every call of the files it opens) in one sequence,
// and lets a table of rules fail, shorten or drop chosen ones, the way a real
// disk can. A test either adds rules of its own (fail this call on that
// path) or arms a plan that fails the Nth call of a class, and sweeps N over
// a run to see that no failure at any point loses a message.
//
// Calls are either reads (opening for reading, examining or listing, ReadAt,
// GetSize, GetIdentity) or writes (opening for writing, which may create a
// file and locks it; deleting, renaming, copying, making folders, setting
// permissions, flushing; WriteAt, SetLength, Sync).
//
// A failed call never reaches the target, except that a short transfer moves
// part of its bytes. Files opened here must not outlive the environment. One
// thread at a time.
#pragma once

#include "platform/EnvWrapper.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class FaultScope {
    Reads,
    Writes,
    ReadsAndWrites,
};

// What a rule does to a call it fires on. Each action can only happen to
// some calls; a rule chooses no other call, so its count of calls (and its
// Nth) runs over those alone.
enum class FaultAction {
    // Any call: it fails with the rule's errno and changes nothing.
    Fail,
    // ReadAt gets the first half of what it asked (whatever the file holds
    // behind it) and says it succeeded.
    ShortReadToldAsSuccess,
    // ReadAt or WriteAt moves the first half of its bytes, then fails with
    // the rule's errno.
    ShortTransfer,
    // A write that only answers yes or no (any write but OpenFile and
    // StageCopy) says it succeeded without reaching the disk.
    Drop,
    // OpenFile for writing succeeds, but the file it opens takes only nBytes
    // more written bytes: the write that crosses the limit puts down what
    // still fits and fails with the rule's errno, and so does every later
    // one that has bytes to write.
    FillUp,
    // GetFreeSpace or GetFileSize succeeds and answers nBytes.
    Answer,
};

// One line of the table: which calls it chooses, at which of them it fires,
// and what it does then.
struct FaultRule {
    // The call's name ("RenameFile", "WriteAt", ...); empty chooses any.
    std::string strCall;
    FaultScope scope = FaultScope::ReadsAndWrites;
    // Chooses by the paths the call names (both of a copy's or a rename's,
    // either may match); empty chooses any. See FaultPathIs and friends.
    std::function<bool(const std::string&)> pfnPath;
    // Chooses ReadAt and WriteAt by the range of bytes they ask for; a rule
    // with a range chooses no other call. Empty chooses any.
    std::function<bool(uint64_t nOffset, size_t nLength)> pfnRange;
    // The rule fires on the Nth call it chooses (1 = the first); 0 fires on
    // every one.
    uint64_t nOccurrence = 0;
    // With nOccurrence: it fires on every chosen call from the Nth on (a
    // dying disk).
    bool bPersistent = false;
    FaultAction action = FaultAction::Fail;
    // What a failing call leaves in errno; a call that tells a
    // FileErrorCause tells FileErrorCauseFromErrno of it.
    int nErrno = EIO;
    // For FillUp and Answer.
    uint64_t nBytes = 0;
};

// Path choices for FaultRule::pfnPath.
std::function<bool(const std::string&)> FaultPathIs(std::string strPath);
std::function<bool(const std::string&)> FaultPathEndsWith(std::string strEnding);
std::function<bool(const std::string&)> FaultPathContains(std::string strPart);

// The kinds of fault a sweep walks through; each is a rule (see RuleFor).
enum class FaultKind {
    // EIO: the call fails and changes nothing.
    Generic,
    // ENOSPC: as Generic, with the cause of a full disk where a cause is told.
    DiskFull,
    // ReadAt gets fewer bytes than asked before the end of the file and says
    // it succeeded.
    ShortReadReportedAsSuccess,
    // ReadAt gets fewer bytes than asked and says it failed.
    ShortReadReportedAsFailure,
    // WriteAt writes the first half of its bytes, then fails.
    ShortWrite,
};

// The Nth call of a class fails. A short transfer can only happen to a call
// that moves bytes, so a plan of that kind counts only ReadAt (short reads)
// or WriteAt (short writes) within its scope.
struct FaultPlan {
    // 1 = the first counted call; 0 = no call fails.
    uint64_t nCall = 0;
    // Once failed, every later counted call fails the same way (a dying disk).
    bool bPersistent = false;
    FaultKind kind = FaultKind::Generic;
    FaultScope scope = FaultScope::ReadsAndWrites;
};

// One call as the environment saw it.
struct FaultCall {
    // "OpenFile", "ReadAt", "SyncPath", ...
    std::string strName;
    std::string strPath;
    // The second path of CopyFile, RenameFile (the target) and StageCopy
    // (the folder); empty for other calls.
    std::string strTarget;
    bool bWrite = false;
    // ReadAt or WriteAt, with the range of bytes it asked for.
    bool bTransfer = false;
    uint64_t nOffset = 0;
    size_t nLength = 0;
    // A rule fired on it: it failed, moved fewer bytes, was dropped, took a
    // budget that it then crossed, or got a made-up answer.
    bool bFailed = false;
};

// "Name path", with " -> target" for a call that names two paths.
std::string DescribeCall(const FaultCall& call);

class CFaultInjectionEnv : public CEnvWrapper {
public:
    // Starts with no rule that fires (as after Disarm).
    explicit CFaultInjectionEnv(CEnv* pTarget);

    // Starts a new sequence whose only rule is plan's: the table, the counts,
    // the call log and the fired state begin again.
    void Arm(const FaultPlan& plan);
    // Starts a new sequence in which nothing fails; its rule counts every
    // call.
    void Disarm() { Arm(FaultPlan()); }
    // Adds a rule behind those in the table; the sequence goes on. Rules
    // that choose a call all count it; the first of them that fires acts.
    void AddRule(FaultRule rule);

    // The rule that stands for plan; it fires on no call when plan.nCall is
    // 0, but chooses (counts) the same calls.
    static FaultRule RuleFor(const FaultPlan& plan);
    // Whether rule chooses call, whatever its count: a sweep tells from one
    // healthy run's calls which N fails which of them.
    static bool Chooses(const FaultRule& rule, const FaultCall& call);
    static bool Counts(const FaultPlan& plan, const FaultCall& call) { return Chooses(RuleFor(plan), call); }

    // Calls seen since Arm, chosen by a rule or not.
    uint64_t GetCallCount() const { return m_arrCalls.size(); }
    // Calls that some rule chose since Arm.
    uint64_t GetCountedCalls() const { return m_nCounted; }
    // True once a rule fired: a run during which it stays false ran as on a
    // healthy disk, so a sweep can stop.
    bool HasFired() const { return m_nFailures > 0; }
    uint64_t GetFailureCount() const { return m_nFailures; }
    // Every call since Arm, in order.
    const std::vector<FaultCall>& GetCalls() const { return m_arrCalls; }
    // "#N Name path" of the first failed call, "" when none failed.
    std::string DescribeFirstFailure() const;

    std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) override;
    bool PathExists(const std::string& strPath) override;
    bool IsDirectory(const std::string& strPath) override;
    bool GetFileSize(const std::string& strPath, uint64_t* pnSize) override;
    bool GetFileStatus(const std::string& strPath, FileStatus* pStatus) override;
    bool GetCanonicalPath(const std::string& strPath, std::string* pstrCanonical) override;
    bool GetFreeSpace(const std::string& strPath, uint64_t* pnBytes) override;
    CStatus DeleteFile(const std::string& strPath) override;
    CStatus RenameFile(const std::string& strFrom, const std::string& strTo) override;
    CStatus CopyFile(const std::string& strFrom, const std::string& strTo) override;
    CStatus StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                      std::string* pstrCopy) override;
    CStatus SetFileMode(const std::string& strPath, uint32_t nMode) override;
    CStatus SetFileOwner(const std::string& strPath, uint32_t nOwner, uint32_t nGroup) override;
    CStatus CreateDirectory(const std::string& strPath, bool* pbExisted) override;
    bool SyncPath(const std::string& strPath) override;
    using CEnv::ListDirectory;
    // Trips "ListDirectory" for the folder, then "ExamineEntry" for each
    // entry the caller asks to examine, named by its path: a failed
    // examination leaves the entry unexamined, as one that went away.
    bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries, CStatus* pStatus,
                       const ExamineEntry& fnExamine) override;

    // Logs call and counts it for every rule that chooses it; returns the
    // rule that fires on it (valid until the table changes), or nullptr when
    // the call is to go through. Used by the files this environment opens.
    const FaultRule* Trip(FaultCall call);
    // Marks the last logged call failed: for a write that crossed its
    // file's budget after Trip let it through.
    void MarkLastCallFailed();

private:
    // A rule and how many calls it chose since Arm.
    struct RuleState {
        FaultRule rule;
        uint64_t nChosen = 0;
    };

    // Trips a call of the environment itself that takes one path.
    const FaultRule* TripPath(const char* pszName, bool bWrite, const std::string& strPath);
    const FaultRule* TripPaths(const char* pszName, const std::string& strPath, const std::string& strTarget);

    std::vector<RuleState> m_arrRules;
    uint64_t m_nCounted = 0;
    uint64_t m_nFailures = 0;
    std::vector<FaultCall> m_arrCalls;
};
