// The fault-injecting environment: which calls its rules and plans count,
// which ones they fail, and what each kind of failure leaves on the disk.
#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

namespace {

// The file f holds 20 bytes and is written past m_env, so preparing it adds no call to the log.
// Numbers of calls in the tests count from the first call made through m_env.
class FaultInjectionEnvTest : public testing::Test {
protected:
    FaultInjectionEnvTest() : m_env(CEnv::Default()) { m_dir.WriteFile("f", "0123456789abcdefghij"); }

    std::string Path(const std::string& strName) const { return m_dir.Path(strName); }

    // Six calls: OpenFile(w) GetSize ReadAt WriteAt Sync, then PathExists.
    void RunSequence()
    {
        // Only the opening is asserted, as the rest needs the file. The other results are ignored
        // on purpose: a failed call must not shorten the sequence, or the calls behind it would be
        // missing from the log.
        auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::ReadWriteExisting, nullptr);
        ASSERT_TRUE(pFile);
        uint64_t nSize = 0;
        pFile->GetSize(&nSize);
        char buffer[4];
        pFile->ReadAt(0, buffer, sizeof buffer, nullptr);
        pFile->WriteAt(20, "tail", 4);
        pFile->Sync();
        // Closing the file adds no entry to the log.
        pFile.reset();
        m_env.PathExists(Path("f"));
    }

    // Puts each logged call into one string, so that a whole run is compared at once. An entry
    // reads "WriteAt w FAILED": the name, then w or r for a write or a read, then the mark if it
    // was made to fail.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> arrNames;
        for (const FaultCall& call : m_env.GetCalls())
            arrNames.push_back(call.strName + (call.bWrite ? " w" : " r") + (call.bFailed ? " FAILED" : ""));
        return arrNames;
    }

    CTempDir m_dir;
    CFaultInjectionEnv m_env;
};

TEST_F(FaultInjectionEnvTest, CountsEveryEnvironmentAndFileCallInOneSequence)
{
    m_env.Disarm();
    RunSequence();

    EXPECT_EQ(Names(),
              (std::vector<std::string>{"OpenFile w", "GetSize r", "ReadAt r", "WriteAt w", "Sync w", "PathExists r"}));
    EXPECT_EQ(m_env.GetCallCount(), 6u);
    // With no plan every call counts, so this equals the number of calls logged. Under a plan it
    // covers only the calls the plan chooses.
    EXPECT_EQ(m_env.GetCountedCalls(), 6u);
    EXPECT_FALSE(m_env.HasFired());
    EXPECT_EQ(m_env.DescribeFirstFailure(), "");
    EXPECT_EQ(m_dir.ReadFile("f"), "0123456789abcdefghijtail");
}

// The plan's values are, in order, the number N of the call, whether later counted calls fail too,
// the kind of failure and the scope.
struct ScopeCase {
    const char* pszName;
    FaultPlan plan;
    std::vector<std::string> arrExpected;
    // Counts the chosen calls of the whole run, those behind the failed one included:
    // "SecondWrite" fails WriteAt but also counts OpenFile and Sync, giving 3.
    uint64_t nCounted;
};

void PrintTo(const ScopeCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class FaultScopeTest : public FaultInjectionEnvTest, public testing::WithParamInterface<ScopeCase> {};

// The plan's N counts only the calls of its scope (and, for a short
// transfer, only the transfers of its direction).
TEST_P(FaultScopeTest, TheNthCountedCallFails)
{
    // Armed before the file is opened, because the opening is itself a call that can be counted,
    // as a write in this sequence.
    m_env.Arm(GetParam().plan);
    RunSequence();

    EXPECT_EQ(Names(), GetParam().arrExpected);
    EXPECT_EQ(m_env.GetCountedCalls(), GetParam().nCounted);
    EXPECT_TRUE(m_env.HasFired());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultScopeTest,
    testing::Values(
        ScopeCase{"SecondOfAll",
                  {2, false, FaultKind::Generic, FaultScope::ReadsAndWrites},
                  {"OpenFile w", "GetSize r FAILED", "ReadAt r", "WriteAt w", "Sync w", "PathExists r"},
                  6},
        ScopeCase{"SecondWrite",
                  {2, false, FaultKind::Generic, FaultScope::Writes},
                  {"OpenFile w", "GetSize r", "ReadAt r", "WriteAt w FAILED", "Sync w", "PathExists r"},
                  3},
        ScopeCase{"ThirdRead",
                  {3, false, FaultKind::DiskFull, FaultScope::Reads},
                  {"OpenFile w", "GetSize r", "ReadAt r", "WriteAt w", "Sync w", "PathExists r FAILED"},
                  3},
        ScopeCase{"PersistentFromTheSecondWrite",
                  {2, true, FaultKind::Generic, FaultScope::Writes},
                  {"OpenFile w", "GetSize r", "ReadAt r", "WriteAt w FAILED", "Sync w FAILED", "PathExists r"},
                  3},
        ScopeCase{"PersistentFromTheFifthCall",
                  {5, true, FaultKind::Generic, FaultScope::ReadsAndWrites},
                  {"OpenFile w", "GetSize r", "ReadAt r", "WriteAt w", "Sync w FAILED", "PathExists r FAILED"},
                  6},
        ScopeCase{"ShortReadCountsOnlyReadAt",
                  {1, false, FaultKind::ShortReadReportedAsSuccess, FaultScope::ReadsAndWrites},
                  {"OpenFile w", "GetSize r", "ReadAt r FAILED", "WriteAt w", "Sync w", "PathExists r"},
                  1},
        ScopeCase{"ShortWriteCountsOnlyWriteAt",
                  {1, true, FaultKind::ShortWrite, FaultScope::Writes},
                  {"OpenFile w", "GetSize r", "ReadAt r", "WriteAt w FAILED", "Sync w", "PathExists r"},
                  1}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return info.param.pszName; });

// A sweep reads from one healthy run which call each N fails.
TEST_P(FaultScopeTest, TheCallsOfAHealthyRunTellWhichCallNFails)
{
    m_env.Disarm();
    RunSequence();
    std::vector<std::string> arrCounted;
    for (const FaultCall& call : m_env.GetCalls()) {
        // Asks of a call already logged whether this plan would have counted it, so a sweep can
        // name its targets without running each plan first.
        if (CFaultInjectionEnv::Counts(GetParam().plan, call))
            arrCounted.push_back(call.strName);
    }

    // The healthy run appended "tail", so the file is written back to 20 bytes and both runs start
    // alike.
    m_dir.WriteFile("f", "0123456789abcdefghij");
    m_env.Arm(GetParam().plan);
    RunSequence();

    ASSERT_EQ(arrCounted.size(), GetParam().nCounted);
    const std::vector<FaultCall>& arrCalls = m_env.GetCalls();
    const auto itFailed = std::find_if(arrCalls.begin(), arrCalls.end(), [](const FaultCall& c) { return c.bFailed; });
    ASSERT_NE(itFailed, arrCalls.end());
    // N starts at 1 and the list at 0. For "ThirdRead" the counted calls are GetSize, ReadAt and
    // PathExists, and entry 2 is PathExists, the call that failed.
    EXPECT_EQ(itFailed->strName, arrCounted[GetParam().plan.nCall - 1]);
}

TEST_F(FaultInjectionEnvTest, APlanBeyondTheRunNeverFires)
{
    // The sequence has six calls, so the seventh never comes. A persistent plan too begins only at
    // its own call.
    m_env.Arm({7, true, FaultKind::Generic, FaultScope::ReadsAndWrites});
    RunSequence();

    EXPECT_FALSE(m_env.HasFired());
    EXPECT_EQ(m_env.GetFailureCount(), 0u);
    EXPECT_EQ(m_dir.ReadFile("f"), "0123456789abcdefghijtail");
}

TEST_F(FaultInjectionEnvTest, ArmStartsANewSequence)
{
    m_env.Arm({1, true, FaultKind::Generic, FaultScope::ReadsAndWrites});
    EXPECT_FALSE(m_env.PathExists(Path("f")));
    // Replaces a plan that would fail every call and starts counting at 1 again, so the next call
    // is the first and succeeds.
    m_env.Arm({2, false, FaultKind::Generic, FaultScope::ReadsAndWrites});
    EXPECT_TRUE(m_env.PathExists(Path("f")));
    EXPECT_FALSE(m_env.PathExists(Path("f")));
    // The plan is not persistent: after its one failure, calls go through again.
    EXPECT_TRUE(m_env.PathExists(Path("f")));
    // The call made under the first plan is no longer in the log.
    EXPECT_EQ(m_env.GetCallCount(), 3u);
    // The description gives the number of the failed call in the sequence, its name and its path.
    EXPECT_EQ(m_env.DescribeFirstFailure(), "#2 PathExists " + Path("f"));
}

TEST_F(FaultInjectionEnvTest, ShortReadGetsHalfAndSaysSuccessOrFailure)
{
    for (FaultKind kind : {FaultKind::ShortReadReportedAsSuccess, FaultKind::ShortReadReportedAsFailure}) {
        // N is 1 although the opening comes first: a short read counts only ReadAt calls, so the
        // opening goes by uncounted.
        m_env.Arm({1, false, kind, FaultScope::Reads});
        auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::Read, nullptr);
        ASSERT_TRUE(pFile);
        // The dashes show how far the buffer was written. Of the 10 bytes asked for from offset 2,
        // half are read: 23456, with five dashes left behind them.
        std::string strBuffer(10, '-');
        size_t nRead = 99;
        const bool bResult = pFile->ReadAt(2, strBuffer.data(), strBuffer.size(), &nRead);

        EXPECT_EQ(bResult, kind == FaultKind::ShortReadReportedAsSuccess);
        // The count is 5 even when the read says it failed, so a caller can tell from it how much
        // of the buffer was filled.
        EXPECT_EQ(nRead, 5u);
        EXPECT_EQ(strBuffer, "23456-----");
        // The next read is whole again.
        EXPECT_TRUE(pFile->ReadAt(2, strBuffer.data(), strBuffer.size(), &nRead));
        EXPECT_EQ(nRead, 10u);
    }
}

TEST_F(FaultInjectionEnvTest, ShortWriteLeavesTheFirstHalfAndFails)
{
    m_env.Arm({1, false, FaultKind::ShortWrite, FaultScope::Writes});
    auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::ReadWriteExisting, nullptr);
    ASSERT_TRUE(pFile);

    // Half of the 8 bytes, ABCD, reach the disk behind the 20 already there, while the caller is
    // told of a failure only.
    EXPECT_FALSE(pFile->WriteAt(20, "ABCDEFGH", 8));
    // The plan has fired once, so this write is whole, and the final text shows both: xy in front
    // and ABCD at the end.
    EXPECT_TRUE(pFile->WriteAt(0, "xy", 2));
    pFile.reset();

    EXPECT_EQ(m_dir.ReadFile("f"), "xy23456789abcdefghijABCD");
}

TEST_F(FaultInjectionEnvTest, FailedReadsAndWritesMoveNoBytes)
{
    for (FaultKind kind : {FaultKind::Generic, FaultKind::DiskFull}) {
        m_env.Arm({1, true, kind, FaultScope::ReadsAndWrites});
        CStatus cause;
        EXPECT_FALSE(m_env.OpenFile(Path("f"), FileOpenMode::Read, &cause));
        EXPECT_EQ(cause, kind == FaultKind::DiskFull ? FileErrorCause::DiskFull : FileErrorCause::Generic);

        // The opening is call 1 and goes through, the read is call 2 and fails. The write behind
        // it is the third and works again.
        m_env.Arm({2, false, kind, FaultScope::ReadsAndWrites});
        auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::ReadWriteExisting, nullptr);
        ASSERT_TRUE(pFile);
        char buffer[4] = {'-', '-', '-', '-'};
        // Starts at a value no read could give here, so the 0 below must have been written by the
        // failed call.
        size_t nRead = 99;
        EXPECT_FALSE(pFile->ReadAt(0, buffer, sizeof buffer, &nRead));
        EXPECT_EQ(nRead, 0u);
        EXPECT_EQ(std::string(buffer, 4), "----");
        EXPECT_TRUE(pFile->WriteAt(0, "A", 1));

        // A new plan reaches a file that is already open. Only writes are counted, so this WriteAt
        // is its first call.
        m_env.Arm({1, false, kind, FaultScope::Writes});
        EXPECT_FALSE(pFile->WriteAt(0, "B", 1));
        EXPECT_TRUE(m_env.HasFired());
        // Holds in both rounds: the second one starts with the A left by the first and writes the
        // same byte again.
        EXPECT_EQ(m_dir.ReadFile("f"), "A123456789abcdefghij");
    }
}

// Each folder and name operation fails with the plan's cause and changes
// nothing on the disk.
TEST_F(FaultInjectionEnvTest, FailedFolderOperationsChangeNothing)
{
    m_dir.MakeDir("d");
    for (FaultKind kind : {FaultKind::Generic, FaultKind::DiskFull}) {
        const FileErrorCause expected =
            kind == FaultKind::DiskFull ? FileErrorCause::DiskFull : FileErrorCause::Generic;
        // Persistent from the first write on, so each operation below fails by itself and none
        // depends on the one before.
        m_env.Arm({1, true, kind, FaultScope::Writes});
        std::string strCopy;
        // Starts as true, as the failed call has to set it to false.
        bool bExisted = true;
        EXPECT_EQ(m_env.DeleteFile(Path("f")), expected);
        EXPECT_EQ(m_env.RenameFile(Path("f"), Path("g")), expected);
        EXPECT_EQ(m_env.CopyFile(Path("f"), Path("h")), expected);
        EXPECT_EQ(m_env.StageCopy(Path("f"), Path("d/"), 0600, &strCopy), expected);
        EXPECT_EQ(m_env.CreateDirectory(Path("e"), &bExisted), expected);
        EXPECT_FALSE(bExisted);
        // Mode 0 would take the owner's right to read away; the check of the permissions below
        // shows that it did not get through.
        EXPECT_EQ(m_env.SetFileMode(Path("f"), 0), expected);
        EXPECT_FALSE(m_env.SyncPath(Path("d")));
        EXPECT_FALSE(m_env.OpenFile(Path("new"), FileOpenMode::ReadWriteExclusive, nullptr));
        // One for each operation above, the refused opening of a new file included.
        EXPECT_EQ(m_env.GetFailureCount(), 8u);
    }
    EXPECT_EQ(m_dir.ReadFile("f"), "0123456789abcdefghij");
    EXPECT_EQ(std::filesystem::status(Path("f")).permissions() & std::filesystem::perms::owner_read,
              std::filesystem::perms::owner_read);
    for (const char* pszGone : {"g", "h", "e", "new"})
        EXPECT_FALSE(std::filesystem::exists(Path(pszGone))) << pszGone;
    // A failed staged copy leaves nothing behind in its target folder, under any name.
    EXPECT_TRUE(std::filesystem::is_empty(Path("d")));
}

TEST_F(FaultInjectionEnvTest, FailedExaminationsAnswerNothing)
{
    m_env.Arm({1, true, FaultKind::Generic, FaultScope::Reads});
    uint64_t nSize = 0;
    FileStatus status;
    std::string strCanonical;
    std::vector<DirEntry> arrEntries;

    EXPECT_FALSE(m_env.PathExists(Path("f")));
    EXPECT_FALSE(m_env.IsDirectory(m_dir.Root()));
    EXPECT_FALSE(m_env.GetFileSize(Path("f"), &nSize));
    EXPECT_FALSE(m_env.GetFileStatus(Path("f"), &status));
    EXPECT_FALSE(m_env.GetCanonicalPath(Path("f"), &strCanonical));
    EXPECT_FALSE(m_env.GetFreeSpace(m_dir.Root(), &nSize));
    EXPECT_FALSE(m_env.ListDirectory(m_dir.Root(), &arrEntries));
    // All seven examinations are counted as reads, the listing of a folder and the question for
    // free space among them.
    EXPECT_EQ(m_env.GetFailureCount(), 7u);
    // Writes are outside the plan's scope.
    EXPECT_EQ(m_env.CopyFile(Path("f"), Path("h")), FileErrorCause::None);
    EXPECT_EQ(m_dir.ReadFile("h"), "0123456789abcdefghij");
}

// --- Rules ------------------------------------------------------------------

const std::string Original = "0123456789abcdefghij";

// Errors are told by name so that a failing comparison can be read. Other values appear as plain
// numbers, as their names are not needed by the cases.
std::string ErrnoName(int nErrno)
{
    switch (nErrno) {
    case EIO:
        return "EIO";
    case ENOSPC:
        return "ENOSPC";
    case EDQUOT:
        return "EDQUOT";
    case EACCES:
        return "EACCES";
    default:
        return std::to_string(nErrno);
    }
}

// Causes without a name of their own here all become "other", so two of those could not be told
// apart in an expected answer.
std::string CauseName(FileErrorCause cause)
{
    switch (cause) {
    case FileErrorCause::None:
        return "None";
    case FileErrorCause::NotFound:
        return "NotFound";
    case FileErrorCause::AccessDenied:
        return "AccessDenied";
    case FileErrorCause::DiskFull:
        return "DiskFull";
    case FileErrorCause::Generic:
        return "Generic";
    default:
        return "other";
    }
}

// " ok", or " failed" with the errno the call left.
template <typename Call> std::string Told(Call call)
{
    // Cleared first, so that an error left by an earlier call cannot be taken for this one's. A
    // call that fails without setting errno then shows as 0.
    errno = 0;
    const bool bResult = call();
    // errno is read right behind the call, before anything else can change it.
    return bResult ? " ok" : " failed " + ErrnoName(errno);
}

// A case is judged from three sides, because they can differ: what the caller was told, what
// reached the disk and what the log marks. A dropped write tells ok, changes nothing on the disk
// and is marked failed.
struct RuleCase {
    const char* pszName;
    // The order counts. Each call is offered to the rules in turn, so swapping two of them can
    // change which one acts.
    std::vector<FaultRule> arrRules;
    // What each call of RunRuleSequence answered.
    std::vector<std::string> arrSeen;
    // The folder's files afterwards, "name=bytes".
    std::vector<std::string> arrDisk;
    // The calls the log marks failed.
    std::vector<std::string> arrFailed;
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class FaultRuleTest : public FaultInjectionEnvTest, public testing::WithParamInterface<RuleCase> {
protected:
    // Opens f for writing, reads 8 bytes, writes "tail" and "more" behind
    // its end, flushes it, then copies it to g and renames g to h.
    std::vector<std::string> RunRuleSequence()
    {
        std::vector<std::string> arrSeen;
        CStatus cause;
        auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::ReadWriteExisting, &cause);
        // When the opening is refused, one answer stands in place of the four file answers. The
        // copy and the rename still run, as they work on the path and not on the open file.
        if (pFile) {
            std::string strBuffer(8, '-');
            size_t nRead = 0;
            const std::string strTold =
                Told([&] { return pFile->ReadAt(0, strBuffer.data(), strBuffer.size(), &nRead); });
            // Only the bytes reported as read are shown, so a read of 8 cut to half appears as
            // "read 0123".
            arrSeen.push_back("read " + strBuffer.substr(0, nRead) + strTold);
            arrSeen.push_back("write" + Told([&] { return pFile->WriteAt(20, "tail", 4); }));
            // The second write starts where the first one ends, at 24, so a rule can tell the two
            // apart by offset as well as by number.
            arrSeen.push_back("write" + Told([&] { return pFile->WriteAt(24, "more", 4); }));
            arrSeen.push_back("sync" + Told([&] { return pFile->Sync(); }));
            pFile.reset();
        } else {
            arrSeen.push_back("open " + CauseName(cause.GetCause()));
        }
        // The file is closed by now, so the copy has whatever the writes really left in f; the
        // files g and h therefore show the same damage.
        arrSeen.push_back("copy " + CauseName(m_env.CopyFile(Path("f"), Path("g")).GetCause()));
        arrSeen.push_back("rename " + CauseName(m_env.RenameFile(Path("g"), Path("h")).GetCause()));
        return arrSeen;
    }

    // Reads the folder past the environment, so no rule can change the answer. Missing files are
    // left out: a rename that worked shows as h without g, one that failed as g without h.
    std::vector<std::string> Disk() const
    {
        std::vector<std::string> arrDisk;
        for (const char* pszName : {"f", "g", "h"}) {
            if (std::filesystem::exists(Path(pszName)))
                arrDisk.push_back(std::string(pszName) + "=" + m_dir.ReadFile(pszName));
        }
        return arrDisk;
    }

    // Gives the calls in the order they were made, one entry for each failure, so the same name
    // can appear twice.
    std::vector<std::string> Failed() const
    {
        std::vector<std::string> arrFailed;
        for (const FaultCall& call : m_env.GetCalls()) {
            if (call.bFailed)
                arrFailed.push_back(call.strName);
        }
        return arrFailed;
    }
};

// The answers of a run without faults. Cases with dropped calls expect them too, because a dropped
// call tells its caller that it worked.
const std::vector<std::string> HealthySeen = {"read 01234567 ok", "write ok",  "write ok",
                                              "sync ok",          "copy None", "rename None"};

TEST_P(FaultRuleTest, EachRuleActsOnTheCallsItChooses)
{
    // Rules are added in the order of the case, before the first call, so that the opening is
    // covered as well.
    for (const FaultRule& rule : GetParam().arrRules)
        m_env.AddRule(rule);

    EXPECT_EQ(RunRuleSequence(), GetParam().arrSeen);
    EXPECT_EQ(Disk(), GetParam().arrDisk);
    EXPECT_EQ(Failed(), GetParam().arrFailed);
    // A rule that chose no call, or whose action cannot happen to the call, does not count as
    // having fired.
    EXPECT_EQ(m_env.HasFired(), !GetParam().arrFailed.empty());
}

// A rule without an errno fails with EIO, and one without an occurrence acts on every call it
// chooses. FillUp is given to OpenFile but shows at the writes: of 6 bytes allowed, "tail" takes
// 4, "more" gets 2 in and then fails with ENOSPC, leaving "tailmo". In the last case the first
// write is only number 1 for the first rule, so the second rule drops it; at the second write the
// first rule fires and the call fails with ENOSPC.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultRuleTest,
    testing::Values(
        RuleCase{
            "NoRuleChangesNothing", {}, HealthySeen, {"f=" + Original + "tailmore", "h=" + Original + "tailmore"}, {}},
        // A rename is chosen by its target as well as by its source, and by
        // no other path.
        RuleCase{"FailsOneCallOnOnePathWithItsErrno",
                 {{.strCall = "RenameFile", .pfnPath = FaultPathEndsWith("/f"), .nErrno = ENOSPC},
                  {.strCall = "RenameFile", .pfnPath = FaultPathEndsWith("/h"), .nErrno = EACCES}},
                 {"read 01234567 ok", "write ok", "write ok", "sync ok", "copy None", "rename AccessDenied"},
                 {"f=" + Original + "tailmore", "g=" + Original + "tailmore"},
                 {"RenameFile"}},
        RuleCase{"OpeningRefused",
                 {{.strCall = "OpenFile", .pfnPath = FaultPathEndsWith("/f"), .nErrno = EACCES}},
                 {"open AccessDenied", "copy None", "rename None"},
                 {"f=" + Original, "h=" + Original},
                 {"OpenFile"}},
        RuleCase{
            "EveryOccurrence",
            {{.strCall = "WriteAt", .nErrno = ENOSPC}},
            {"read 01234567 ok", "write failed ENOSPC", "write failed ENOSPC", "sync ok", "copy None", "rename None"},
            {"f=" + Original, "h=" + Original},
            {"WriteAt", "WriteAt"}},
        RuleCase{"OnlyTheSecondOccurrence",
                 {{.strCall = "WriteAt", .nOccurrence = 2}},
                 {"read 01234567 ok", "write ok", "write failed EIO", "sync ok", "copy None", "rename None"},
                 {"f=" + Original + "tail", "h=" + Original + "tail"},
                 {"WriteAt"}},
        // The opening is the first write; every write from the second on fails.
        RuleCase{"PersistentFromTheSecondWrite",
                 {{.scope = FaultScope::Writes, .nOccurrence = 2, .bPersistent = true}},
                 {"read 01234567 ok", "write failed EIO", "write failed EIO", "sync failed EIO", "copy Generic",
                  "rename Generic"},
                 {"f=" + Original},
                 {"WriteAt", "WriteAt", "Sync", "CopyFile", "RenameFile"}},
        RuleCase{"ShortWriteKeepsTheFirstHalf",
                 {{.strCall = "WriteAt", .nOccurrence = 2, .action = FaultAction::ShortTransfer, .nErrno = EDQUOT}},
                 {"read 01234567 ok", "write ok", "write failed EDQUOT", "sync ok", "copy None", "rename None"},
                 {"f=" + Original + "tailmo", "h=" + Original + "tailmo"},
                 {"WriteAt"}},
        RuleCase{"ShortReadToldAsSuccessChoosesOnlyReadAt",
                 {{.action = FaultAction::ShortReadToldAsSuccess}},
                 {"read 0123 ok", "write ok", "write ok", "sync ok", "copy None", "rename None"},
                 {"f=" + Original + "tailmore", "h=" + Original + "tailmore"},
                 {"ReadAt"}},
        RuleCase{"ShortReadToldAsFailure",
                 {{.strCall = "ReadAt", .action = FaultAction::ShortTransfer}},
                 {"read 0123 failed EIO", "write ok", "write ok", "sync ok", "copy None", "rename None"},
                 {"f=" + Original + "tailmore", "h=" + Original + "tailmore"},
                 {"ReadAt"}},
        // Opening for writing cannot be dropped, so the file is there to write to.
        RuleCase{"DroppedWritesSayYesAndDoNothing",
                 {{.scope = FaultScope::Writes, .action = FaultAction::Drop}},
                 HealthySeen,
                 {"f=" + Original},
                 {"WriteAt", "WriteAt", "Sync", "CopyFile", "RenameFile"}},
        RuleCase{"ARangeChoosesTransfersByTheirBytes",
                 {{.pfnRange = [](uint64_t nOffset, size_t) { return nOffset >= 24; }, .action = FaultAction::Drop}},
                 HealthySeen,
                 {"f=" + Original + "tail", "h=" + Original + "tail"},
                 {"WriteAt"}},
        RuleCase{"AFilledUpFileTakesWhatFitsThenFails",
                 {{.strCall = "OpenFile", .action = FaultAction::FillUp, .nErrno = ENOSPC, .nBytes = 6}},
                 {"read 01234567 ok", "write ok", "write failed ENOSPC", "sync ok", "copy None", "rename None"},
                 {"f=" + Original + "tailmo", "h=" + Original + "tailmo"},
                 {"WriteAt"}},
        RuleCase{"AnActionThatCannotHappenToTheCallChoosesNothing",
                 {{.strCall = "Sync", .action = FaultAction::ShortTransfer},
                  {.strCall = "OpenFile", .action = FaultAction::Drop}},
                 HealthySeen,
                 {"f=" + Original + "tailmore", "h=" + Original + "tailmore"},
                 {}},
        // Every rule that chooses a call counts it; the first that fires acts.
        RuleCase{"TheFirstRuleThatFiresActs",
                 {{.strCall = "WriteAt", .nOccurrence = 2, .nErrno = ENOSPC},
                  {.strCall = "WriteAt", .action = FaultAction::Drop}},
                 {"read 01234567 ok", "write ok", "write failed ENOSPC", "sync ok", "copy None", "rename None"},
                 {"f=" + Original, "h=" + Original},
                 {"WriteAt", "WriteAt"}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.pszName; });

TEST_F(FaultInjectionEnvTest, AnswerRulesMakeUpSizes)
{
    // An Answer rule gives nBytes as the result and lets the call succeed, so a test can set the
    // free space without filling a disk.
    m_env.AddRule({.strCall = "GetFreeSpace", .action = FaultAction::Answer, .nBytes = 4096});
    m_env.AddRule(
        {.strCall = "GetFileSize", .pfnPath = FaultPathIs(Path("f")), .action = FaultAction::Answer, .nBytes = 7});

    uint64_t nBytes = 0;
    EXPECT_TRUE(m_env.GetFreeSpace(m_dir.Root(), &nBytes));
    EXPECT_EQ(nBytes, 4096u);
    EXPECT_TRUE(m_env.GetFileSize(Path("f"), &nBytes));
    // The file really holds 20 bytes; the caller sees the made-up size.
    EXPECT_EQ(nBytes, 7u);
    m_dir.WriteFile("g", "12");
    EXPECT_TRUE(m_env.GetFileSize(Path("g"), &nBytes));
    // FaultPathIs matches the whole path only, so g gets its true size of 2 bytes.
    EXPECT_EQ(nBytes, 2u);
}

// A rule takes effect on files opened before it was added, and Arm drops
// every rule added before it.
TEST_F(FaultInjectionEnvTest, RulesActOnOpenFilesUntilArmReplacesThem)
{
    auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::ReadWriteExisting, nullptr);
    ASSERT_TRUE(pFile);
    // Added after the opening on purpose: the open file has to ask for the rules at each call, not
    // once when it is opened.
    m_env.AddRule({.strCall = "WriteAt", .pfnPath = FaultPathContains("f")});
    EXPECT_FALSE(pFile->WriteAt(0, "X", 1));
    EXPECT_EQ(m_dir.ReadFile("f"), Original);

    // Disarm drops the added rules just as a new plan does, and the same open file writes again.
    m_env.Disarm();
    EXPECT_TRUE(pFile->WriteAt(0, "Y", 1));
    EXPECT_EQ(m_dir.ReadFile("f"), "Y" + Original.substr(1));
}

TEST_F(FaultInjectionEnvTest, AFailedListingAnswersNoEntries)
{
    m_dir.WriteFile("d/x", "");
    m_env.AddRule({.strCall = "ListDirectory", .pfnPath = FaultPathIs(Path("d"))});
    // Starts with one entry, so that the empty list below shows the failed call cleared it.
    std::vector<DirEntry> arrEntries(1);

    EXPECT_FALSE(m_env.ListDirectory(Path("d"), &arrEntries));
    EXPECT_TRUE(arrEntries.empty());
    // The rule names only d, so listing the folder above it still works.
    EXPECT_TRUE(m_env.ListDirectory(m_dir.Root(), &arrEntries));
    EXPECT_FALSE(arrEntries.empty());
}

// Each examination a listing makes is a call of its own: a rule fails it
// alone, and the entry is listed unexamined, as one that went away between
// the listing and the look.
TEST_F(FaultInjectionEnvTest, AFailedExaminationLeavesItsEntryUnexamined)
{
    m_dir.WriteFile("d/a.qbx", "aa");
    m_dir.WriteFile("d/b.qbx", "bbb");
    m_env.AddRule({.strCall = "ExamineEntry", .pfnPath = FaultPathIs(Path("d/a.qbx")), .nErrno = ENOENT});
    std::vector<DirEntry> arrEntries;

    // The last argument says yes to every name, so both files are examined. The listing as a whole
    // succeeds although one of its examinations fails.
    ASSERT_TRUE(m_env.ListDirectory(Path("d"), &arrEntries, nullptr, [](std::string_view) { return true; }));

    // A folder's entries come in no fixed order, so they are looked up by name. The size is
    // checked first because the map's brackets would add a blank entry for a missing name.
    std::map<std::string, DirEntry> mapEntries;
    for (const DirEntry& entry : arrEntries)
        mapEntries[entry.strName] = entry;
    ASSERT_EQ(mapEntries.size(), 2u);
    EXPECT_FALSE(mapEntries["a.qbx"].bExamined);
    EXPECT_TRUE(mapEntries["b.qbx"].bExamined);
    EXPECT_EQ(mapEntries["b.qbx"].status.nSize, 3u);
    std::vector<std::string> arrNames = Names();
    // The order of the two examinations follows the order of the listing, so the log is sorted
    // before it is compared. Sorting puts the plain entry before the one with the failure mark,
    // and ListDirectory last.
    std::sort(arrNames.begin(), arrNames.end());
    EXPECT_EQ(arrNames, (std::vector<std::string>{"ExamineEntry r", "ExamineEntry r FAILED", "ListDirectory r"}));
}

} // namespace
