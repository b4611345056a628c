// The fault-injecting environment: which calls it counts, which one it
// fails, and what each kind of failure leaves on the disk.
#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class FaultInjectionEnvTest : public testing::Test {
protected:
    FaultInjectionEnvTest() : m_env(CEnv::Default()) { m_dir.WriteFile("f", "0123456789abcdefghij"); }

    std::string Path(const std::string& strName) const { return m_dir.Path(strName); }

    // Six calls: OpenFile(w) GetSize ReadAt WriteAt Sync, then PathExists.
    void RunSequence()
    {
        auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::ReadWriteExisting, nullptr);
        ASSERT_TRUE(pFile);
        uint64_t nSize = 0;
        pFile->GetSize(&nSize);
        char buffer[4];
        pFile->ReadAt(0, buffer, sizeof buffer, nullptr);
        pFile->WriteAt(20, "tail", 4);
        pFile->Sync();
        pFile.reset();
        m_env.PathExists(Path("f"));
    }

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

    EXPECT_EQ(Names(), (std::vector<std::string>{"OpenFile w", "GetSize r", "ReadAt r", "WriteAt w", "Sync w",
                                                 "PathExists r"}));
    EXPECT_EQ(m_env.GetCallCount(), 6u);
    EXPECT_EQ(m_env.GetCountedCalls(), 6u);
    EXPECT_FALSE(m_env.HasFired());
    EXPECT_EQ(m_env.DescribeFirstFailure(), "");
    EXPECT_EQ(m_dir.ReadFile("f"), "0123456789abcdefghijtail");
}

struct ScopeCase {
    const char* pszName;
    FaultPlan plan;
    std::vector<std::string> arrExpected;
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
        if (CFaultInjectionEnv::Counts(GetParam().plan, call))
            arrCounted.push_back(call.strName);
    }

    m_dir.WriteFile("f", "0123456789abcdefghij");
    m_env.Arm(GetParam().plan);
    RunSequence();

    ASSERT_EQ(arrCounted.size(), GetParam().nCounted);
    const std::vector<FaultCall>& arrCalls = m_env.GetCalls();
    const auto itFailed = std::find_if(arrCalls.begin(), arrCalls.end(), [](const FaultCall& c) { return c.bFailed; });
    ASSERT_NE(itFailed, arrCalls.end());
    EXPECT_EQ(itFailed->strName, arrCounted[GetParam().plan.nCall - 1]);
}

TEST_F(FaultInjectionEnvTest, APlanBeyondTheRunNeverFires)
{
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
    m_env.Arm({2, false, FaultKind::Generic, FaultScope::ReadsAndWrites});
    EXPECT_TRUE(m_env.PathExists(Path("f")));
    EXPECT_FALSE(m_env.PathExists(Path("f")));
    EXPECT_TRUE(m_env.PathExists(Path("f")));
    EXPECT_EQ(m_env.GetCallCount(), 3u);
    EXPECT_EQ(m_env.DescribeFirstFailure(), "#2 PathExists " + Path("f"));
}

TEST_F(FaultInjectionEnvTest, ShortReadGetsHalfAndSaysSuccessOrFailure)
{
    for (FaultKind kind : {FaultKind::ShortReadReportedAsSuccess, FaultKind::ShortReadReportedAsFailure}) {
        m_env.Arm({1, false, kind, FaultScope::Reads});
        auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::Read, nullptr);
        ASSERT_TRUE(pFile);
        std::string strBuffer(10, '-');
        size_t nRead = 99;
        const bool bResult = pFile->ReadAt(2, strBuffer.data(), strBuffer.size(), &nRead);

        EXPECT_EQ(bResult, kind == FaultKind::ShortReadReportedAsSuccess);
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

    EXPECT_FALSE(pFile->WriteAt(20, "ABCDEFGH", 8));
    EXPECT_TRUE(pFile->WriteAt(0, "xy", 2));
    pFile.reset();

    EXPECT_EQ(m_dir.ReadFile("f"), "xy23456789abcdefghijABCD");
}

TEST_F(FaultInjectionEnvTest, FailedReadsAndWritesMoveNoBytes)
{
    for (FaultKind kind : {FaultKind::Generic, FaultKind::DiskFull}) {
        m_env.Arm({1, true, kind, FaultScope::ReadsAndWrites});
        FileErrorCause cause = FileErrorCause::None;
        EXPECT_FALSE(m_env.OpenFile(Path("f"), FileOpenMode::Read, &cause));
        EXPECT_EQ(cause, m_env.GetFailCause());

        m_env.Arm({2, false, kind, FaultScope::ReadsAndWrites});
        auto pFile = m_env.OpenFile(Path("f"), FileOpenMode::ReadWriteExisting, nullptr);
        ASSERT_TRUE(pFile);
        char buffer[4] = {'-', '-', '-', '-'};
        size_t nRead = 99;
        EXPECT_FALSE(pFile->ReadAt(0, buffer, sizeof buffer, &nRead));
        EXPECT_EQ(nRead, 0u);
        EXPECT_EQ(std::string(buffer, 4), "----");
        EXPECT_TRUE(pFile->WriteAt(0, "A", 1));

        m_env.Arm({1, false, kind, FaultScope::Writes});
        EXPECT_FALSE(pFile->WriteAt(0, "B", 1));
        EXPECT_TRUE(m_env.HasFired());
        EXPECT_EQ(m_dir.ReadFile("f"), "A123456789abcdefghij");
    }
}

// Each folder and name operation fails with the plan's cause and changes
// nothing on the disk.
TEST_F(FaultInjectionEnvTest, FailedFolderOperationsChangeNothing)
{
    m_dir.MakeDir("d");
    for (FaultKind kind : {FaultKind::Generic, FaultKind::DiskFull}) {
        const FileErrorCause expected = kind == FaultKind::DiskFull ? FileErrorCause::DiskFull : FileErrorCause::Generic;
        m_env.Arm({1, true, kind, FaultScope::Writes});
        std::string strCopy;
        bool bExisted = true;
        EXPECT_EQ(m_env.DeleteFile(Path("f")), expected);
        EXPECT_EQ(m_env.RenameFile(Path("f"), Path("g")), expected);
        EXPECT_EQ(m_env.CopyFile(Path("f"), Path("h")), expected);
        EXPECT_EQ(m_env.StageCopy(Path("f"), Path("d/"), 0600, &strCopy), expected);
        EXPECT_EQ(m_env.CreateDirectory(Path("e"), &bExisted), expected);
        EXPECT_FALSE(bExisted);
        EXPECT_EQ(m_env.SetFileMode(Path("f"), 0), expected);
        EXPECT_FALSE(m_env.SyncPath(Path("d")));
        EXPECT_FALSE(m_env.OpenFile(Path("new"), FileOpenMode::ReadWriteExclusive, nullptr));
        EXPECT_EQ(m_env.GetFailureCount(), 8u);
    }
    EXPECT_EQ(m_dir.ReadFile("f"), "0123456789abcdefghij");
    EXPECT_EQ(std::filesystem::status(Path("f")).permissions() & std::filesystem::perms::owner_read,
              std::filesystem::perms::owner_read);
    for (const char* pszGone : {"g", "h", "e", "new"})
        EXPECT_FALSE(std::filesystem::exists(Path(pszGone))) << pszGone;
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
    EXPECT_EQ(m_env.GetFailureCount(), 7u);
    // Writes are outside the plan's scope.
    EXPECT_EQ(m_env.CopyFile(Path("f"), Path("h")), FileErrorCause::None);
    EXPECT_EQ(m_dir.ReadFile("h"), "0123456789abcdefghij");
}

} // namespace
