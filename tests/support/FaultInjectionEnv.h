// A disk that fails when a test says so: an environment that passes every
// call to another one, counts the calls that touch the disk (every CEnv call
// except the clock's, and every call of the files it opens) in one sequence,
// and fails the Nth of them, once or from then on, the way a real disk can
// fail. A test sweeps N over a run to see that no failure at any point loses
// a message.
//
// Calls are either reads (opening for reading, examining or listing, ReadAt,
// GetSize, GetIdentity) or writes (opening for writing, which may create a
// file and locks it; deleting, renaming, copying, making folders, setting
// permissions, flushing; WriteAt, SetLength, Sync). A plan counts the reads,
// the writes, or both. A short transfer can only happen to a call that moves
// bytes, so a plan of that kind counts only ReadAt (short reads) or WriteAt
// (short writes) within its scope.
//
// A failed call never reaches the target, except that a short transfer moves
// part of its bytes. Files opened here must not outlive the environment. One
// thread at a time.
#pragma once

#include "platform/EnvWrapper.h"

#include <cstdint>
#include <string>
#include <vector>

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

enum class FaultScope {
    Reads,
    Writes,
    ReadsAndWrites,
};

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
    bool bWrite = false;
    // ReadAt or WriteAt.
    bool bTransfer = false;
    bool bFailed = false;
};

class CFaultInjectionEnv : public CEnvWrapper {
public:
    explicit CFaultInjectionEnv(CEnv* pTarget);

    // Starts a new sequence under plan: counts, the call log and the fired
    // state begin again.
    void Arm(const FaultPlan& plan);
    // Starts a new sequence in which nothing fails.
    void Disarm() { Arm(FaultPlan()); }

    // Calls seen since Arm, counted by the plan or not.
    uint64_t GetCallCount() const { return m_arrCalls.size(); }
    // Calls the plan counted since Arm.
    uint64_t GetCountedCalls() const { return m_nCounted; }
    // True once the plan failed a call: a run during which it stays false ran
    // as on a healthy disk, so a sweep can stop.
    bool HasFired() const { return m_nFailures > 0; }
    uint64_t GetFailureCount() const { return m_nFailures; }
    // Every call since Arm, in order.
    const std::vector<FaultCall>& GetCalls() const { return m_arrCalls; }
    // "#N Name path" of the first failed call, "" when none failed.
    std::string DescribeFirstFailure() const;

    std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, FileErrorCause* pCause) override;
    bool PathExists(const std::string& strPath) override;
    bool IsDirectory(const std::string& strPath) override;
    bool GetFileSize(const std::string& strPath, uint64_t* pnSize) override;
    bool GetFileStatus(const std::string& strPath, FileStatus* pStatus) override;
    bool GetCanonicalPath(const std::string& strPath, std::string* pstrCanonical) override;
    bool GetFreeSpace(const std::string& strPath, uint64_t* pnBytes) override;
    FileErrorCause DeleteFile(const std::string& strPath) override;
    FileErrorCause RenameFile(const std::string& strFrom, const std::string& strTo) override;
    FileErrorCause CopyFile(const std::string& strFrom, const std::string& strTo) override;
    FileErrorCause StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                             std::string* pstrCopy) override;
    FileErrorCause SetFileMode(const std::string& strPath, uint32_t nMode) override;
    FileErrorCause CreateDirectory(const std::string& strPath, bool* pbExisted) override;
    bool SyncPath(const std::string& strPath) override;
    bool ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries) override;

    // Whether plan counts call (so that a sweep can tell from one run's calls
    // which N fails which of them).
    static bool Counts(const FaultPlan& plan, const FaultCall& call);

    // How a call of the given class fares under the plan. Used by the files
    // this environment opens as well.
    enum class CallClass { ReadTransfer, OtherRead, WriteTransfer, OtherWrite };
    // Records the call; true when it must fail (GetFailKind says how).
    bool Trip(CallClass callClass, const char* pszName, const std::string& strPath);
    FaultKind GetFailKind() const { return m_plan.kind; }
    // The cause a failed call reports.
    FileErrorCause GetFailCause() const;

private:
    FaultPlan m_plan;
    uint64_t m_nCounted = 0;
    uint64_t m_nFailures = 0;
    std::vector<FaultCall> m_arrCalls;
};
