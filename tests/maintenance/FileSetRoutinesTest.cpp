/*
 * Tests the routines that choose free file names, remove or copy the files of a mailbox, and ask
 * the user for a backup folder. The file tests work on real files in a temporary directory that
 * belongs to the fixture. Where a call has to fail, a fault injection environment wraps the
 * default one and a rule names the call and the path. The same wrapper keeps a log of calls, from
 * which the copy tests read what was done and in what order. The folder question runs without a
 * disk, against an observer whose answers are set beforehand.
 */
#include "maintenance/FileSetRoutines.h"
#include "maintenance/RunObserver.h"
#include "platform/FileException.h"

#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

class FileSetTest : public testing::Test {
protected:
    // The routines under test take full paths while the CTempDir helpers take paths relative to
    // the root, so expected values are built with this prefix, separator included.
    std::string F() const { return m_dir.Root() + "/"; }
    bool Exists(const std::string& strRelative) const
    {
        // symlink_status does not follow links, so a link without a target still counts as
        // existing. With the error code overload a missing file gives false instead of an
        // exception.
        std::error_code ec;
        return fs::exists(fs::symlink_status(m_dir.Path(strRelative), ec));
    }

    CTempDir m_dir;
};

} // namespace

// --- MakeUniqueFileName -----------------------------------------------------

struct UniqueNameCase {
    std::vector<std::string> arrExisting; // files below F, made before the call
    std::string strName;                  // the name asked for, below F
    std::string strExpected;              // the name returned, below F
    // GoogleTest finds this by argument-dependent lookup and prints the requested name as the
    // parameter instead of the raw bytes of the struct.
    friend void PrintTo(const UniqueNameCase& c, std::ostream* pOut) { *pOut << '"' << c.strName << '"'; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base next to the one from FileSetTest.
class MakeUniqueFileNameTest : public FileSetTest, public testing::WithParamInterface<UniqueNameCase> {};

TEST_P(MakeUniqueFileNameTest, GivesAFreeCleanedName)
{
    const UniqueNameCase& c = GetParam();
    for (const std::string& strFile : c.arrExisting)
        m_dir.WriteFile(strFile, "x");
    EXPECT_EQ(MakeUniqueFileName(F() + c.strName, CEnv::Default()), F() + c.strExpected);
}

// The number goes before the last extension and counts up from 1, so a.b.qbx becomes a.b1.qbx. The
// characters : | ? < > * and " are dropped, a backslash stays. The part before the extension is
// cut to 50 bytes before it is cleaned: 48 s and "::xy" are cut to 48 s and "::", which leaves 48
// s. A cut never splits a UTF-8 character, so 49 s and a two-byte letter leave 49 s. The number
// comes after the cut, so a numbered name may exceed 50. A folder of the same name counts as
// taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeUniqueFileNameTest,
    testing::Values(
        UniqueNameCase{{}, "Inbox.qbx", "Inbox.qbx"}, UniqueNameCase{{"Inbox.qbx"}, "Inbox.qbx", "Inbox1.qbx"},
        UniqueNameCase{{"Inbox.qbx", "Inbox1.qbx"}, "Inbox.qbx", "Inbox2.qbx"},
        UniqueNameCase{{"Inbox.qbx", "Inbox1.qbx", "Inbox2.qbx", "Inbox3.qbx", "Inbox4.qbx", "Inbox5.qbx", "Inbox6.qbx",
                        "Inbox7.qbx", "Inbox8.qbx", "Inbox9.qbx", "Inbox10.qbx", "Inbox11.qbx"},
                       "Inbox.qbx",
                       "Inbox12.qbx"},
        UniqueNameCase{{"Inbox1.qbx"}, "Inbox.qbx", "Inbox.qbx"},
        UniqueNameCase{{"Inbox.qoc"}, "Inbox.qbx", "Inbox.qbx"}, UniqueNameCase{{}, "Re: a|b?.qbx", "Re ab.qbx"},
        UniqueNameCase{{"Re ab.qbx"}, "Re: a|b?.qbx", "Re ab1.qbx"},
        UniqueNameCase{{}, "a<b>c?d*e|f\"g:h.qbx", "abcdefgh.qbx"},
        UniqueNameCase{{}, "back\\slash.qbx", "back\\slash.qbx"},
        UniqueNameCase{{}, Repeat('s', 60) + ".qbx", Repeat('s', 50) + ".qbx"},
        UniqueNameCase{{Repeat('s', 50) + ".qbx"}, Repeat('s', 60) + ".qbx", Repeat('s', 50) + "1.qbx"},
        UniqueNameCase{{}, Repeat('s', 48) + "::xy.qbx", Repeat('s', 48) + ".qbx"},
        UniqueNameCase{{}, Repeat('s', 49) + "\xC3\xA9" + "x.qbx", Repeat('s', 49) + ".qbx"},
        UniqueNameCase{{}, "a.b.qbx", "a.b.qbx"}, UniqueNameCase{{"a.b.qbx"}, "a.b.qbx", "a.b1.qbx"},
        UniqueNameCase{{}, "README", "README"}, UniqueNameCase{{"README"}, "README", "README1"},
        UniqueNameCase{{"Inbox.qbx/inner"}, "Inbox.qbx", "Inbox1.qbx"}));

// The folder holds the same characters that are dropped from a name. Cleaning them there would
// point the result at a different folder, so only the part after the last separator may change.
TEST_F(FileSetTest, MakeUniqueFileNameCleansTheNameButNeverTheFolder)
{
    const std::string strFolder = F() + "odd: <folder>?/";
    m_dir.MakeDir("odd: <folder>?");
    EXPECT_EQ(MakeUniqueFileName(strFolder + "x|y.qbx", CEnv::Default()), strFolder + "xy.qbx");
}

TEST_F(FileSetTest, MakeUniqueFileNameKeepsLongPathsWhole)
{
    std::string strRelative;
    // Eight folder names of 40 letters with their separators give 328 characters, while each
    // single name stays well below the usual limit of 255 bytes.
    for (int i = 0; i < 8; ++i)
        strRelative += Repeat(static_cast<char>('a' + i), 40) + "/";
    m_dir.MakeDir(strRelative);
    m_dir.WriteFile(strRelative + "Inbox.qbx", "x");
    const std::string strPath = F() + strRelative + "Inbox.qbx";
    // Guards the test itself: with a shorter path it would pass without showing anything about
    // long ones.
    ASSERT_GT(strPath.size(), 300u);
    EXPECT_EQ(MakeUniqueFileName(strPath, CEnv::Default()), F() + strRelative + "Inbox1.qbx");
}

TEST_F(FileSetTest, MakeUniqueFileNameCountsADanglingLinkAsTaken)
{
    // The link's target does not exist, so a check that follows links would call the name free.
    // The name is in use all the same, and the next number must be taken.
    fs::create_symlink(m_dir.Path("nowhere"), m_dir.Path("Inbox.qbx"));
    EXPECT_EQ(MakeUniqueFileName(F() + "Inbox.qbx", CEnv::Default()), F() + "Inbox1.qbx");
}

// --- MakeUniqueBasePath -----------------------------------------------------

TEST_F(FileSetTest, MakeUniqueBasePathFindsOneNameFreeForEveryExtension)
{
    // auto deduces an initializer_list of string_view here. Its array lives as long as the
    // variable, so the list can be passed to every call below.
    const auto pair = {std::string_view(".qbx"), std::string_view(".qoc")};
    EXPECT_EQ(MakeUniqueBasePath(F() + "Inbox", pair, CEnv::Default()), F() + "Inbox");

    // One taken extension is enough to rule out the base name, although Inbox.qoc is still free.
    m_dir.WriteFile("Inbox.qbx", "old data copy");
    EXPECT_EQ(MakeUniqueBasePath(F() + "Inbox", pair, CEnv::Default()), F() + "Inbox1");

    // Now Inbox is blocked by its .qbx, Inbox1 by its .qoc alone, and Inbox3 by an empty file. The
    // search stops at the first gap, which is Inbox2.
    m_dir.WriteFile("Inbox1.qoc", "old index copy");
    m_dir.WriteFile("Inbox3.qbx", "");
    EXPECT_EQ(MakeUniqueBasePath(F() + "Inbox", pair, CEnv::Default()), F() + "Inbox2");

    // The cut comes before the cleaning here too: the seven characters of "Re: a|b" and 43 x make
    // 50, and dropping the colon and the bar leaves 48.
    EXPECT_EQ(MakeUniqueBasePath(F() + "Re: a|b" + Repeat('x', 60), pair, CEnv::Default()),
              F() + "Re ab" + Repeat('x', 43));
    // A base path has no extension of its own, so the dot is an ordinary part of the name.
    EXPECT_EQ(MakeUniqueBasePath(F() + "a.b", pair, CEnv::Default()), F() + "a.b");
}

// --- RemoveMailboxFiles -----------------------------------------------------

TEST_F(FileSetTest, RemoveMailboxFilesDeletesTheWholeSetAndNothingElse)
{
    // The last four are near misses: another extension, a numbered name, other letter case and a
    // further suffix. Inbox.qbx and inbox.qbx are separate files only on a case-sensitive file
    // system, which this test needs.
    for (const char* pszFile :
         {"Inbox.qbx", "Inbox.qoc", "Inbox.qdb", "Inbox.qob", "Inbox.txt", "Inbox1.qbx", "inbox.qbx", "Inbox.qbx.bak"})
        m_dir.WriteFile(pszFile, "x");
    RemoveMailboxFiles(F() + "Inbox", CEnv::Default());
    for (const char* pszFile : {"Inbox.qbx", "Inbox.qoc", "Inbox.qdb", "Inbox.qob"})
        EXPECT_FALSE(Exists(pszFile)) << pszFile;
    for (const char* pszFile : {"Inbox.txt", "Inbox1.qbx", "inbox.qbx", "Inbox.qbx.bak"})
        EXPECT_TRUE(Exists(pszFile)) << pszFile;
}

TEST_F(FileSetTest, RemoveMailboxFilesOfMissingFilesIsNoError)
{
    m_dir.WriteFile("Inbox.qoc", "x");
    EXPECT_NO_THROW(RemoveMailboxFiles(F() + "Missing", CEnv::Default()));
    EXPECT_NO_THROW(RemoveMailboxFiles("", CEnv::Default()));
    // An incomplete set is removed as far as it exists; the three absent files are no error.
    RemoveMailboxFiles(F() + "Inbox", CEnv::Default());
    EXPECT_FALSE(Exists("Inbox.qoc"));
}

// A failed existence check must not leave a file behind that should go: a
// stale temporary pair would be mixed into the next mailbox rewritten.
TEST_F(FileSetTest, RemoveMailboxFilesDoesNotTrustAFailingExistenceCheck)
{
    CFaultInjectionEnv env(CEnv::Default());
    // The rule gives no path, so it is not tied to one of the four files. The deletion must be
    // tried even when the check before it gives no usable answer.
    env.AddRule({.strCall = "PathExists"});
    for (const char* pszFile : {"Inbox.qbx", "Inbox.qoc", "Inbox.qdb", "Inbox.qob"})
        m_dir.WriteFile(pszFile, "x");
    RemoveMailboxFiles(F() + "Inbox", &env);
    for (const char* pszFile : {"Inbox.qbx", "Inbox.qoc", "Inbox.qdb", "Inbox.qob"})
        EXPECT_FALSE(Exists(pszFile)) << pszFile;
}

TEST_F(FileSetTest, AFileThatCannotBeDeletedEndsTheRemovalWithAFileError)
{
    for (const char* pszFile : {"Inbox.qbx", "Inbox.qoc", "Inbox.qdb", "Inbox.qob"})
        m_dir.WriteFile(pszFile, "x");
    CFaultInjectionEnv env(CEnv::Default());
    // Only the second file of the set is made to fail, so the checks below can tell files handled
    // before the error from those after it.
    env.AddRule({.strCall = "DeleteFile", .pfnPath = FaultPathEndsWith(".qoc"), .nErrno = EACCES});
    try {
        RemoveMailboxFiles(F() + "Inbox", &env);
        // FAIL returns from the test, so the checks after the catch block run only when the
        // exception was thrown.
        FAIL() << "no file error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), FileErrorCause::AccessDenied);
        EXPECT_EQ(e.GetPath(), F() + "Inbox.qoc");
    }
    // The set is removed in a fixed order with .qbx first. The error at .qoc ends the loop, so
    // .qdb and .qob are left in place and the caller has to expect a partly removed set.
    EXPECT_FALSE(Exists("Inbox.qbx"));
    EXPECT_TRUE(Exists("Inbox.qoc"));
    EXPECT_TRUE(Exists("Inbox.qdb"));
    EXPECT_TRUE(Exists("Inbox.qob"));
}

TEST_F(FileSetTest, AFileThatVanishedBeforeItsDeletionIsNoError)
{
    m_dir.WriteFile("Inbox.qoc", "x");
    m_dir.WriteFile("Inbox.qdb", "x");
    CFaultInjectionEnv env(CEnv::Default());
    // ENOENT plays the case where something else deletes the file just before this call. The
    // injected failure leaves the real Inbox.qoc on disk, so the test looks only at .qdb, whose
    // absence shows that the removal went on.
    env.AddRule({.strCall = "DeleteFile", .pfnPath = FaultPathEndsWith(".qoc"), .nErrno = ENOENT});
    EXPECT_NO_THROW(RemoveMailboxFiles(F() + "Inbox", &env));
    EXPECT_FALSE(Exists("Inbox.qdb"));
}

// --- CopyMailboxFiles -------------------------------------------------------

namespace {

// The copies (by their new names) and folder flushes env saw, in order.
std::vector<std::string> CopiesAndFlushes(const CFaultInjectionEnv& env)
{
    std::vector<std::string> arrEvents;
    for (const FaultCall& call : env.GetCalls()) {
        // A copy is listed by its target and a flush by its own path. Other calls, such as
        // existence checks, are left out so that the expected lists don't depend on them.
        if (call.strName == "CopyFile")
            arrEvents.push_back("copy " + call.strTarget);
        else if (call.strName == "SyncPath")
            arrEvents.push_back("sync " + call.strPath);
    }
    return arrEvents;
}

} // namespace

// Each copy is flushed, name included, by CopyFile itself.
TEST_F(FileSetTest, CopyMailboxFilesCopiesEachExistingFile)
{
    // No .qdb is written, so the set has a gap in the middle that must be skipped without turning
    // the status into an error.
    m_dir.WriteFile("Src/Inbox.qbx", "data");
    m_dir.WriteFile("Src/Inbox.qoc", "index");
    m_dir.WriteFile("Src/Inbox.qob", "companion");
    m_dir.MakeDir("Dst");
    CFaultInjectionEnv env(CEnv::Default());

    EXPECT_TRUE(CopyMailboxFiles(F() + "Src/Inbox", F() + "Dst/Copy", &env).IsOk());
    EXPECT_EQ(m_dir.ReadFile("Dst/Copy.qbx"), "data");
    EXPECT_EQ(m_dir.ReadFile("Dst/Copy.qoc"), "index");
    EXPECT_EQ(m_dir.ReadFile("Dst/Copy.qob"), "companion");
    EXPECT_FALSE(Exists("Dst/Copy.qdb"));
    // Comparing the whole list fixes the order of the copies and also shows that no separate
    // SyncPath call is made for the files or the folder.
    EXPECT_EQ(CopiesAndFlushes(env), (std::vector<std::string>{
                                         "copy " + F() + "Dst/Copy.qbx",
                                         "copy " + F() + "Dst/Copy.qoc",
                                         "copy " + F() + "Dst/Copy.qob",
                                     }));
}

TEST_F(FileSetTest, CopyMailboxFilesNeverOverwritesAndSaysSo)
{
    m_dir.WriteFile("Src/Inbox.qbx", "new data");
    m_dir.WriteFile("Src/Inbox.qoc", "new index");
    // Only the .qbx target is occupied, which leaves the .qoc free to be copied.
    m_dir.WriteFile("Dst/Inbox.qbx", "old data");

    // The refused file makes the status an error but does not stop the others, so the target may
    // end up holding an old data file beside a new index. A caller that needs a matching set must
    // choose a free base name first.
    EXPECT_FALSE(CopyMailboxFiles(F() + "Src/Inbox", F() + "Dst/Inbox", CEnv::Default()).IsOk());
    EXPECT_EQ(m_dir.ReadFile("Dst/Inbox.qbx"), "old data");
    EXPECT_EQ(m_dir.ReadFile("Dst/Inbox.qoc"), "new index");
}

TEST_F(FileSetTest, CopyMailboxFilesReportsAFailedCopy)
{
    m_dir.WriteFile("Src/Inbox.qbx", "data");
    m_dir.WriteFile("Src/Inbox.qoc", "index");
    m_dir.MakeDir("A");

    CFaultInjectionEnv failCopy(CEnv::Default());
    failCopy.AddRule({.strCall = "CopyFile", .pfnPath = FaultPathEndsWith(".qbx"), .nErrno = ENOSPC});
    const CStatus status = CopyMailboxFiles(F() + "Src/Inbox", F() + "A/Inbox", &failCopy);
    // ENOSPC comes back as DiskFull, and the path reported is that of the copy, not of the source.
    EXPECT_EQ(status.GetCause(), FileErrorCause::DiskFull);
    EXPECT_EQ(status.GetPath(), F() + "A/Inbox.qbx");
    // Unlike the removal, which throws at the first error, copying goes on with the remaining
    // files and reports through the returned status.
    EXPECT_EQ(m_dir.ReadFile("A/Inbox.qoc"), "index");
}

TEST_F(FileSetTest, CopyMailboxFilesKeepsPermissionBits)
{
    m_dir.WriteFile("Src/Inbox.qbx", "data");
    m_dir.WriteFile("Src/Inbox.qoc", "index");
    // The two files get different modes, 0600 and 0640, so a copy that gave every file one fixed
    // mode would fail for at least one of them.
    fs::permissions(m_dir.Path("Src/Inbox.qbx"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(m_dir.Path("Src/Inbox.qoc"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    m_dir.MakeDir("Dst");

    EXPECT_TRUE(CopyMailboxFiles(F() + "Src/Inbox", F() + "Dst/Inbox", CEnv::Default()).IsOk());
    EXPECT_EQ(fs::status(m_dir.Path("Dst/Inbox.qbx")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(m_dir.Path("Dst/Inbox.qoc")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileSetTest, CopyMailboxFilesOfAnEmptySetCopiesNothing)
{
    CFaultInjectionEnv env(CEnv::Default());
    // A base name without any files is a success, and the empty log shows that nothing was
    // attempted.
    EXPECT_TRUE(CopyMailboxFiles(F() + "Missing", F() + "Target", &env).IsOk());
    EXPECT_TRUE(CopiesAndFlushes(env).empty());
}

// --- AskForBackupFolder -----------------------------------------------------

namespace {

// Plays the user: a test sets the answers in the public fields before the call, then compares the
// recorded questions, picker calls and boxes afterwards.
class CScriptedRunObserver : public CRunObserver {
public:
    void ShowFrameworkBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    void ShowSystemBox(const std::string& strText) override { m_arrBoxes.push_back(strText); }
    bool AskYesNo(Question, const std::string& strText) override
    {
        m_arrQuestions.push_back(strText);
        return m_bYes;
    }
    bool ShouldProcess(size_t) override { return false; }
    void PumpEvents() override {}
    bool AbortRequested() override { return false; }
    bool ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                      std::string* pstrFolder) override
    {
        // Title and initial folder are joined with a bar so that a single comparison covers both.
        m_arrPickers.push_back(strTitle + "|" + strInitialFolder);
        // A cancelled picker leaves the output string alone, so any change to the caller's folder
        // must come from the routine under test.
        if (!m_bPickerOk)
            return false;
        *pstrFolder = m_strPicked;
        return true;
    }

    // By default the user says yes and confirms the picker, with an empty folder until m_strPicked
    // is set.
    bool m_bYes = true;
    bool m_bPickerOk = true;
    std::string m_strPicked;
    std::vector<std::string> m_arrQuestions;
    std::vector<std::string> m_arrPickers;
    std::vector<std::string> m_arrBoxes;
};

} // namespace

TEST(AskForBackupFolderTest, NoAsksNothingFurtherAndLeavesTheFolder)
{
    CScriptedRunObserver context;
    context.m_bYes = false;
    // The marker text shows whether the output was written at all; an empty start value could not
    // be told from one that was cleared.
    std::string strFolder = "unchanged";
    EXPECT_FALSE(AskForBackupFolder(context, "/work/", &strFolder));
    EXPECT_EQ(strFolder, "unchanged");
    EXPECT_EQ(context.m_arrQuestions, std::vector<std::string>{BackupQuestion});
    EXPECT_TRUE(context.m_arrPickers.empty());
    EXPECT_TRUE(context.m_arrBoxes.empty());
}

TEST(AskForBackupFolderTest, ACancelledPickerLeavesTheFolder)
{
    CScriptedRunObserver context;
    context.m_bPickerOk = false;
    std::string strFolder = "unchanged";
    EXPECT_FALSE(AskForBackupFolder(context, "/work/", &strFolder));
    EXPECT_EQ(strFolder, "unchanged");
    // The picker must open in the working directory that was passed in.
    EXPECT_EQ(context.m_arrPickers, std::vector<std::string>{std::string(BackupFolderTitle) + "|/work/"});
}

// One picker result together with the working directory, then the expected return value and the
// folder string after the call.
struct PickedFolderCase {
    std::string strPicked;
    std::string strWorkingDir;
    bool bResult;
    std::string strFolder;
    friend void PrintTo(const PickedFolderCase& c, std::ostream* pOut)
    {
        *pOut << '"' << c.strPicked << "\" in \"" << c.strWorkingDir << '"';
    }
};

class AskForBackupFolderPickTest : public testing::TestWithParam<PickedFolderCase> {};

TEST_P(AskForBackupFolderPickTest, TheChosenFolderComesBackTrimmedWithItsSeparator)
{
    const PickedFolderCase& c = GetParam();
    CScriptedRunObserver context;
    context.m_strPicked = c.strPicked;
    std::string strFolder = "unchanged";
    EXPECT_EQ(AskForBackupFolder(context, c.strWorkingDir, &strFolder), c.bResult);
    EXPECT_EQ(strFolder, c.strFolder);
    EXPECT_EQ(context.m_arrQuestions, std::vector<std::string>{BackupQuestion});
}

// White space is trimmed at both ends but kept inside, and a missing separator is added. A blank
// choice falls back to the working directory, so "   " with /work/ gives /work/. If that is empty
// as well, the call returns false and leaves the caller's string as it was.
INSTANTIATE_TEST_SUITE_P(Folders, AskForBackupFolderPickTest,
                         testing::Values(PickedFolderCase{"/backup/", "/work/", true, "/backup/"},
                                         PickedFolderCase{"/backup", "/work/", true, "/backup/"},
                                         PickedFolderCase{" \t/my backup/ \n", "/work/", true, "/my backup/"},
                                         PickedFolderCase{"", "/work/", true, "/work/"},
                                         PickedFolderCase{"   ", "/work/", true, "/work/"},
                                         PickedFolderCase{"  ", "", false, "unchanged"}));
