/*
 * Runs the environment that CEnv::Default hands out against real files in a temporary folder, and
 * beside it checks how errno values become sentences, where the state folder lies and what random
 * identifiers look like. The file tests share one fixture and follow one pattern: they lay out
 * files with the CTempDir helper, act through CEnv or an open file, then look at the outcome by a
 * second route such as stat, a directory iterator or a read of the content. A call's outcome comes
 * back as a CStatus, returned or filled in through a pointer, and the tests compare it directly
 * with a FileErrorCause. The state folder test changes the process environment and has to put it
 * back.
 */
#include "TempDir.h"

#include "platform/Env.h"
#include "platform/FileException.h"
#include "platform/IdentifierSource.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace {

// Goes from errno to cause and from cause to sentence, so the system's own words cannot appear
// here: EIO ends at the path, while CStatus::Text in the next test adds them in parentheses.
TEST(FileErrorTextTest, EachCauseHasItsSentence)
{
    struct {
        int nErrno;
        const char* pszText;
    } cases[] = {
        {ENOENT, "/m/In.qoc was not found."},
        {ENOTDIR, "/m/In.qoc contains an invalid path."},
        {EMFILE, "/m/In.qoc could not be opened because there are too many open files."},
        {EACCES, "Access to /m/In.qoc was denied."},
        {EWOULDBLOCK, "A sharing violation occurred while accessing /m/In.qoc."},
        {ENOLCK, "A locking violation occurred while accessing /m/In.qoc."},
        {ENOSPC, "Disk full while accessing /m/In.qoc."},
        {EIO, "An unknown error occurred while accessing /m/In.qoc."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileErrorText(FileErrorCauseFromErrno(c.nErrno), "/m/In.qoc"), c.pszText) << c.nErrno;
    // The exception speaks the same sentence as FileErrorText. The status is built from a cause
    // alone, without an errno, so there are no system words to append.
    EXPECT_STREQ(CFileException(CStatus::Failure(FileErrorCause::AccessDenied, "/x")).what(),
                 "Access to /x was denied.");
}

// A failure keeps the system's words where they say more than the cause,
// and gives machine-read output a stable name for the cause.
TEST(StatusTest, TheSystemsWordsAreKeptWhereTheySayMore)
{
    struct Case {
        int nErrno;
        FileErrorCause cause;
        const char* pszText;
        const char* pszCode;
    };
    // EACCES and EROFS share a cause and a code but not a text: only the read-only file system
    // adds something to "denied". The words in parentheses are compared literally, so these rows
    // depend on the C library's English messages. Errno 0 is success, with an empty text even
    // though a path is given.
    const Case cases[] = {
        {0, FileErrorCause::None, "", "ok"},
        {ENOENT, FileErrorCause::NotFound, "/m/In.qoc was not found.", "not-found"},
        {EACCES, FileErrorCause::AccessDenied, "Access to /m/In.qoc was denied.", "access-denied"},
        {EROFS, FileErrorCause::AccessDenied, "Access to /m/In.qoc was denied. (Read-only file system)",
         "access-denied"},
        {EDQUOT, FileErrorCause::DiskFull, "Disk full while accessing /m/In.qoc. (Disk quota exceeded)", "disk-full"},
        {EIO, FileErrorCause::Generic, "An unknown error occurred while accessing /m/In.qoc. (Input/output error)",
         "io-error"},
    };
    for (const Case& c : cases) {
        const CStatus status = CStatus::FromErrno(c.nErrno, "/m/In.qoc");
        EXPECT_EQ(status.IsOk(), c.nErrno == 0) << c.nErrno;
        EXPECT_EQ(status.GetCause(), c.cause) << c.nErrno;
        EXPECT_EQ(status.Text(), c.pszText) << c.nErrno;
        EXPECT_STREQ(status.Code(), c.pszCode) << c.nErrno;
    }
    // The file the user knows may be named in place of the one met.
    EXPECT_EQ(CStatus::FromErrno(EROFS, "/m/.pelloq-x").TextFor("/m/In.qoc"),
              "Access to /m/In.qoc was denied. (Read-only file system)");
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another. Some
// tests compare the whole content of the root folder and rely on that.
class PosixEnvTest : public ::testing::Test {
protected:
    // Borrowed: the fixture does not delete it.
    CEnv* m_pEnv = CEnv::Default();
    CTempDir m_dir;
};

TEST_F(PosixEnvTest, AFailedCallNamesItsFileAndTheSystemsWords)
{
    m_dir.MakeDir("sub");
    // The parent folder does not exist, and the path reported is the one asked for, not the
    // parent. The second argument may be null when the caller does not care whether the folder was
    // there before.
    const CStatus status = m_pEnv->CreateDirectory(m_dir.Path("missing/sub"), nullptr);
    EXPECT_EQ(status.GetCause(), FileErrorCause::NotFound);
    EXPECT_EQ(status.GetPath(), m_dir.Path("missing/sub"));
    // The refusal of a folder as source carries a detail in the environment's own words, and the
    // path named is the source, not the target.
    const CStatus copied = m_pEnv->CopyFile(m_dir.Path("sub"), m_dir.Path("copy"));
    EXPECT_EQ(copied.GetCause(), FileErrorCause::AccessDenied);
    EXPECT_EQ(copied.GetPath(), m_dir.Path("sub"));
    EXPECT_EQ(copied.GetDetail(), "not a regular file");
}

TEST_F(PosixEnvTest, ExclusiveOpenCreatesNeverTruncatesAndExcludesASecondOpener)
{
    m_dir.WriteFile("a", "content");
    // Starts out as a failure, so the check for None after the open proves that success overwrites
    // an earlier cause.
    CStatus cause = CStatus::Failure(FileErrorCause::Generic, "");
    auto pFirst = m_pEnv->OpenFile(m_dir.Path("a"), FileOpenMode::ReadWriteExclusive, &cause);
    ASSERT_TRUE(pFirst);
    EXPECT_EQ(cause, FileErrorCause::None);
    uint64_t nSize = 0;
    ASSERT_TRUE(pFirst->GetSize(&nSize));
    // The 7 bytes of "content" are still there: the exclusive mode creates a file when there is
    // none but does not empty an existing one.
    EXPECT_EQ(nSize, 7u);

    // Both opens come from this one process, so the exclusion must hold between opens and not just
    // between processes. Record locks taken with fcntl belong to the process and would let the
    // second open through.
    EXPECT_FALSE(m_pEnv->OpenFile(m_dir.Path("a"), FileOpenMode::ReadWriteExclusive, &cause));
    EXPECT_EQ(cause, FileErrorCause::SharingViolation);
    EXPECT_FALSE(m_pEnv->OpenFile(m_dir.Path("a"), FileOpenMode::ReadWriteExisting, &cause));
    EXPECT_EQ(cause, FileErrorCause::SharingViolation);
    // Reading is not excluded: backups and inspection read a locked file.
    EXPECT_TRUE(m_pEnv->OpenFile(m_dir.Path("a"), FileOpenMode::Read, &cause));
    // Letting go of the file object ends the exclusion. The opens tested inside the EXPECT lines
    // give theirs up at the end of the statement.
    pFirst.reset();
    EXPECT_TRUE(m_pEnv->OpenFile(m_dir.Path("a"), FileOpenMode::ReadWriteExisting, &cause));

    // The order matters: "b" must still be absent here to show that ReadWriteExisting does not
    // create it, before the exclusive open does.
    EXPECT_FALSE(m_pEnv->OpenFile(m_dir.Path("b"), FileOpenMode::ReadWriteExisting, &cause));
    EXPECT_EQ(cause, FileErrorCause::NotFound);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("b")));
    EXPECT_TRUE(m_pEnv->OpenFile(m_dir.Path("b"), FileOpenMode::ReadWriteExclusive, &cause));
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path("b")));
}

TEST_F(PosixEnvTest, PositionedReadsAndWrites)
{
    auto pFile = m_pEnv->OpenFile(m_dir.Path("f"), FileOpenMode::ReadWriteExclusive, nullptr);
    ASSERT_TRUE(pFile);
    ASSERT_TRUE(pFile->WriteAt(0, "abcdef", 6));
    ASSERT_TRUE(pFile->WriteAt(2, "XY", 2));
    char buffer[16] = {};
    size_t nRead = 0;
    // The file now holds "abXYef". Sixteen bytes are asked for from offset 1 and only five are
    // there: a short read at the end of the file is a success, and nRead tells how much of the
    // buffer counts.
    ASSERT_TRUE(pFile->ReadAt(1, buffer, sizeof buffer, &nRead));
    EXPECT_EQ(std::string(buffer, nRead), "bXYef");
    ASSERT_TRUE(pFile->SetLength(0));
    // Reading at the very end is a success with zero bytes, not an error.
    ASSERT_TRUE(pFile->ReadAt(0, buffer, sizeof buffer, &nRead));
    EXPECT_EQ(nRead, 0u);
}

// The size at the open is the file as the opener found it, whatever is
// written after; GetSize follows the file.
TEST_F(PosixEnvTest, SizeAtOpenStaysWhileGetSizeFollowsLaterWrites)
{
    m_dir.WriteFile("grows", "12345");
    // The file grows from pass to pass, so nBefore is taken anew: 5 bytes become 9 in the first
    // pass, and 9 become 13 in the second.
    for (FileOpenMode mode : {FileOpenMode::Read, FileOpenMode::ReadWriteExisting}) {
        auto pFile = m_pEnv->OpenFile(m_dir.Path("grows"), mode, nullptr);
        ASSERT_TRUE(pFile);
        const uint64_t nBefore = std::filesystem::file_size(m_dir.Path("grows"));
        EXPECT_EQ(pFile->SizeAtOpen(), nBefore);
        // Written through the path while pFile stays open, so GetSize has to ask the system again,
        // whereas SizeAtOpen has to answer from what was kept at the open.
        m_dir.WriteFile("grows", std::string(nBefore + 4, 'x'));
        uint64_t nNow = 0;
        ASSERT_TRUE(pFile->GetSize(&nNow));
        EXPECT_EQ(nNow, nBefore + 4);
        EXPECT_EQ(pFile->SizeAtOpen(), nBefore);
    }
}

TEST_F(PosixEnvTest, CopyNeverOverwritesAndKeepsPermissionBits)
{
    m_dir.WriteFile("src", "payload");
    // chmod is not subject to the umask, so the source has exactly these bits. A new file under
    // the usual umask of 022 would get 0644, so a copy that ignored the source's bits would show.
    ASSERT_EQ(::chmod(m_dir.Path("src").c_str(), 0600), 0);
    m_dir.WriteFile("taken", "old");

    EXPECT_NE(m_pEnv->CopyFile(m_dir.Path("src"), m_dir.Path("taken")), FileErrorCause::None);
    EXPECT_EQ(m_dir.ReadFile("taken"), "old");

    ASSERT_EQ(m_pEnv->CopyFile(m_dir.Path("src"), m_dir.Path("copy")), FileErrorCause::None);
    EXPECT_EQ(m_dir.ReadFile("copy"), "payload");
    struct stat st {};
    ASSERT_EQ(::stat(m_dir.Path("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A failed copy must leave nothing under the target name; the listing below also covers
    // "copy3".
    EXPECT_EQ(m_pEnv->CopyFile(m_dir.Path("absent"), m_dir.Path("copy2")), FileErrorCause::NotFound);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("copy2")));
    m_dir.MakeDir("folder");
    EXPECT_NE(m_pEnv->CopyFile(m_dir.Path("folder"), m_dir.Path("copy3")), FileErrorCause::None);

    // Copies are made under a hidden name and renamed when whole; none of
    // those names may stay behind.
    std::vector<std::string> arrNames;
    // The iterator returns dot files too, so a leftover hidden copy would appear in the list. Its
    // order is unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Root()))
        arrNames.push_back(entry.path().filename().string());
    std::sort(arrNames.begin(), arrNames.end());
    EXPECT_EQ(arrNames, (std::vector<std::string>{"copy", "folder", "src", "taken"}));
}

TEST_F(PosixEnvTest, CopyIntoAFolderThatCannotTakeItFailsCleanly)
{
    m_dir.WriteFile("src", "payload");
    // The source exists and the target's folder does not, yet the cause is the same NotFound as
    // for an absent source.
    EXPECT_EQ(m_pEnv->CopyFile(m_dir.Path("src"), m_dir.Path("missing/copy")), FileErrorCause::NotFound);
}

TEST_F(PosixEnvTest, FoldersListingsAndDeletes)
{
    // Starts as true so that the first creation has to write false. Creating a folder that is
    // already there is a success, and only this flag tells the two apart.
    bool bExisted = true;
    EXPECT_EQ(m_pEnv->CreateDirectory(m_dir.Path("d"), &bExisted), FileErrorCause::None);
    EXPECT_FALSE(bExisted);
    EXPECT_EQ(m_pEnv->CreateDirectory(m_dir.Path("d"), &bExisted), FileErrorCause::None);
    EXPECT_TRUE(bExisted);
    EXPECT_EQ(m_pEnv->CreateDirectory(m_dir.Path("no/such"), &bExisted), FileErrorCause::NotFound);

    m_dir.WriteFile("d/.hidden", "");
    m_dir.WriteFile("d/file", "");
    m_dir.MakeDir("d/sub");
    // A link back to its own parent folder.
    std::filesystem::create_directory_symlink(m_dir.Path("d"), m_dir.Path("d/loop"));
    std::vector<DirEntry> arrEntries;
    ASSERT_TRUE(m_pEnv->ListDirectory(m_dir.Path("d"), &arrEntries));
    std::sort(arrEntries.begin(), arrEntries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.strName < b.strName; });
    // Sorted by byte value, the entries are ".hidden", "file", "loop" and "sub", which the indexes
    // below rely on.
    ASSERT_EQ(arrEntries.size(), 4u);
    EXPECT_TRUE(arrEntries[0].bHidden);
    EXPECT_EQ(arrEntries[1].strName, "file");
    EXPECT_FALSE(arrEntries[1].bDirectory);
    // bDirectory describes the entry itself, not what a link leads to. A walk that descends only
    // where it is set does not run round the loop.
    EXPECT_TRUE(arrEntries[2].bSymlink);
    EXPECT_FALSE(arrEntries[2].bDirectory);
    EXPECT_TRUE(arrEntries[3].bDirectory);
    EXPECT_FALSE(m_pEnv->ListDirectory(m_dir.Path("none"), &arrEntries));

    EXPECT_EQ(m_pEnv->DeleteFile(m_dir.Path("d/file")), FileErrorCause::None);
    EXPECT_EQ(m_pEnv->DeleteFile(m_dir.Path("d/file")), FileErrorCause::NotFound);
    EXPECT_FALSE(m_pEnv->PathExists(m_dir.Path("d/file")));
}

TEST_F(PosixEnvTest, SpecialFilesAreRefusedWithoutBlocking)
{
    // A plain open of a pipe for reading waits until a writer comes, so an environment that
    // blocked would hang this test instead of failing it. /dev/zero has no end, so a copy that
    // accepted it would not finish.
    ASSERT_EQ(::mkfifo(m_dir.Path("Box.qoc").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", m_dir.Path("Zero.qoc"));
    m_dir.MakeDir("Folder.qoc");
    for (const char* pszName : {"Box.qoc", "Zero.qoc", "Folder.qoc"}) {
        for (FileOpenMode mode :
             {FileOpenMode::Read, FileOpenMode::ReadWriteExisting, FileOpenMode::ReadWriteExclusive}) {
            CStatus cause;
            EXPECT_FALSE(m_pEnv->OpenFile(m_dir.Path(pszName), mode, &cause)) << pszName;
            EXPECT_NE(cause, FileErrorCause::None) << pszName;
        }
        EXPECT_NE(m_pEnv->CopyFile(m_dir.Path(pszName), m_dir.Path("copy")), FileErrorCause::None) << pszName;
        std::string strStaged;
        EXPECT_NE(m_pEnv->StageCopy(m_dir.Path(pszName), m_dir.Root() + "/", 0600, &strStaged), FileErrorCause::None);
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("copy")));
}

// The system's open reports ENOENT in both cases, so the cause alone cannot come straight from
// errno: a missing folder has to be told apart from a missing file. The mode that creates files
// does not create folders.
TEST_F(PosixEnvTest, AMissingFolderIsABadPathAndAMissingFileIsNotFound)
{
    CStatus cause;
    EXPECT_FALSE(m_pEnv->OpenFile(m_dir.Path("no-folder/In.qoc"), FileOpenMode::ReadWriteExclusive, &cause));
    EXPECT_EQ(cause, FileErrorCause::BadPath);
    EXPECT_FALSE(m_pEnv->OpenFile(m_dir.Path("no-folder/In.qoc"), FileOpenMode::Read, &cause));
    EXPECT_EQ(cause, FileErrorCause::BadPath);
    EXPECT_FALSE(m_pEnv->OpenFile(m_dir.Path("In.qoc"), FileOpenMode::Read, &cause));
    EXPECT_EQ(cause, FileErrorCause::NotFound);
}

TEST_F(PosixEnvTest, StagedCopiesAreWholeShortNamedAndCarryTheGivenBits)
{
    // 300003 bytes with a distinct tail, so a copy cut short or missing its last piece is noticed.
    m_dir.WriteFile("src", std::string(300000, 'x') + "end");
    ASSERT_EQ(::chmod(m_dir.Path("src").c_str(), 0644), 0);
    // A target name at the file system's limit leaves no room for a longer
    // temporary name; the staged name does not grow with it.
    const std::string strLongName(255, 'L');
    m_dir.WriteFile(strLongName, "old");

    std::string strStaged;
    // The folder is passed with its trailing slash, and the full staged path comes back. The
    // source has 0644 and the copy must have 0600: unlike CopyFile, the bits come from the
    // argument.
    ASSERT_EQ(m_pEnv->StageCopy(m_dir.Path("src"), m_dir.Root() + "/", 0600, &strStaged), FileErrorCause::None);
    const std::string strStagedName = strStaged.substr(strStaged.rfind('/') + 1);
    EXPECT_EQ(strStagedName.rfind(std::string(HiddenCopyPrefix), 0), 0u) << strStagedName;
    EXPECT_LE(strStagedName.size(), 16u);
    EXPECT_EQ(ReadWholeFile(strStaged), std::string(300000, 'x') + "end");
    struct stat st {};
    ASSERT_EQ(::stat(strStaged.c_str(), &st), 0);
    // The mask takes in the set-user, set-group and sticky bits as well, which must all be clear.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Renaming replaces an existing target, where CopyFile refuses to. The staged name is gone
    // afterwards, so the listing holds only the target and the source.
    ASSERT_EQ(m_pEnv->RenameFile(strStaged, m_dir.Path(strLongName)), FileErrorCause::None);
    EXPECT_EQ(m_dir.ReadFile(strLongName).size(), 300003u);
    std::vector<std::string> arrNames;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Root()))
        arrNames.push_back(entry.path().filename().string());
    std::sort(arrNames.begin(), arrNames.end());
    EXPECT_EQ(arrNames, (std::vector<std::string>{strLongName, "src"}));

    EXPECT_EQ(m_pEnv->StageCopy(m_dir.Path("absent"), m_dir.Root() + "/", 0600, &strStaged), FileErrorCause::NotFound);
}

TEST_F(PosixEnvTest, IdentityFollowsTheFileNotThePathText)
{
    m_dir.MakeDir("real");
    m_dir.WriteFile("real/In.qbx", "data");
    std::filesystem::create_directory_symlink(m_dir.Path("real"), m_dir.Path("link"));
    FileStatus viaReal;
    FileStatus viaLink;
    ASSERT_TRUE(m_pEnv->GetFileStatus(m_dir.Path("real/In.qbx"), &viaReal));
    ASSERT_TRUE(m_pEnv->GetFileStatus(m_dir.Path("link/In.qbx"), &viaLink));
    EXPECT_TRUE(viaReal.IsSameFile(viaLink));
    EXPECT_TRUE(viaReal.bRegular);
    EXPECT_EQ(viaReal.nSize, 4u);
    FileStatus folder;
    // GetFileStatus follows links, so the link counts as a folder here, while ListDirectory
    // reports such an entry as a link and not as a folder.
    ASSERT_TRUE(m_pEnv->GetFileStatus(m_dir.Path("link"), &folder));
    EXPECT_TRUE(folder.bDirectory);
    EXPECT_FALSE(folder.IsSameFile(viaReal));

    auto pOpen = m_pEnv->OpenFile(m_dir.Path("link/In.qbx"), FileOpenMode::Read, nullptr);
    ASSERT_TRUE(pOpen);
    uint64_t nDevice = 0;
    uint64_t nInode = 0;
    // The identity read from the open file matches the one found by path, so the two can be
    // compared to learn whether a path still leads to the file held open.
    ASSERT_TRUE(pOpen->GetIdentity(&nDevice, &nInode));
    EXPECT_EQ(nDevice, viaReal.nDevice);
    EXPECT_EQ(nInode, viaReal.nInode);

    std::string strCanonical;
    ASSERT_TRUE(m_pEnv->GetCanonicalPath(m_dir.Path("link/../link/In.qbx"), &strCanonical));
    std::string strExpected;
    // The expected text is resolved as well instead of being put together from m_dir, since the
    // temporary folder may itself lie behind a link.
    ASSERT_TRUE(m_pEnv->GetCanonicalPath(m_dir.Path("real/In.qbx"), &strExpected));
    EXPECT_EQ(strCanonical, strExpected);
    EXPECT_EQ(strCanonical.find("/link/"), std::string::npos);
    EXPECT_FALSE(m_pEnv->GetCanonicalPath(m_dir.Path("nothing/here"), &strCanonical));
    uint64_t nFree = 0;
    EXPECT_TRUE(m_pEnv->GetFreeSpace(m_dir.Root(), &nFree));
    EXPECT_GT(nFree, 0u);
}

} // namespace

// The state folder follows XDG_STATE_HOME only when it is absolute, else the
// home folder's ".local/state"; with neither known there is none.
TEST(UserFoldersTest, StateFolderFollowsTheBaseDirectoryRules)
{
    // An empty XDG_STATE_HOME counts like an unset one, and an empty HOME like no home at all. The
    // first two rows expect different folders, so the lookup has to read the environment on each
    // call.
    struct {
        const char* pszState;
        const char* pszHome;
        const char* pszExpected;
    } cases[] = {
        {"/var/state", "/home/u", "/var/state"},
        {"relative/state", "/home/u", "/home/u/.local/state"},
        {"", "/home/u", "/home/u/.local/state"},
        {nullptr, "/home/u", "/home/u/.local/state"},
        {nullptr, nullptr, ""},
        {"relative", "", ""},
    };
    // Null removes the variable, which is not the same as setting it to an empty string; the rows
    // use both.
    const auto set = [](const char* pszName, const char* pszValue) {
        if (pszValue)
            ::setenv(pszName, pszValue, 1);
        else
            ::unsetenv(pszName);
    };
    // Copied into strings because the pointer from getenv may no longer hold after setenv. The
    // flags keep an unset variable apart from an empty one, so that each is put back as it was.
    const std::string strSavedState = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    const bool bHadState = std::getenv("XDG_STATE_HOME") != nullptr;
    const std::string strSavedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const bool bHadHome = std::getenv("HOME") != nullptr;
    for (const auto& c : cases) {
        set("XDG_STATE_HOME", c.pszState);
        set("HOME", c.pszHome);
        // An EXPECT and not an ASSERT: a failed ASSERT would return from the test before the
        // variables are restored.
        EXPECT_EQ(CUserFolders::StateFolder(), c.pszExpected)
            << (c.pszState ? c.pszState : "(unset)") << " " << (c.pszHome ? c.pszHome : "(unset)");
    }
    set("XDG_STATE_HOME", bHadState ? strSavedState.c_str() : nullptr);
    set("HOME", bHadHome ? strSavedHome.c_str() : nullptr);
}

namespace {

// A listing examines the entries it is asked to, relative to the folder it
// holds open, as a stat of each path would: links followed, so a link to a
// file gives the file's size, and one that leads nowhere is listed but not
// examined. Entries not asked for are never examined.
TEST_F(PosixEnvTest, AListingExaminesTheEntriesItIsAskedToAsAStatWould)
{
    // The sizes 7, 3 and 11 differ, so a status attached to the wrong entry shows up.
    m_dir.WriteFile("d/Inbox.qbx", std::string(7, 'x'));
    m_dir.WriteFile("d/Inbox.qoc", std::string(3, 'i'));
    m_dir.WriteFile("outside.qbx", std::string(11, 'y'));
    m_dir.MakeDir("d/Sub.qbx");
    ASSERT_EQ(::symlink(m_dir.Path("outside.qbx").c_str(), m_dir.Path("d/Linked.qbx").c_str()), 0);
    ASSERT_EQ(::symlink(m_dir.Path("nowhere").c_str(), m_dir.Path("d/Dangling.qbx").c_str()), 0);

    std::vector<DirEntry> arrEntries;
    CStatus status;
    // The predicate picks what is examined, not what is listed: "Inbox.qoc" is still among the
    // five entries.
    ASSERT_TRUE(m_pEnv->ListDirectory(m_dir.Path("d"), &arrEntries, &status,
                                      [](std::string_view strName) { return strName.ends_with(".qbx"); }));
    EXPECT_TRUE(status.IsOk());
    std::map<std::string, DirEntry> mapEntries;
    for (const DirEntry& entry : arrEntries)
        mapEntries[entry.strName] = entry;
    ASSERT_EQ(mapEntries.size(), 5u);

    // bSymlink speaks of the entry itself, the later columns of what it leads to. "Linked.qbx" has
    // size 11, that of its target, where an lstat would give the length of the link's text.
    // "Dangling.qbx" is asked for but stays unexamined.
    const struct {
        const char* pszName;
        bool bSymlink;
        bool bExamined;
        bool bRegular;
        bool bDirectory;
        uint64_t nSize;
    } cases[] = {
        {"Inbox.qbx", false, true, true, false, 7},  {"Inbox.qoc", false, false, false, false, 0},
        {"Linked.qbx", true, true, true, false, 11}, {"Dangling.qbx", true, false, false, false, 0},
        {"Sub.qbx", false, true, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const DirEntry& entry = mapEntries.at(c.pszName);
        EXPECT_EQ(entry.bSymlink, c.bSymlink);
        EXPECT_EQ(entry.bExamined, c.bExamined);
        if (!c.bExamined)
            continue;
        FileStatus byPath;
        // The same entry looked up by its full path must agree in identity, size and mode, which
        // also covers the folder, whose size the table does not state.
        ASSERT_TRUE(m_pEnv->GetFileStatus(m_dir.Path("d/") + c.pszName, &byPath));
        EXPECT_EQ(entry.status.bRegular, c.bRegular);
        EXPECT_EQ(entry.status.bDirectory, c.bDirectory);
        if (c.bRegular) {
            EXPECT_EQ(entry.status.nSize, c.nSize);
        }
        EXPECT_TRUE(entry.status.IsSameFile(byPath));
        EXPECT_EQ(entry.status.nSize, byPath.nSize);
        EXPECT_EQ(entry.status.nMode, byPath.nMode);
    }

    // A folder that cannot be listed examines nothing and says why.
    bool bAsked = false;
    EXPECT_FALSE(m_pEnv->ListDirectory(m_dir.Path("none"), &arrEntries, &status, [&bAsked](std::string_view) {
        bAsked = true;
        return true;
    }));
    EXPECT_EQ(status.GetCause(), FileErrorCause::NotFound);
    EXPECT_EQ(status.GetPath(), m_dir.Path("none"));
    EXPECT_FALSE(bAsked);
}

} // namespace

// The random source hands out its pool 16 bytes at a time and draws a new
// one when it runs out: identifiers from the third pool on must still be
// new, and each keeps the version 4 form.
TEST(IdentifierSourceTest, RandomIdentifiersStayDistinctAcrossPoolRefills)
{
    const std::unique_ptr<CIdentifierSource> pSource = CIdentifierSource::MakeRandom();
    constexpr size_t nPerPool = CIdentifierSource::RandomPoolSize / 16;
    std::set<std::string> setSeen;
    // Three whole pools and seven identifiers from a fourth. If a pool were handed out again,
    // identifier nPerPool would equal identifier 0 and the insert below would fail.
    for (size_t n = 0; n < 3 * nPerPool + 7; ++n) {
        std::string strId;
        ASSERT_TRUE(pSource->NewIdentifier(&strId)) << n;
        // The text is laid out 8-4-4-4-12 with hyphens. Index 14 starts the third group and holds
        // the version; index 19 starts the fourth, whose top two bits are 10, which leaves 8, 9, A
        // or B. Only capital letters are accepted there.
        ASSERT_EQ(strId.size(), 36u) << strId;
        EXPECT_EQ(strId[14], '4') << strId;
        EXPECT_NE(std::string("89AB").find(strId[19]), std::string::npos) << strId;
        ASSERT_TRUE(setSeen.insert(strId).second) << "identifier " << n << " repeats: " << strId;
    }
}
