// The power-loss model on a small folder: what survives a crash is exactly
// what was flushed, file bytes by Sync, folder entries by SyncPath of their
// folder, and a file given back keeps its device and inode.
#include "CrashSimulationEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Changes under test go through m_env, while the checks look at the real folder directly, so they
// see what the model left on the disk.
class CrashSimulationEnvTest : public testing::Test {
protected:
    // The model is built on a path inside m_dir, so m_dir has to be declared before it. Members
    // are destroyed in reverse, which also ends the model before its folder goes.
    CrashSimulationEnvTest() : m_env(CEnv::Default(), m_dir.Path("shadow"))
    {
        // Written past the model, so this file counts as already flushed and every crash has to
        // bring it back.
        m_dir.WriteFile("d/old", "old bytes");
        m_strFolder = m_dir.Path("d/");
    }

    // Joins without adding a separator; m_strFolder has to keep its trailing slash.
    std::string Path(const std::string& strName) const { return m_strFolder + strName; }
    bool Exists(const std::string& strName) const { return fs::exists(Path(strName)); }
    std::string Read(const std::string& strName) const { return ReadWholeFile(Path(strName)); }
    // Compared before and after a crash, it tells a file that was given back from a new file with
    // the same bytes.
    uint64_t Inode(const std::string& strName) const
    {
        FileStatus status;
        EXPECT_TRUE(CEnv::Default()->GetFileStatus(Path(strName), &status)) << strName;
        return status.nInode;
    }

    // A new file written through the model; flushed when bSync.
    void Write(const std::string& strName, const std::string& strBytes, bool bSync)
    {
        // The file closes when Write returns, and closing is no flush: without Sync the bytes are
        // still lost in a crash. The ASSERT macros need a function returning void, and a failed
        // one ends only Write, not the test that called it.
        auto pFile = m_env.OpenFile(Path(strName), FileOpenMode::ReadWriteExclusive, nullptr);
        ASSERT_TRUE(pFile);
        ASSERT_TRUE(pFile->SetLength(0));
        ASSERT_TRUE(pFile->WriteAt(0, strBytes.data(), strBytes.size()));
        if (bSync) {
            ASSERT_TRUE(pFile->Sync());
        }
    }

    CTempDir m_dir;
    CCrashSimulationEnv m_env;
    std::string m_strFolder;
};

// One row of what is flushed and what a crash then leaves. The bytes are compared only when the
// name survives, so they mean nothing in the other rows.
struct NewFileCase {
    const char* pszName;
    bool bSyncData;
    bool bSyncFolder;
    bool bNameSurvives;
    const char* pszBytesAfter;
};

// Found by gtest through the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const NewFileCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class NewFileCrashTest : public CrashSimulationEnvTest, public testing::WithParamInterface<NewFileCase> {};

// Flushed bytes alone do not save the file, as no folder entry leads to them. A flushed folder
// alone keeps the name with an empty file behind it. Only both together keep "new bytes".
TEST_P(NewFileCrashTest, ANewFileNeedsItsFolderFlushedAndItsBytesItsOwn)
{
    const NewFileCase& c = GetParam();
    Write("new", "new bytes", c.bSyncData);
    if (c.bSyncFolder) {
        ASSERT_TRUE(m_env.SyncPath(m_strFolder));
    }

    m_env.Crash();

    EXPECT_EQ(Exists("new"), c.bNameSurvives);
    if (c.bNameSurvives) {
        EXPECT_EQ(Read("new"), c.pszBytesAfter);
    }
    EXPECT_EQ(Read("old"), "old bytes");
    // A crash settles everything: what was not flushed is undone, so nothing is left waiting.
    EXPECT_EQ(m_env.GetUnsyncedEntryCount(), 0u);
    EXPECT_EQ(m_env.GetUnsyncedFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewFileCrashTest,
                         testing::Values(NewFileCase{"NothingFlushed", false, false, false, ""},
                                         NewFileCase{"OnlyItsBytes", true, false, false, ""},
                                         NewFileCase{"OnlyItsName", false, true, true, ""},
                                         NewFileCase{"Both", true, true, true, "new bytes"}),
                         [](const testing::TestParamInfo<NewFileCase>& info) { return info.param.pszName; });

TEST_F(CrashSimulationEnvTest, UnflushedChangesOfAnExistingFileAreUndoneInPlace)
{
    const uint64_t nInode = Inode("old");
    {
        auto pFile = m_env.OpenFile(Path("old"), FileOpenMode::ReadWriteExisting, nullptr);
        ASSERT_TRUE(pFile);
        // The old text is 9 bytes long, so this appends, and the Sync fixes 18 bytes as the state
        // to return to. The cut and the overwrite that follow are the unflushed part.
        ASSERT_TRUE(pFile->WriteAt(9, " and more", 9));
        ASSERT_TRUE(pFile->Sync());
        ASSERT_TRUE(pFile->SetLength(3));
        ASSERT_TRUE(pFile->WriteAt(0, "NEW", 3));
    }
    EXPECT_EQ(Read("old"), "NEW");
    // Two unflushed changes to one file count as one file.
    EXPECT_EQ(m_env.GetUnsyncedFileCount(), 1u);

    m_env.Crash();

    EXPECT_EQ(Read("old"), "old bytes and more");
    // The same inode shows that the old bytes are put back into the file itself, not into a new
    // one of the same name.
    EXPECT_EQ(Inode("old"), nInode);
}

TEST_F(CrashSimulationEnvTest, SyncPathOfAFileFlushesItsBytes)
{
    {
        auto pFile = m_env.OpenFile(Path("old"), FileOpenMode::ReadWriteExisting, nullptr);
        ASSERT_TRUE(pFile);
        ASSERT_TRUE(pFile->SetLength(0));
    }
    // The file is already closed here; flushing by path works for changes made through an earlier
    // handle.
    ASSERT_TRUE(m_env.SyncPath(Path("old")));
    EXPECT_EQ(m_env.GetUnsyncedFileCount(), 0u);

    m_env.Crash();

    EXPECT_EQ(Read("old"), "");
}

// The replace-by-rename pattern: a whole, flushed copy renamed over the
// file; only the folder's flush makes the new name stick.
TEST_F(CrashSimulationEnvTest, RenameOverAFileIsUndoneUntilTheFolderIsFlushed)
{
    // The order matters: the round without the flush gives the old file back, so the second round
    // can start from it, while the flushed round replaces it for good.
    for (bool bSyncFolder : {false, true}) {
        Write("staged", "replacement", true);
        const uint64_t nOld = Inode("old");
        ASSERT_EQ(m_env.RenameFile(Path("staged"), Path("old")), FileErrorCause::None);
        if (bSyncFolder) {
            ASSERT_TRUE(m_env.SyncPath(m_strFolder));
        }

        m_env.Crash();

        if (bSyncFolder) {
            EXPECT_EQ(Read("old"), "replacement");
            EXPECT_FALSE(Exists("staged"));
        } else {
            EXPECT_EQ(Read("old"), "old bytes");
            EXPECT_EQ(Inode("old"), nOld);
            // The staged file's bytes were flushed, but its name was not, so undoing the rename
            // does not leave it behind: its making is undone too.
            EXPECT_FALSE(Exists("staged"));
        }
    }
}

TEST_F(CrashSimulationEnvTest, RenameOfAFlushedFileComesBackUnderItsOldName)
{
    ASSERT_EQ(m_env.RenameFile(Path("old"), Path("moved")), FileErrorCause::None);
    EXPECT_EQ(m_env.GetUnsyncedEntryCount(), 1u);

    m_env.Crash();

    EXPECT_EQ(Read("old"), "old bytes");
    EXPECT_FALSE(Exists("moved"));
}

TEST_F(CrashSimulationEnvTest, RenameBetweenFoldersNeedsBothFlushed)
{
    m_dir.MakeDir("e");
    const std::string strOther = m_dir.Path("e/moved");
    ASSERT_EQ(m_env.RenameFile(Path("old"), strOther), FileErrorCause::None);
    ASSERT_TRUE(m_env.SyncPath(m_dir.Path("e")));
    // Flushing the target's folder alone does not settle the rename. It still counts as one open
    // change, and the crash takes it back on both sides.
    EXPECT_EQ(m_env.GetUnsyncedEntryCount(), 1u);
    m_env.Crash();
    EXPECT_EQ(Read("old"), "old bytes");
    EXPECT_FALSE(fs::exists(strOther));

    ASSERT_EQ(m_env.RenameFile(Path("old"), strOther), FileErrorCause::None);
    ASSERT_TRUE(m_env.SyncPath(m_dir.Path("e/")));
    // The folders are spelled with a trailing slash and with a dot part, and must still be
    // recognised as the two the rename touched.
    ASSERT_TRUE(m_env.SyncPath(m_dir.Path("d/./")));
    m_env.Crash();
    EXPECT_FALSE(Exists("old"));
    EXPECT_EQ(ReadWholeFile(strOther), "old bytes");
}

TEST_F(CrashSimulationEnvTest, RemovedFileComesBackWithItsInodeUntilTheFolderIsFlushed)
{
    const uint64_t nInode = Inode("old");
    ASSERT_EQ(m_env.DeleteFile(Path("old")), FileErrorCause::None);
    EXPECT_FALSE(Exists("old"));
    m_env.Crash();
    EXPECT_EQ(Read("old"), "old bytes");
    // The removed file itself returns, not a copy, which would have an inode of its own.
    EXPECT_EQ(Inode("old"), nInode);

    ASSERT_EQ(m_env.DeleteFile(Path("old")), FileErrorCause::None);
    ASSERT_TRUE(m_env.SyncPath(m_strFolder));
    m_env.Crash();
    EXPECT_FALSE(Exists("old"));
}

TEST_F(CrashSimulationEnvTest, CopiesKeepTheirBytesAndStagedNamesNeedTheFolderFlushed)
{
    std::string strStaged;
    // A staged copy has its bytes flushed from the start but not its name. CopyFile's result
    // survives the crash with no flush by the caller at all.
    ASSERT_EQ(m_env.StageCopy(Path("old"), m_strFolder, 0600, &strStaged), FileErrorCause::None);
    ASSERT_EQ(m_env.CopyFile(Path("old"), Path("copy")), FileErrorCause::None);
    m_env.Crash();
    EXPECT_FALSE(fs::exists(strStaged));
    EXPECT_EQ(Read("copy"), "old bytes");

    // The first staged file is gone, so the name is fetched anew for the second try.
    ASSERT_EQ(m_env.StageCopy(Path("old"), m_strFolder, 0600, &strStaged), FileErrorCause::None);
    ASSERT_TRUE(m_env.SyncPath(m_strFolder));
    m_env.Crash();
    EXPECT_EQ(ReadWholeFile(strStaged), "old bytes");
}

// A journal written in order may have kept the oldest unflushed changes:
// here the first of two renames, so the pair is half replaced.
TEST_F(CrashSimulationEnvTest, TheOldestUnflushedChangesMayBeKept)
{
    m_dir.WriteFile("d/second", "second old");
    // Four folder changes are open at the crash, in this order: a made, b made, a renamed, b
    // renamed. The 2 added below keeps both makings, so nKept counts the renames kept. With 1,
    // "old" holds "a new" while "second" is still the old one and b still exists.
    for (size_t nKept : {0, 1, 2, 3}) {
        Write("a", "a new", true);
        Write("b", "b new", true);
        ASSERT_EQ(m_env.RenameFile(Path("a"), Path("old")), FileErrorCause::None);
        ASSERT_EQ(m_env.RenameFile(Path("b"), Path("second")), FileErrorCause::None);
        {
            auto pFile = m_env.OpenFile(Path("second"), FileOpenMode::ReadWriteExisting, nullptr);
            ASSERT_TRUE(pFile);
            // This byte is never flushed. Even with nKept at 3, one more than there are renames,
            // the file reads "b new" and not "B new".
            ASSERT_TRUE(pFile->WriteAt(0, "B", 1));
        }
        EXPECT_EQ(m_env.GetUnsyncedEntryCount(), 4u);

        m_env.Crash(2 + nKept);

        // The two files made are kept in every case; the renames in order.
        EXPECT_EQ(Read("old"), nKept >= 1 ? "a new" : "old bytes") << nKept;
        EXPECT_EQ(Read("second"), nKept >= 2 ? "b new" : "second old") << nKept;
        EXPECT_EQ(Exists("a"), nKept < 1) << nKept;
        EXPECT_EQ(Exists("b"), nKept < 2) << nKept;
        EXPECT_TRUE(fs::is_empty(m_dir.Path("shadow")));
        // Leftovers of the rounds that kept fewer renames go, and both targets are written afresh
        // past the model, so each round starts from the same flushed folder.
        for (const char* pszName : {"a", "b"})
            fs::remove(Path(pszName));
        m_dir.WriteFile("d/old", "old bytes");
        m_dir.WriteFile("d/second", "second old");
    }
}

TEST_F(CrashSimulationEnvTest, NewFolderGoesUnlessItsParentIsFlushed)
{
    // Set to true so that the false checked below must come from the call.
    bool bExisted = true;
    ASSERT_EQ(m_env.CreateDirectory(Path("sub"), &bExisted), FileErrorCause::None);
    EXPECT_FALSE(bExisted);
    m_env.Crash();
    EXPECT_FALSE(Exists("sub"));

    // The trailing slash still names the folder itself, whose entry lies in the parent flushed
    // next.
    ASSERT_EQ(m_env.CreateDirectory(Path("sub/"), &bExisted), FileErrorCause::None);
    ASSERT_TRUE(m_env.SyncPath(m_strFolder));
    m_env.Crash();
    EXPECT_TRUE(fs::is_directory(Path("sub")));
}

// Undone in reverse order: made, renamed over the old file, then removed.
TEST_F(CrashSimulationEnvTest, AChainOfChangesIsUndoneWhole)
{
    Write("a", "a bytes", true);
    ASSERT_EQ(m_env.RenameFile(Path("a"), Path("old")), FileErrorCause::None);
    ASSERT_EQ(m_env.DeleteFile(Path("old")), FileErrorCause::None);
    Write("old", "other", false);
    // The making, the rename, the removal and the second making. Each step needs the state the
    // following one changed, so they can only be taken back last one first.
    EXPECT_EQ(m_env.GetUnsyncedEntryCount(), 4u);

    m_env.Crash();

    EXPECT_EQ(Read("old"), "old bytes");
    EXPECT_FALSE(Exists("a"));
    std::vector<std::string> arrNames;
    for (const auto& entry : fs::directory_iterator(m_strFolder))
        arrNames.push_back(entry.path().filename().string());
    // The whole listing is compared, so a leftover under any other name would show as well.
    EXPECT_EQ(arrNames, std::vector<std::string>{"old"});
    EXPECT_TRUE(fs::is_empty(m_dir.Path("shadow")));

    // Nothing is left to undo.
    m_env.Crash();
    EXPECT_EQ(Read("old"), "old bytes");
}

} // namespace
