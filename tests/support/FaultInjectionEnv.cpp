/*
 * Puts a table of fault rules between a caller and a wrapped environment. Each overridden call
 * describes itself as a FaultCall and goes to Trip, which logs it, counts it for the rules that
 * choose it and returns the rule that fires, or null. The calling method then carries out that
 * rule's action or forwards to the target. Opened files are wrapped too and use the same Trip, so
 * file and environment calls share one log and one set of counts. A FillUp rule fires at the
 * opening, and the file carries it on as a byte budget.
 */
#include "FaultInjectionEnv.h"

#include "platform/FileWrapper.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace {

// The Nth chosen call of a plan that fails none: no run gets that far.
constexpr uint64_t NeverOccurs = std::numeric_limits<uint64_t>::max();

bool IsTransfer(const FaultCall& call, bool bWrite)
{
    return call.bTransfer && call.bWrite == bWrite;
}

// Whether action can happen to call at all.
bool CanAct(FaultAction action, const FaultCall& call)
{
    switch (action) {
    case FaultAction::Fail:
        return true;
    case FaultAction::ShortReadToldAsSuccess:
        return IsTransfer(call, false);
    case FaultAction::ShortTransfer:
        return call.bTransfer;
    // The two excluded calls hand something back, an open file or the copy's name, which a
    // pretended success could not supply.
    case FaultAction::Drop:
        return call.bWrite && call.strName != "OpenFile" && call.strName != "StageCopy";
    case FaultAction::FillUp:
        return call.bWrite && call.strName == "OpenFile";
    case FaultAction::Answer:
        return call.strName == "GetFreeSpace" || call.strName == "GetFileSize";
    }
    return false;
}

CStatus StatusOf(const FaultRule& rule, const std::string& strPath)
{
    return CStatus::FromErrno(rule.nErrno, strPath);
}

// An examining call the rule failed: it answers nothing.
bool Failed(const FaultRule* pRule)
{
    if (pRule)
        errno = pRule->nErrno;
    return pRule != nullptr;
}

// A changing call with a cause: the rule's failure or its pretended success.
CStatus Outcome(const FaultRule& rule, const std::string& strPath)
{
    // Fail and Drop are the only actions CanAct lets through to the methods that end here, so
    // whatever is not Drop is a failure.
    if (rule.action == FaultAction::Drop)
        return CStatus::Ok();
    errno = rule.nErrno;
    return StatusOf(rule, strPath);
}

// A file whose calls go through the environment's rules.
class CFaultInjectionFile : public CFileWrapper {
public:
    CFaultInjectionFile(std::unique_ptr<CFile> pTarget, CFaultInjectionEnv* pEnv, std::string strPath,
                        const FaultRule* pFillUp)
        : CFileWrapper(std::move(pTarget)), m_pEnv(pEnv), m_strPath(std::move(strPath))
    {
        // The limit and its errno are copied, so the file keeps its budget even when Arm or
        // AddRule later changes the table and invalidates the rule pointer.
        if (pFillUp) {
            m_nBudget = pFillUp->nBytes;
            m_nBudgetErrno = pFillUp->nErrno;
        }
    }

    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
    {
        if (pnRead)
            *pnRead = 0;
        const FaultRule* pRule = m_pEnv->Trip(Transfer("ReadAt", false, nOffset, nLength));
        if (!pRule)
            return CFileWrapper::ReadAt(nOffset, pBuffer, nLength, pnRead);
        if (pRule->action == FaultAction::Fail) {
            errno = pRule->nErrno;
            return false;
        }
        // Half of what was asked, however much the file holds behind it.
        size_t nGot = 0;
        // Integer division rounds down: a request for 5 bytes reads 2, and one for 1 byte reads
        // none. The count comes through a local because pnRead may be null.
        const bool bRead = CFileWrapper::ReadAt(nOffset, pBuffer, nLength / 2, &nGot);
        if (pnRead)
            *pnRead = nGot;
        if (bRead && pRule->action == FaultAction::ShortReadToldAsSuccess)
            return true;
        errno = pRule->nErrno;
        return false;
    }

    bool WriteAt(uint64_t nOffset, const void* pBuffer, size_t nLength) override
    {
        // Rules come before the budget: a write that a rule drops, shortens or fails takes nothing
        // from m_nBudget, not even for the half that was put down.
        const FaultRule* pRule = m_pEnv->Trip(Transfer("WriteAt", true, nOffset, nLength));
        if (pRule) {
            if (pRule->action == FaultAction::Drop)
                return true;
            if (pRule->action == FaultAction::ShortTransfer && nLength / 2 > 0)
                CFileWrapper::WriteAt(nOffset, pBuffer, nLength / 2);
            errno = pRule->nErrno;
            return false;
        }
        // With a budget of 10, a first write of 6 leaves 4; a second write of 6 skips this branch,
        // puts down 4 bytes below and fails. The budget is then 0, and only a write of 0 bytes
        // still passes. It counts bytes written, not file size, so overwriting the same range uses
        // it up as well.
        if (!m_nBudget || nLength <= *m_nBudget) {
            if (m_nBudget)
                *m_nBudget -= nLength;
            return CFileWrapper::WriteAt(nOffset, pBuffer, nLength);
        }
        if (*m_nBudget > 0)
            CFileWrapper::WriteAt(nOffset, pBuffer, static_cast<size_t>(*m_nBudget));
        m_nBudget = 0;
        // Trip logged this write as passed, because the budget is known only here. It must still
        // be the last entry in the log, so nothing may be logged between Trip and this call.
        m_pEnv->MarkLastCallFailed();
        errno = m_nBudgetErrno;
        return false;
    }

    bool GetSize(uint64_t* pnSize) override
    {
        return Passes(m_pEnv->Trip(Plain("GetSize", false))) && CFileWrapper::GetSize(pnSize);
    }

    bool GetIdentity(uint64_t* pnDevice, uint64_t* pnInode) override
    {
        return Passes(m_pEnv->Trip(Plain("GetIdentity", false))) && CFileWrapper::GetIdentity(pnDevice, pnInode);
    }

    bool SetLength(uint64_t nLength) override
    {
        const FaultRule* pRule = m_pEnv->Trip(Plain("SetLength", true));
        if (pRule && pRule->action == FaultAction::Drop)
            return true;
        return Passes(pRule) && CFileWrapper::SetLength(nLength);
    }

    bool Sync() override
    {
        const FaultRule* pRule = m_pEnv->Trip(Plain("Sync", true));
        if (pRule && pRule->action == FaultAction::Drop)
            return true;
        return Passes(pRule) && CFileWrapper::Sync();
    }

private:
    FaultCall Plain(const char* pszName, bool bWrite) const
    {
        FaultCall call;
        call.strName = pszName;
        call.strPath = m_strPath;
        call.bWrite = bWrite;
        return call;
    }

    FaultCall Transfer(const char* pszName, bool bWrite, uint64_t nOffset, size_t nLength) const
    {
        FaultCall call = Plain(pszName, bWrite);
        call.bTransfer = true;
        call.nOffset = nOffset;
        call.nLength = nLength;
        return call;
    }

    // A call that only fails: true when no rule fired on it.
    static bool Passes(const FaultRule* pRule)
    {
        if (!pRule)
            return true;
        errno = pRule->nErrno;
        return false;
    }

    CFaultInjectionEnv* m_pEnv;
    std::string m_strPath;
    // Bytes the file still takes, when a FillUp rule fired on its opening.
    std::optional<uint64_t> m_nBudget;
    int m_nBudgetErrno = 0;
};

} // namespace

std::function<bool(const std::string&)> FaultPathIs(std::string strPath)
{
    return [strPath = std::move(strPath)](const std::string& strCandidate) { return strCandidate == strPath; };
}

std::function<bool(const std::string&)> FaultPathEndsWith(std::string strEnding)
{
    return [strEnding = std::move(strEnding)](const std::string& strCandidate) {
        return strCandidate.ends_with(strEnding);
    };
}

std::function<bool(const std::string&)> FaultPathContains(std::string strPart)
{
    return [strPart = std::move(strPart)](const std::string& strCandidate) {
        return strCandidate.find(strPart) != std::string::npos;
    };
}

CFaultInjectionEnv::CFaultInjectionEnv(CEnv* pTarget) : CEnvWrapper(pTarget)
{
    // Puts one rule in the table that chooses every call and never fires, so GetCountedCalls works
    // before any other Arm.
    Disarm();
}

void CFaultInjectionEnv::Arm(const FaultPlan& plan)
{
    m_arrRules.clear();
    m_arrRules.push_back({RuleFor(plan)});
    m_nCounted = 0;
    m_nFailures = 0;
    m_arrCalls.clear();
}

void CFaultInjectionEnv::AddRule(FaultRule rule)
{
    // The new rule starts with a count of 0: its nOccurrence runs from the moment it is added, not
    // from Arm. The rule put there by Arm stays in front and wins when both fire on the same call.
    m_arrRules.push_back({std::move(rule)});
}

FaultRule CFaultInjectionEnv::RuleFor(const FaultPlan& plan)
{
    FaultRule rule;
    rule.scope = plan.scope;
    // Zero has opposite meanings on the two sides: in a plan it fails no call, in a rule it fires
    // on every one. Copying it unchanged would make Disarm fail every call.
    rule.nOccurrence = plan.nCall == 0 ? NeverOccurs : plan.nCall;
    rule.bPersistent = plan.bPersistent;
    switch (plan.kind) {
    case FaultKind::Generic:
        break;
    case FaultKind::DiskFull:
        rule.nErrno = ENOSPC;
        break;
    // No strCall is needed, as CanAct admits only ReadAt for this action; ShortTransfer fits both
    // transfers, so the two cases below must name theirs.
    case FaultKind::ShortReadReportedAsSuccess:
        rule.action = FaultAction::ShortReadToldAsSuccess;
        break;
    case FaultKind::ShortReadReportedAsFailure:
        rule.strCall = "ReadAt";
        rule.action = FaultAction::ShortTransfer;
        break;
    case FaultKind::ShortWrite:
        rule.strCall = "WriteAt";
        rule.action = FaultAction::ShortTransfer;
        break;
    }
    return rule;
}

bool CFaultInjectionEnv::Chooses(const FaultRule& rule, const FaultCall& call)
{
    if (!rule.strCall.empty() && rule.strCall != call.strName)
        return false;
    if ((call.bWrite && rule.scope == FaultScope::Reads) || (!call.bWrite && rule.scope == FaultScope::Writes))
        return false;
    if (!CanAct(rule.action, call))
        return false;
    // For a call with one path strTarget is empty, and it must not be tried: a predicate that
    // accepts an empty string would otherwise choose that call although its real path was refused.
    if (rule.pfnPath && !rule.pfnPath(call.strPath) && (call.strTarget.empty() || !rule.pfnPath(call.strTarget)))
        return false;
    return !rule.pfnRange || (call.bTransfer && rule.pfnRange(call.nOffset, call.nLength));
}

std::string DescribeCall(const FaultCall& call)
{
    return call.strName + " " + call.strPath + (call.strTarget.empty() ? "" : " -> " + call.strTarget);
}

std::string CFaultInjectionEnv::DescribeFirstFailure() const
{
    // The number is the position in the whole log, not among the counted calls: if a rule that
    // chooses only writes fires on its first write after two reads, this says #3, though its
    // nOccurrence is 1.
    for (size_t i = 0; i < m_arrCalls.size(); ++i) {
        if (m_arrCalls[i].bFailed)
            return "#" + std::to_string(i + 1) + " " + DescribeCall(m_arrCalls[i]);
    }
    return std::string();
}

const FaultRule* CFaultInjectionEnv::Trip(FaultCall call)
{
    const FaultRule* pFired = nullptr;
    bool bChosen = false;
    // The loop goes on after a rule has fired, because each rule that chooses the call has to
    // count it. Stopping early would shift the Nth call of the rules further down.
    for (RuleState& state : m_arrRules) {
        if (!Chooses(state.rule, call))
            continue;
        bChosen = true;
        const uint64_t nChosen = ++state.nChosen;
        const uint64_t nOccurrence = state.rule.nOccurrence;
        // With nOccurrence 3, a plain rule fires on its third chosen call alone, a persistent one
        // on the third, the fourth and so on. With NeverOccurs no run makes enough calls for
        // either comparison to come true.
        const bool bFires =
            nOccurrence == 0 || nChosen == nOccurrence || (state.rule.bPersistent && nChosen > nOccurrence);
        if (bFires && !pFired)
            pFired = &state.rule;
    }
    if (bChosen)
        ++m_nCounted;
    // A budget taken is no fault yet: only the write that crosses it is.
    call.bFailed = pFired && pFired->action != FaultAction::FillUp;
    if (call.bFailed)
        ++m_nFailures;
    m_arrCalls.push_back(std::move(call));
    return pFired;
}

void CFaultInjectionEnv::MarkLastCallFailed()
{
    if (!m_arrCalls.back().bFailed) {
        m_arrCalls.back().bFailed = true;
        ++m_nFailures;
    }
}

const FaultRule* CFaultInjectionEnv::TripPath(const char* pszName, bool bWrite, const std::string& strPath)
{
    FaultCall call;
    call.strName = pszName;
    call.strPath = strPath;
    call.bWrite = bWrite;
    return Trip(std::move(call));
}

const FaultRule* CFaultInjectionEnv::TripPaths(const char* pszName, const std::string& strPath,
                                               const std::string& strTarget)
{
    FaultCall call;
    call.strName = pszName;
    call.strPath = strPath;
    call.strTarget = strTarget;
    call.bWrite = true;
    return Trip(std::move(call));
}

std::unique_ptr<CFile> CFaultInjectionEnv::OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus)
{
    const FaultRule* pRule = TripPath("OpenFile", mode != FileOpenMode::Read, strPath);
    if (pRule && pRule->action == FaultAction::Fail) {
        if (pStatus)
            *pStatus = StatusOf(*pRule, strPath);
        errno = pRule->nErrno;
        return nullptr;
    }
    std::unique_ptr<CFile> pFile = CEnvWrapper::OpenFile(strPath, mode, pStatus);
    if (!pFile)
        return nullptr;
    // A rule still here can only be FillUp, since Fail returned above and CanAct allows an opening
    // no other action. A null pRule gives a file without a limit.
    return std::make_unique<CFaultInjectionFile>(std::move(pFile), this, strPath, pRule);
}

bool CFaultInjectionEnv::PathExists(const std::string& strPath)
{
    return !Failed(TripPath("PathExists", false, strPath)) && CEnvWrapper::PathExists(strPath);
}

bool CFaultInjectionEnv::IsDirectory(const std::string& strPath)
{
    return !Failed(TripPath("IsDirectory", false, strPath)) && CEnvWrapper::IsDirectory(strPath);
}

bool CFaultInjectionEnv::GetFileSize(const std::string& strPath, uint64_t* pnSize)
{
    const FaultRule* pRule = TripPath("GetFileSize", false, strPath);
    // Must come before Failed, which would turn this rule into an error. The target is not asked,
    // so the answer is given even for a path that does not exist.
    if (pRule && pRule->action == FaultAction::Answer) {
        *pnSize = pRule->nBytes;
        return true;
    }
    return !Failed(pRule) && CEnvWrapper::GetFileSize(strPath, pnSize);
}

bool CFaultInjectionEnv::GetFileStatus(const std::string& strPath, FileStatus* pStatus)
{
    return !Failed(TripPath("GetFileStatus", false, strPath)) && CEnvWrapper::GetFileStatus(strPath, pStatus);
}

bool CFaultInjectionEnv::GetCanonicalPath(const std::string& strPath, std::string* pstrCanonical)
{
    return !Failed(TripPath("GetCanonicalPath", false, strPath)) &&
           CEnvWrapper::GetCanonicalPath(strPath, pstrCanonical);
}

bool CFaultInjectionEnv::GetFreeSpace(const std::string& strPath, uint64_t* pnBytes)
{
    const FaultRule* pRule = TripPath("GetFreeSpace", false, strPath);
    if (pRule && pRule->action == FaultAction::Answer) {
        *pnBytes = pRule->nBytes;
        return true;
    }
    return !Failed(pRule) && CEnvWrapper::GetFreeSpace(strPath, pnBytes);
}

CStatus CFaultInjectionEnv::DeleteFile(const std::string& strPath)
{
    const FaultRule* pRule = TripPath("DeleteFile", true, strPath);
    return pRule ? Outcome(*pRule, strPath) : CEnvWrapper::DeleteFile(strPath);
}

CStatus CFaultInjectionEnv::RenameFile(const std::string& strFrom, const std::string& strTo)
{
    const FaultRule* pRule = TripPaths("RenameFile", strFrom, strTo);
    return pRule ? Outcome(*pRule, strTo) : CEnvWrapper::RenameFile(strFrom, strTo);
}

CStatus CFaultInjectionEnv::CopyFile(const std::string& strFrom, const std::string& strTo)
{
    const FaultRule* pRule = TripPaths("CopyFile", strFrom, strTo);
    return pRule ? Outcome(*pRule, strTo) : CEnvWrapper::CopyFile(strFrom, strTo);
}

CStatus CFaultInjectionEnv::StageCopy(const std::string& strFrom, const std::string& strFolder, uint32_t nMode,
                                      std::string* pstrCopy)
{
    // Outcome can only fail here: CanAct refuses Drop for StageCopy, so no success is told with
    // pstrCopy left unset.
    const FaultRule* pRule = TripPaths("StageCopy", strFrom, strFolder);
    return pRule ? Outcome(*pRule, strFolder) : CEnvWrapper::StageCopy(strFrom, strFolder, nMode, pstrCopy);
}

CStatus CFaultInjectionEnv::SetFileMode(const std::string& strPath, uint32_t nMode)
{
    const FaultRule* pRule = TripPath("SetFileMode", true, strPath);
    return pRule ? Outcome(*pRule, strPath) : CEnvWrapper::SetFileMode(strPath, nMode);
}

CStatus CFaultInjectionEnv::SetFileOwner(const std::string& strPath, uint32_t nOwner, uint32_t nGroup)
{
    const FaultRule* pRule = TripPath("SetFileOwner", true, strPath);
    return pRule ? Outcome(*pRule, strPath) : CEnvWrapper::SetFileOwner(strPath, nOwner, nGroup);
}

CStatus CFaultInjectionEnv::CreateDirectory(const std::string& strPath, bool* pbExisted)
{
    const FaultRule* pRule = TripPath("CreateDirectory", true, strPath);
    if (!pRule)
        return CEnvWrapper::CreateDirectory(strPath, pbExisted);
    // Covers Drop as well as Fail: a dropped call says the folder was newly made, whether or not
    // it was already there.
    if (pbExisted)
        *pbExisted = false;
    return Outcome(*pRule, strPath);
}

bool CFaultInjectionEnv::SyncPath(const std::string& strPath)
{
    const FaultRule* pRule = TripPath("SyncPath", true, strPath);
    if (pRule && pRule->action == FaultAction::Drop)
        return true;
    return !Failed(pRule) && CEnvWrapper::SyncPath(strPath);
}

bool CFaultInjectionEnv::ListDirectory(const std::string& strPath, std::vector<DirEntry>* pEntries, CStatus* pStatus,
                                       const ExamineEntry& fnExamine)
{
    if (Failed(TripPath("ListDirectory", false, strPath))) {
        pEntries->clear();
        if (pStatus)
            *pStatus = CStatus::FromErrno(errno, strPath);
        return false;
    }
    // Without this branch the lambda below would call an empty function for an entry, and the
    // target would see a callback where the caller gave none.
    if (!fnExamine)
        return CEnvWrapper::ListDirectory(strPath, pEntries, pStatus, nullptr);
    // Each examination is a call of its own, so that a rule can fail it
    // before it reaches the disk.
    const std::string strFolder = strPath.empty() || strPath.back() == '/' ? strPath : strPath + "/";
    // fnExamine is asked first, so entries the caller declines are neither logged nor counted. The
    // logged path joins folder and name: "/a" and "x" give "/a/x", "/" gives "/x", and an empty
    // folder gives "x". The lambda refers to locals, so it may be used only while this call runs.
    return CEnvWrapper::ListDirectory(strPath, pEntries, pStatus, [&](std::string_view strName) {
        return fnExamine(strName) && !Failed(TripPath("ExamineEntry", false, strFolder + std::string(strName)));
    });
}
