// The page-free migration of old files one at a time: what becomes of each
// file, what a run asks and loads once for all its files, and how progress
// and a request to stop pass between the converter library and the
// observer of the conversion in progress.

#include "MigrationTestSupport.h"
#include "TestServices.h"

#include "migration/ConverterBinding.h"
#include "migration/MailboxMigration.h"
#include "migration/TemplateMigration.h"
#include "platform/RegistryFile.h"
#include "store/Mailbox.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string RecorderLibrary = std::string(RECORDER_FOLDER) + ConverterLibraryName;

class FileMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.MakeDir("work");
        m_strWorkDir = m_dir.Path("work") + "/";
    }

    MigrationSetup Setup(const std::string& strModuleFolder)
    {
        MigrationSetup setup;
        setup.strModuleFolder = strModuleFolder;
        setup.services = TestServices();
        setup.services.pHost = &m_host;
        setup.services.pRegistry = &m_registry;
        return setup;
    }

    std::function<std::string()> WorkingDir()
    {
        return [this] {
            ++m_nWorkDirReads;
            return m_strWorkDir;
        };
    }

    std::unique_ptr<CMailboxMigration> BeginMailboxes(const std::string& strModuleFolder)
    {
        return CMailboxMigration::Begin(Setup(strModuleFolder), WorkingDir(), m_observer);
    }

    // An old file for the recording converter: strInstructions is the number
    // of reports it makes, then the number it answers.
    std::string RecorderFile(const std::string& strName, const std::string& strInstructions)
    {
        m_dir.WriteFile("old/" + strName, strInstructions);
        return m_dir.Path("old/" + strName);
    }

    std::vector<std::string> RecordedCalls()
    {
        std::vector<std::string> arrLines;
        std::istringstream in(m_dir.ReadFile("work/recorder.log"));
        for (std::string strLine; std::getline(in, strLine);)
            arrLines.push_back(strLine);
        return arrLines;
    }

    // An old mailbox data file for the real converter.
    std::string OldMailbox(const std::string& strName, int nMessages)
    {
        std::vector<OldMessage> arrMessages;
        for (int i = 0; i < nMessages; ++i)
            arrMessages.push_back({"Subject: " + strName + std::to_string(i) + "\r\n", "body", "", {}});
        m_dir.WriteFile("old/" + strName + ".qbx", OldDataFile(arrMessages));
        return m_dir.Path("old/" + strName + ".qbx");
    }

    // The messages of the mailbox converted from strName, or -1 when none was
    // made.
    int MessageCount(const std::string& strName)
    {
        const std::string strBase = m_strWorkDir + "UserFolders/Migrated/" + strName;
        if (!fs::exists(strBase + ".qoc"))
            return -1;
        CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
        return mailbox.GetMessageCount();
    }

    CTempDir m_dir;
    std::string m_strWorkDir;
    CRecordingObserver m_observer;
    CFakeHost m_host{false};
    CRegistryFile m_registry{m_dir.Path("config/registry.reg"), CEnv::Default()};
    int m_nWorkDirReads = 0;
};

TEST_F(FileMigrationTest, MailboxesAreMigratedAroundOneTheLibraryRefuses)
{
    auto pRun = BeginMailboxes(CONVERTER_FOLDER);
    ASSERT_TRUE(pRun);
    m_dir.WriteFile("old/Foreign.qbx", "not an old mailbox");

    const MigrationFileResult inbox = pRun->MigrateFile(OldMailbox("Inbox", 3));
    const MigrationFileResult foreign = pRun->MigrateFile(m_dir.Path("old/Foreign.qbx"));
    const MigrationFileResult sent = pRun->MigrateFile(OldMailbox("Sent", 1));

    EXPECT_EQ(inbox.outcome, MigrationOutcome::Migrated);
    EXPECT_EQ(inbox.strReason, "");
    EXPECT_EQ(foreign.outcome, MigrationOutcome::NotMigrated);
    EXPECT_EQ(foreign.strReason, "it is not a mailbox data file of an older Zarvell version");
    EXPECT_EQ(sent.outcome, MigrationOutcome::Migrated);
    EXPECT_EQ(MessageCount("Inbox"), 3);
    EXPECT_EQ(MessageCount("Foreign"), -1);
    EXPECT_EQ(MessageCount("Sent"), 1);
    // The observer hears the counts as the library gives them.
    EXPECT_EQ(m_observer.m_arrReports, (std::vector<std::string>{"1/3", "2/3", "3/3", "1/1"}));
    EXPECT_EQ(m_nWorkDirReads, 1);
}

// Each answer of the library is an outcome with the reason the user is told;
// none ends the run for the files after it.
TEST_F(FileMigrationTest, EveryAnswerOfTheLibraryBecomesAnOutcomeWithItsReason)
{
    struct Case {
        int nAnswer;
        MigrationOutcome outcome;
        const char* pszReason;
    };
    const std::vector<Case> arrCases = {
        {0, MigrationOutcome::Migrated, ""},
        {1, MigrationOutcome::Stopped, "stopped before it was complete"},
        {2, MigrationOutcome::NotMigrated, "it holds no message"},
        {3, MigrationOutcome::NotMigrated, "it is not a mailbox data file of an older Zarvell version"},
        {-1, MigrationOutcome::NotMigrated, "it cannot be read"},
        {-2, MigrationOutcome::NotMigrated, "the new mailbox cannot be written (is the disk full?)"},
        {-3, MigrationOutcome::NotMigrated, "there is not enough memory for its largest message"},
        {-4, MigrationOutcome::NotMigrated, "a message in it is larger than a mailbox can hold"},
        {7, MigrationOutcome::NotMigrated, "the converter library answered 7"},
    };
    auto pRun = BeginMailboxes(RECORDER_FOLDER);
    ASSERT_TRUE(pRun);
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.nAnswer);
        const std::string strPath = RecorderFile("a.qbx", "0 " + std::to_string(testCase.nAnswer));

        const MigrationFileResult result = pRun->MigrateFile(strPath);

        EXPECT_EQ(result.outcome, testCase.outcome);
        EXPECT_EQ(result.strReason, testCase.pszReason);
        // The library does not say where a new mailbox goes.
        EXPECT_EQ(result.strNewPath, "");
    }
    EXPECT_EQ(RecordedCalls().size(), arrCases.size());
}

// A request to stop reaches the library at its next report; it leaves no
// mailbox, and a later file of the run stops at its first report.
TEST_F(FileMigrationTest, AbortStopsTheConversionAtWorkAndLeavesNoMailbox)
{
    auto pRun = BeginMailboxes(CONVERTER_FOLDER);
    ASSERT_TRUE(pRun);
    // Pumps: before the first file, in report 1, in report 2 (stop asked).
    m_observer.m_pfnOnPump = [&] {
        if (m_observer.m_nPumps == 3)
            m_observer.RequestAbort();
    };

    const MigrationFileResult first = pRun->MigrateFile(OldMailbox("First", 3));
    const MigrationFileResult second = pRun->MigrateFile(OldMailbox("Second", 3));

    for (const MigrationFileResult& result : {first, second}) {
        EXPECT_EQ(result.outcome, MigrationOutcome::Stopped);
        EXPECT_EQ(result.strReason, "stopped before it was complete");
    }
    EXPECT_EQ(MessageCount("First"), -1);
    EXPECT_EQ(MessageCount("Second"), -1);
    EXPECT_EQ(m_observer.m_arrReports, (std::vector<std::string>{"1/3", "2/3", "1/3"}));
}

// Zarvell kept running: no run begins, so nothing is loaded, read or
// converted, and Zarvell is not asked to close.
TEST_F(FileMigrationTest, HostKeptRunningBeginsNoRun)
{
    m_host.m_bRunning = true;
    m_observer.m_bAnswerYes = false;
    RecorderFile("a.qbx", "0");

    EXPECT_FALSE(BeginMailboxes(RECORDER_FOLDER));
    EXPECT_FALSE(IsLoaded(RecorderLibrary));
    EXPECT_FALSE(CTemplateMigration::Begin(Setup(RECORDER_FOLDER), m_dir.Path("old"), WorkingDir(), m_observer));

    EXPECT_EQ(m_observer.m_arrQuestions, (std::vector<std::string>{MigrationHostQuestion, MigrationHostQuestion}));
    EXPECT_EQ(m_host.m_nCloseRequests, 0);
    EXPECT_TRUE(m_host.m_bRunning);
    EXPECT_EQ(m_nWorkDirReads, 0);
    EXPECT_EQ(m_observer.m_nPumps, 0);
}

// Zarvell is closed, the library loaded and the working directory read once
// for the whole run; the library goes when the run does.
TEST_F(FileMigrationTest, ARunClosesTheHostAndLoadsTheLibraryOnceForAllItsFiles)
{
    m_host.m_bRunning = true;
    {
        auto pRun = BeginMailboxes(RECORDER_FOLDER);
        ASSERT_TRUE(pRun);
        EXPECT_EQ(m_host.m_nCloseRequests, 1);
        EXPECT_TRUE(IsLoaded(RecorderLibrary));

        EXPECT_EQ(pRun->MigrateFile(RecorderFile("a.qbx", "1")).outcome, MigrationOutcome::Migrated);
        m_host.m_bRunning = true;
        EXPECT_EQ(pRun->MigrateFile(RecorderFile("b.qbx", "1")).outcome, MigrationOutcome::Migrated);
    }
    EXPECT_FALSE(IsLoaded(RecorderLibrary));
    EXPECT_EQ(m_observer.m_arrQuestions, std::vector<std::string>{MigrationHostQuestion});
    EXPECT_EQ(m_host.m_nCloseRequests, 1);
    EXPECT_EQ(m_nWorkDirReads, 1);
    EXPECT_EQ(RecordedCalls(),
              (std::vector<std::string>{"convert|" + m_strWorkDir + "|" + m_dir.Path("old/a.qbx"), "report|1|1|0",
                                        "convert|" + m_strWorkDir + "|" + m_dir.Path("old/b.qbx"), "report|1|1|0"}));
}

// Without a library that converts, a run still begins, and each file is not
// migrated for that reason, without the working directory being read.
TEST_F(FileMigrationTest, MissingOrIncompleteLibraryMigratesNoFileAndSaysWhy)
{
    m_dir.MakeDir("empty");
    struct Case {
        std::string strFolder;
        std::string strReason;
    };
    const std::vector<Case> arrCases = {
        {m_dir.Path("empty") + "/",
         "the converter library " + m_dir.Path("empty/libboxshift.so") + " cannot be loaded"},
        {"", "the converter library libboxshift.so cannot be loaded"},
        {RECORDER_WITHOUT_CONVERT_FOLDER, "the converter library " + std::string(RECORDER_WITHOUT_CONVERT_FOLDER) +
                                              "libboxshift.so has no entry point qvConvert"},
    };
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.strFolder);
        auto pRun = BeginMailboxes(testCase.strFolder);
        ASSERT_TRUE(pRun);
        for (const char* pszName : {"a.qbx", "b.qbx"}) {
            const MigrationFileResult result = pRun->MigrateFile(RecorderFile(pszName, "0"));
            EXPECT_EQ(result.outcome, MigrationOutcome::NotMigrated);
            EXPECT_EQ(result.strReason, testCase.strReason);
        }
    }
    EXPECT_EQ(m_nWorkDirReads, 0);
    EXPECT_EQ(m_observer.m_nPumps, 0);
    EXPECT_FALSE(fs::exists(m_dir.Path("work/recorder.log")));
}

// The library's one callback reaches whichever observer's conversion is in
// progress, and nobody between conversions.
TEST_F(FileMigrationTest, ProgressReachesTheObserverOfTheConversionInProgress)
{
    CRecordingObserver other;
    auto pFirst = BeginMailboxes(RECORDER_FOLDER);
    auto pSecond = CMailboxMigration::Begin(Setup(RECORDER_FOLDER), WorkingDir(), other);
    ASSERT_TRUE(pFirst && pSecond);

    pFirst->MigrateFile(RecorderFile("a.qbx", "2"));
    pSecond->MigrateFile(RecorderFile("b.qbx", "1"));
    EXPECT_EQ(MigrationProgressCallback(5, 9), 0);

    EXPECT_EQ(m_observer.m_arrReports, (std::vector<std::string>{"1/2", "2/2"}));
    EXPECT_EQ(other.m_arrReports, std::vector<std::string>{"1/1"});
}

// The counts are passed on whole, however large; the observer's request to
// stop is the answer.
TEST_F(FileMigrationTest, CallbackPassesTheRealCountsAndAnswersTheRequestToStop)
{
    g_pConversionObserver = &m_observer;
    EXPECT_EQ(MigrationProgressCallback(70000, 65536 + 7), 0);
    m_observer.RequestAbort();
    EXPECT_EQ(MigrationProgressCallback(70001, 65536 + 7), 1);
    g_pConversionObserver = nullptr;

    EXPECT_EQ(m_observer.m_arrReports, (std::vector<std::string>{"70000/65543", "70001/65543"}));
    EXPECT_EQ(m_observer.m_nPumps, 2);
}

class TemplateFileMigrationTest : public FileMigrationTest {
protected:
    void SetUp() override
    {
        FileMigrationTest::SetUp();
        m_dir.WriteFile("bin/Pelloquin.ini", "[SECTION]\nPRODUCTNAME=Velmora\n");
        m_dir.WriteFile("old/Std.qpi", "settings");
    }

    std::unique_ptr<CTemplateMigration> BeginTemplates()
    {
        return CTemplateMigration::Begin(Setup(m_dir.Path("bin")), m_dir.Path("old"), WorkingDir(), m_observer);
    }
};

TEST_F(TemplateFileMigrationTest, TemplateIsMigratedUnderAFreeNameThatTheResultGives)
{
    m_dir.WriteFile("old/Reply.qtf", "Prd_Settings = Std\n");
    auto pRun = BeginTemplates();
    ASSERT_TRUE(pRun);

    const MigrationFileResult first = pRun->MigrateFile(m_dir.Path("old/Reply.qtf"));
    const MigrationFileResult again = pRun->MigrateFile(m_dir.Path("old/Reply.qtf"));

    EXPECT_EQ(first.outcome, MigrationOutcome::Migrated);
    EXPECT_EQ(first.strNewPath, m_strWorkDir + "Reply.qtf");
    EXPECT_EQ(again.outcome, MigrationOutcome::Migrated);
    EXPECT_EQ(again.strNewPath, m_strWorkDir + "Reply1.qtf");
    EXPECT_EQ(m_dir.ReadFile("work/Reply1.qtf"), "Prd_Settings = Std\r\n");
    EXPECT_EQ(m_dir.ReadFile("work/Std.qpi"), "settings");
    std::string strData;
    EXPECT_TRUE(m_registry.GetStringValue("Software\\Quorvik\\Velmora\\Tempwright\\Templates",
                                          m_strWorkDir + "Reply1.qtf", &strData));
    EXPECT_EQ(m_nWorkDirReads, 1);
}

TEST_F(TemplateFileMigrationTest, TemplatesThatAreNotMigratedSayWhyAndLeaveNothing)
{
    m_dir.WriteFile("old/NoSettings.qtf", "Prd_Name = OUTLOOK2000.PRD\n");
    struct Case {
        std::string strPath;
        const char* pszReason;
    };
    const std::vector<Case> arrCases = {
        {"Reply.qtf", "it is not named with its folder"},
        {m_dir.Path("old/Missing.qtf"),
         "it cannot be read, has no settings line, or cannot be written into the working directory"},
        {m_dir.Path("old/NoSettings.qtf"),
         "it cannot be read, has no settings line, or cannot be written into the working directory"},
    };
    auto pRun = BeginTemplates();
    ASSERT_TRUE(pRun);
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.strPath);
        const MigrationFileResult result = pRun->MigrateFile(testCase.strPath);
        EXPECT_EQ(result.outcome, MigrationOutcome::NotMigrated);
        EXPECT_EQ(result.strReason, testCase.pszReason);
        EXPECT_EQ(result.strNewPath, "");
    }
    EXPECT_TRUE(fs::is_empty(m_dir.Path("work")));
    EXPECT_FALSE(fs::exists(m_dir.Path("config/registry.reg")));
}

// A template is small: a request to stop is for the caller to heed between
// files, and the template at hand is migrated whole.
TEST_F(TemplateFileMigrationTest, RequestToStopDoesNotStopATemplate)
{
    m_dir.WriteFile("old/Reply.qtf", "Prd_Settings = Std\n");
    m_observer.m_pfnOnPump = [&] { m_observer.RequestAbort(); };
    auto pRun = BeginTemplates();
    ASSERT_TRUE(pRun);

    EXPECT_EQ(pRun->MigrateFile(m_dir.Path("old/Reply.qtf")).outcome, MigrationOutcome::Migrated);

    EXPECT_TRUE(m_observer.AbortRequested());
    EXPECT_EQ(m_dir.ReadFile("work/Reply.qtf"), "Prd_Settings = Std\r\n");
}

} // namespace
