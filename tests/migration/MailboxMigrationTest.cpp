// The converter binding: how the library is found and called, and how its
// progress reports reach the page and the page's Abort reaches it. The
// recording converter shows the calls; the real stand-in shows the result.

#include "MigrationTestSupport.h"
#include "TestServices.h"

#include "maintenance/RunScope.h"
#include "migration/ConverterBinding.h"
#include "migration/MigrationRunner.h"
#include "platform/SharedLibrary.h"
#include "store/Mailbox.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compared character for character with the question asked in DeclinedHostLoadsNothing, so any
// change to the wording in the program must be made here too.
constexpr const char* HostQuestion =
    "Zarvell needs to be closed before performing this operation.\nDo you want to close ZVL now?";

// Splits at line feeds. The line feed that ends the text adds no empty last entry: "a\nb\n" gives
// {"a", "b"}, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> arrLines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);)
        arrLines.push_back(strLine);
    return arrLines;
}

// The runners made here keep using the fixture: they show progress on m_view, ask m_host, and call
// a lambda that captures this. A runner must therefore not outlive its test. GoogleTest builds a
// new fixture for each test, so the counters and recorded lists start fresh.
class MailboxMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.MakeDir("work");
        // The trailing slash is part of what the converter is handed, and the expected "convert|"
        // lines are built from this same string. Dropping it would also break the paths that
        // append "UserFolders/..." directly.
        m_strWorkDir = m_dir.Path("work") + "/";
    }

    // A runner that takes the converter from strFolder and counts how often
    // it asks for the working directory.
    std::unique_ptr<CMigrationRunner> MakeRunner(const std::string& strFolder)
    {
        MigrationSetup setup;
        setup.strModuleFolder = strFolder;
        setup.services = TestServices();
        // Must follow the assignment of TestServices(), which replaces the whole services
        // structure and would discard the fake host.
        setup.services.pHost = &m_host;
        return std::make_unique<CMigrationRunner>(
            m_view,
            [this] {
                // Runs only when the runner asks for the directory, not when the runner is made. A
                // count of 0 therefore shows that a run ended before it needed the directory.
                ++m_nWorkDirReads;
                return m_strWorkDir;
            },
            setup);
    }

    // An old file for the recording converter: it makes nReports reports.
    std::string RecorderFile(const std::string& strName, int nReports)
    {
        // Only the number of reports is written. The recorder also reads a second number as its
        // answer, and tests that need a particular answer write the file themselves, for example
        // "0 -1" for no report and the answer -1.
        m_dir.WriteFile("old/" + strName, std::to_string(nReports));
        return m_dir.Path("old/" + strName);
    }

    // The log grows with each file of a run. Its lines are "convert|working directory|file", then
    // "report|current|total|answer of the callback" for each report, and "stopped" when an answer
    // ended the conversion. Tests that expect no conversion check that the log does not exist
    // instead of reading it.
    std::vector<std::string> RecordedCalls() { return Lines(m_dir.ReadFile("work/recorder.log")); }

    // Declared first, so it is built before the other members and destroyed after them.
    CTempDir m_dir;
    std::string m_strWorkDir;
    CRecordingView m_view;
    // Starts as not running, so no question is asked unless a test sets m_bRunning.
    CFakeHost m_host{false};
    int m_nWorkDirReads = 0;
};

TEST_F(MailboxMigrationTest, ConvertsEveryFileInOrderWithTheWorkingDirectoryFirst)
{
    auto pRunner = MakeRunner(RECORDER_FOLDER);
    // With several entries the first is the folder and the others are names inside it; a single
    // entry is a full path. Collecting does not need the files to exist yet: they are written only
    // afterwards.
    pRunner->CollectChosenFiles({m_dir.Path("old"), "Inbox.qbx", "Sent.qbx"});
    RecorderFile("Inbox.qbx", 0);
    RecorderFile("Sent.qbx", 0);

    // 0 says only that the run was not refused. It is also returned when the library is absent or
    // lacks its entry point; 1 is the answer when the host is kept running.
    EXPECT_EQ(pRunner->MigrateMailboxes(), 0);

    EXPECT_EQ(RecordedCalls(), (std::vector<std::string>{
                                   "convert|" + m_strWorkDir + "|" + m_dir.Path("old/Inbox.qbx"),
                                   "convert|" + m_strWorkDir + "|" + m_dir.Path("old/Sent.qbx"),
                               }));
    EXPECT_EQ(m_nWorkDirReads, 1);
    // One event handled before each file.
    EXPECT_EQ(m_view.m_nPumps, 2);
    // The runner still exists here, so it is the end of the run that unloads the library, not the
    // end of the runner.
    EXPECT_FALSE(IsLoaded(std::string(RECORDER_FOLDER) + ConverterLibraryName));
}

TEST_F(MailboxMigrationTest, ProgressReportsShowTheCountsAndMoveTheBar)
{
    auto pRunner = MakeRunner(RECORDER_FOLDER);
    pRunner->CollectChosenFiles({RecorderFile("Inbox.qbx", 2)});

    EXPECT_EQ(pRunner->MigrateMailboxes(), 0);

    EXPECT_EQ(m_view.m_arrLabels, (std::vector<std::string>{"Migrating 1  of 2 mails ", "Migrating 2  of 2 mails "}));
    // Each report makes two events: the range is set to the total with the position kept, then the
    // bar moves one step. Report 1 of 2 gives 0/2 and 1/2, report 2 of 2 gives 1/2 and 2/2.
    EXPECT_EQ(m_view.m_arrEvents, (std::vector<std::string>{"bar 0/2", "bar 1/2", "bar 1/2", "bar 2/2"}));
    // One pump before the file, one inside each report.
    EXPECT_EQ(m_view.m_nPumps, 3);
    // The last field of a report line is what the callback answered: 0 to go on, 1 to stop.
    EXPECT_EQ(RecordedCalls(), (std::vector<std::string>{"convert|" + m_strWorkDir + "|" + m_dir.Path("old/Inbox.qbx"),
                                                         "report|1|2|0", "report|2|2|0"}));
}

TEST_F(MailboxMigrationTest, CallbackFormatsTheLabelAndAnswersAbort)
{
    auto pRunner = MakeRunner(RECORDER_FOLDER);
    // As while a conversion runs.
    g_pConversionObserver = pRunner.get();

    EXPECT_EQ(MigrationProgressCallback(3, 120), 0);
    EXPECT_EQ(m_view.LastLabel(), "Migrating 3  of 120 mails ");
    EXPECT_EQ(m_view.m_nPumps, 1);

    // The bar's range keeps the low 16 bits of the total.
    EXPECT_EQ(MigrationProgressCallback(4, 65536 + 7), 0);
    EXPECT_EQ(m_view.LastLabel(), "Migrating 4  of 65543 mails ");
    // The first callback recorded events 0 and 1, so index 2 is the range event of the second.
    // 65543 is 65536 + 7, whose low 16 bits are 7, and position 1 is left over from the first
    // report. The label above still shows the whole total.
    EXPECT_EQ(m_view.m_arrEvents.at(2), "bar 1/7");

    m_view.RequestAbort();
    // The request stays set: both this report and the next are answered with 1.
    EXPECT_EQ(MigrationProgressCallback(5, 120), 1);
    EXPECT_EQ(MigrationProgressCallback(6, 120), 1);
    g_pConversionObserver = nullptr;
}

TEST_F(MailboxMigrationTest, CallbackWithoutAPageShowsNothing)
{
    {
        // The inner block destroys the runner before the checks, so the callback is tried when no
        // page is left to receive it.
        auto pRunner = MakeRunner(RECORDER_FOLDER);
        pRunner->CollectChosenFiles({RecorderFile("a.qbx", 1)});
        pRunner->MigrateMailboxes();
    }
    EXPECT_EQ(g_pConversionObserver, nullptr);
    // The run above made one report and so left a label. Without clearing it, the check for an
    // empty list would fail.
    m_view.m_arrLabels.clear();
    EXPECT_EQ(MigrationProgressCallback(1, 2), 0);
    EXPECT_TRUE(m_view.m_arrLabels.empty());
}

TEST_F(MailboxMigrationTest, AbortDuringTheFirstOfThreeFilesStopsEachAtItsFirstReport)
{
    auto pRunner = MakeRunner(RECORDER_FOLDER);
    // Each call adds to the list collected so far, so the three calls make one run of three files.
    pRunner->CollectChosenFiles({RecorderFile("a.qbx", 3)});
    pRunner->CollectChosenFiles({RecorderFile("b.qbx", 3)});
    pRunner->CollectChosenFiles({RecorderFile("c.qbx", 3)});
    // Pumps: before file a, in report 1, in report 2 (Abort clicked here).
    m_view.m_pfnOnPump = [&] {
        if (m_view.m_nPumps == 3)
            m_view.RequestAbort();
    };

    // The temporary CRunScope lives until the end of the full expression, so it exists for the
    // whole run.
    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));

    const std::string strPrefix = "convert|" + m_strWorkDir + "|" + m_dir.Path("old/");
    // Events are pumped before the answer is given, so the click handled in report 2 already turns
    // that report's answer into 1. The run still hands b and c to the library; since the request
    // stays set, each gets 1 at its first report.
    EXPECT_EQ(RecordedCalls(), (std::vector<std::string>{
                                   strPrefix + "a.qbx",
                                   "report|1|3|0",
                                   "report|2|3|1",
                                   "stopped",
                                   strPrefix + "b.qbx",
                                   "report|1|3|1",
                                   "stopped",
                                   strPrefix + "c.qbx",
                                   "report|1|3|1",
                                   "stopped",
                               }));
    // The label is still that of the last report: a run that was aborted puts no summary of
    // failures over it.
    EXPECT_EQ(m_view.LastLabel(), "Migrating 1  of 3 mails ");
    EXPECT_TRUE(m_view.IsAbortRequested());
}

TEST_F(MailboxMigrationTest, LibraryWithoutSetCallbackConvertsWithoutReports)
{
    auto pRunner = MakeRunner(RECORDER_WITHOUT_SET_CALLBACK_FOLDER);
    pRunner->CollectChosenFiles({RecorderFile("a.qbx", 2)});
    pRunner->CollectChosenFiles({RecorderFile("b.qbx", 2)});

    EXPECT_EQ(pRunner->MigrateMailboxes(), 0);

    const std::string strPrefix = "convert|" + m_strWorkDir + "|" + m_dir.Path("old/");
    // Both files ask for two reports, yet the log has no report line. The entry point for setting
    // the callback is optional, while a library without the convert entry point converts nothing.
    EXPECT_EQ(RecordedCalls(), (std::vector<std::string>{strPrefix + "a.qbx", strPrefix + "b.qbx"}));
    EXPECT_TRUE(m_view.m_arrLabels.empty());
    EXPECT_TRUE(m_view.m_arrEvents.empty());
}

TEST_F(MailboxMigrationTest, LibraryWithoutConvertDoesNothingAndIsUnloaded)
{
    auto pRunner = MakeRunner(RECORDER_WITHOUT_CONVERT_FOLDER);
    pRunner->CollectChosenFiles({RecorderFile("a.qbx", 2)});

    EXPECT_EQ(pRunner->MigrateMailboxes(), 0);

    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("work/recorder.log")));
    // The entry point is looked for before the directory is asked for and before any event is
    // pumped, so both counts stay at 0.
    EXPECT_EQ(m_nWorkDirReads, 0);
    EXPECT_EQ(m_view.m_nPumps, 0);
    EXPECT_FALSE(IsLoaded(std::string(RECORDER_WITHOUT_CONVERT_FOLDER) + ConverterLibraryName));

    // Nothing was converted, so nothing may be called a success.
    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));
    const std::string strReason = "the converter library " + std::string(RECORDER_WITHOUT_CONVERT_FOLDER) +
                                  "libboxshift.so has no entry point qvConvert";
    // The files collected before MigrateMailboxes are still in the list for RunMigration, which is
    // why one file is reported. The failure holds the full path, while the label shows only the
    // file name.
    EXPECT_EQ(pRunner->GetFailedFiles(), (std::vector<MigrationFailure>{{m_dir.Path("old/a.qbx"), strReason}}));
    EXPECT_EQ(m_view.LastLabel(), "Mailbox Migration failed for 1 of 1 files: a.qbx");
}

TEST_F(MailboxMigrationTest, MissingLibraryReturnsZeroWithoutReadingTheWorkingDirectory)
{
    m_dir.MakeDir("empty");
    auto pRunner = MakeRunner(m_dir.Path("empty") + "/");
    pRunner->CollectChosenFiles({RecorderFile("a.qbx", 2)});

    EXPECT_EQ(pRunner->MigrateMailboxes(), 0);

    EXPECT_EQ(m_nWorkDirReads, 0);
    EXPECT_EQ(m_view.m_nPumps, 0);
    EXPECT_TRUE(m_view.m_arrLabels.empty());
}

TEST_F(MailboxMigrationTest, MissingLibraryFailsEveryFileByName)
{
    m_dir.MakeDir("empty");
    auto pRunner = MakeRunner(m_dir.Path("empty") + "/");
    // Neither file is ever written. The reason is still the library's, because the run fails
    // before it looks at the files.
    pRunner->CollectChosenFiles({m_dir.Path("old"), "a.qbx", "b.qbx"});

    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));

    const std::string strReason = "the converter library " + m_dir.Path("empty/libboxshift.so") + " cannot be loaded";
    EXPECT_EQ(pRunner->GetFailedFiles(), (std::vector<MigrationFailure>{{m_dir.Path("old/a.qbx"), strReason},
                                                                        {m_dir.Path("old/b.qbx"), strReason}}));
    // Comparing the whole list shows that the summary is the only label: no progress was displayed
    // before it.
    EXPECT_EQ(m_view.m_arrLabels, std::vector<std::string>{"Mailbox Migration failed for 2 of 2 files: a.qbx, b.qbx"});
}

// Every answer of the library other than "converted" is a file that was not
// migrated, with its reason; none of them keeps the later files from being
// handed to the library.
TEST_F(MailboxMigrationTest, EveryFileTheLibraryDidNotConvertIsNamedWithItsReason)
{
    struct Case {
        const char* pszName;
        int nAnswer;
        const char* pszReason; // nullptr: migrated
    };
    // The two entries without a reason stand first and last, so the final conversion shows that
    // the failures before it did not end the run. The answer 7 has no wording of its own, so its
    // number appears in the reason.
    const std::vector<Case> arrCases = {
        {"converted.qbx", 0, nullptr},
        {"stopped.qbx", 1, "stopped before it was complete"},
        {"nothing.qbx", 2, "it holds no message"},
        {"foreign.qbx", 3, "it is not a mailbox data file of an older Zarvell version"},
        {"unreadable.qbx", -1, "it cannot be read"},
        {"fulldisk.qbx", -2, "the new mailbox cannot be written (is the disk full?)"},
        {"memory.qbx", -3, "there is not enough memory for its largest message"},
        {"huge.qbx", -4, "a message in it is larger than a mailbox can hold"},
        {"unknown.qbx", 7, "the converter library answered 7"},
        {"last.qbx", 0, nullptr},
    };
    auto pRunner = MakeRunner(RECORDER_FOLDER);
    std::vector<MigrationFailure> arrExpected;
    std::vector<std::string> arrExpectedCalls;
    std::string strNames;
    for (const Case& testCase : arrCases) {
        // "0 -1" means no reports, then the answer -1. With no reports there are no progress
        // labels, which lets the summary be the only label expected below.
        m_dir.WriteFile(std::string("old/") + testCase.pszName, "0 " + std::to_string(testCase.nAnswer));
        const std::string strPath = m_dir.Path(std::string("old/") + testCase.pszName);
        pRunner->CollectChosenFiles({strPath});
        arrExpectedCalls.push_back("convert|" + m_strWorkDir + "|" + strPath);
        if (testCase.pszReason) {
            arrExpected.push_back({strPath, testCase.pszReason});
            // Builds "stopped.qbx, nothing.qbx, ..." in the order of collection, with no comma
            // before the first name. The std::string on the right is needed because two C strings
            // cannot be joined with +.
            strNames += (strNames.empty() ? "" : ", ") + std::string(testCase.pszName);
        }
    }

    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));

    EXPECT_EQ(RecordedCalls(), arrExpectedCalls);
    EXPECT_EQ(pRunner->GetFailedFiles(), arrExpected);
    // Ten files less the two without a reason make 8 of 10.
    EXPECT_EQ(m_view.m_arrLabels, std::vector<std::string>{"Mailbox Migration failed for 8 of 10 files: " + strNames});
}

TEST_F(MailboxMigrationTest, AnotherRunStartsWithoutTheFailuresOfTheLastOne)
{
    auto pRunner = MakeRunner(RECORDER_FOLDER);
    m_dir.WriteFile("old/a.qbx", "0 -1");
    pRunner->CollectChosenFiles({m_dir.Path("old/a.qbx")});
    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));
    ASSERT_EQ(pRunner->GetFailedFiles().size(), 1u);

    // The same path now tells the recorder to answer 0. Nothing is collected again: the second run
    // works on the list left from the first.
    m_dir.WriteFile("old/a.qbx", "0 0");
    EXPECT_TRUE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));
    // Failures belong to one run. If they were carried over, the old entry for a.qbx would turn
    // this success into a failure.
    EXPECT_TRUE(pRunner->GetFailedFiles().empty());
    EXPECT_EQ(m_view.LastLabel(), "Mailbox Migration completed successfully");
}

// Only the program's own folder, named by full path, may supply the library:
// neither an unknown folder nor a relative one reaches a library elsewhere.
TEST_F(MailboxMigrationTest, LibraryIsNeverTakenFromOutsideTheProgramFolder)
{
    // The current directory belongs to the whole process, so it must be put back before the test
    // ends. Only EXPECT checks stand in between: a failing ASSERT would return early and leave
    // later tests in the wrong directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(RECORDER_FOLDER);
    // The current directory now holds a library that works, so "./" would find it if relative
    // folders were accepted.
    for (const char* pszFolder : {"", "./", "../recorder_full/"}) {
        const std::string strFolder = pszFolder;
        SCOPED_TRACE("folder \"" + strFolder + "\"");
        auto pRunner = MakeRunner(strFolder);
        pRunner->CollectChosenFiles({RecorderFile("a.qbx", 1)});
        EXPECT_EQ(pRunner->MigrateMailboxes(), 0);
        // The counter is not reset between rounds, so a single read in any of them makes this
        // check and the later ones fail.
        EXPECT_EQ(m_nWorkDirReads, 0);
    }
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("work/recorder.log")));
}

TEST_F(MailboxMigrationTest, DeclinedHostLoadsNothing)
{
    m_host.m_bRunning = true;
    m_view.m_bAnswerYes = false;
    auto pRunner = MakeRunner(RECORDER_FOLDER);
    pRunner->CollectChosenFiles({RecorderFile("a.qbx", 1)});

    // 1 tells the caller that the host was kept running and no run began.
    EXPECT_EQ(pRunner->MigrateMailboxes(), 1);

    // Checked before RunMigration below, which goes through the same question again and would add
    // a second entry.
    EXPECT_EQ(m_view.m_arrQuestions, std::vector<std::string>{HostQuestion});
    EXPECT_EQ(m_host.m_nCloseRequests, 0);
    EXPECT_EQ(m_nWorkDirReads, 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("work/recorder.log")));
    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));
    // A refusal is not reported as a failure of the files: RunMigration returns false but writes
    // no summary.
    EXPECT_TRUE(m_view.m_arrLabels.empty());
}

TEST_F(MailboxMigrationTest, AcceptedHostIsClosedBeforeConverting)
{
    // The view's answer is left at its default, which accepts the question.
    m_host.m_bRunning = true;
    auto pRunner = MakeRunner(RECORDER_FOLDER);
    pRunner->CollectChosenFiles({RecorderFile("a.qbx", 0)});

    EXPECT_EQ(pRunner->MigrateMailboxes(), 0);

    EXPECT_EQ(m_host.m_nCloseRequests, 1);
    EXPECT_TRUE(m_view.m_arrBoxes.empty());
    // The file asks for no reports, so its log is the single "convert" line.
    EXPECT_EQ(RecordedCalls().size(), 1u);
}

// The real converter stand-in, loaded as the program loads it.
class RealConverterTest : public MailboxMigrationTest {
protected:
    // Numbers the messages from 0, so OldMailbox("Inbox", 2) holds the subjects Inbox0 and Inbox1.
    // The file is written at once and its full path returned, ready for CollectChosenFiles.
    std::string OldMailbox(const std::string& strName, int nMessages)
    {
        std::vector<OldMessage> arrMessages;
        for (int i = 0; i < nMessages; ++i)
            arrMessages.push_back({"From: a@example.org\r\nSubject: " + strName + std::to_string(i) + "\r\n",
                                   "body " + std::to_string(i),
                                   "",
                                   {}});
        m_dir.WriteFile("old/" + strName + ".qbx", OldDataFile(arrMessages));
        return m_dir.Path("old/" + strName + ".qbx");
    }

    int MessageCount(const std::string& strName)
    {
        const std::string strBase = m_strWorkDir + "UserFolders/Migrated/" + strName;
        // Looking for the .qoc file first keeps -1, no mailbox made, apart from 0, a mailbox
        // without messages.
        if (!std::filesystem::exists(strBase + ".qoc"))
            return -1;
        // The mailbox is opened by its base path, without an extension.
        CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
        return mailbox.GetMessageCount();
    }
};

TEST_F(RealConverterTest, TwoMailboxesAreConvertedInOrder)
{
    auto pRunner = MakeRunner(CONVERTER_FOLDER);
    pRunner->CollectChosenFiles({OldMailbox("Inbox", 2)});
    pRunner->CollectChosenFiles({OldMailbox("Sent", 3)});

    EXPECT_TRUE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));

    EXPECT_EQ(MessageCount("Inbox"), 2);
    EXPECT_EQ(MessageCount("Sent"), 3);
    // Two reports for Inbox and three for Sent give five labels, and the summary is the sixth. The
    // bar gets two events for each of the five reports and one more at the end, where 2/2 counts
    // files and no longer messages.
    EXPECT_EQ(m_view.m_arrLabels,
              (std::vector<std::string>{"Migrating 1  of 2 mails ", "Migrating 2  of 2 mails ",
                                        "Migrating 1  of 3 mails ", "Migrating 2  of 3 mails ",
                                        "Migrating 3  of 3 mails ", "Mailbox Migration completed successfully"}));
    // The bar follows the reports and is not reset between mailboxes: the
    // second range keeps the position, and a step past the end wraps. It
    // ends full, both files migrated.
    EXPECT_EQ(m_view.m_arrEvents,
              (std::vector<std::string>{"bar 0/2", "bar 1/2", "bar 1/2", "bar 2/2", "bar 2/3", "bar 3/3", "bar 3/3",
                                        "bar 0/3", "bar 0/3", "bar 1/3", "bar 2/2"}));
}

TEST_F(RealConverterTest, AbortDuringTheFirstOfThreeLeavesNoMailbox)
{
    auto pRunner = MakeRunner(CONVERTER_FOLDER);
    for (const char* pszName : {"a", "b", "c"})
        pRunner->CollectChosenFiles({OldMailbox(pszName, 3)});
    // The third pump falls inside report 2 of the first file, when one of its messages has already
    // been reported. The checks below thus cover a mailbox that was begun and then given up.
    m_view.m_pfnOnPump = [&] {
        if (m_view.m_nPumps == 3)
            m_view.RequestAbort();
    };

    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));

    for (const char* pszName : {"a", "b", "c"})
        EXPECT_EQ(MessageCount(pszName), -1) << pszName;
    // Two labels come from a, and one each from b and c: a report updates the label even when its
    // answer is to stop.
    EXPECT_EQ(m_view.m_arrLabels, (std::vector<std::string>{"Migrating 1  of 3 mails ", "Migrating 2  of 3 mails ",
                                                            "Migrating 1  of 3 mails ", "Migrating 1  of 3 mails "}));
}

TEST_F(RealConverterTest, ForeignAndMissingFilesConvertToNothing)
{
    auto pRunner = MakeRunner(CONVERTER_FOLDER);
    m_dir.WriteFile("old/garbage.qbx", std::string(1000, '\xB1') + "no mailbox");
    pRunner->CollectChosenFiles({m_dir.Path("old/garbage.qbx")});
    // This file is never written. Collecting accepts the path, and the failure appears only when
    // the library tries to convert it.
    pRunner->CollectChosenFiles({m_dir.Path("old/missing.qbx")});
    pRunner->CollectChosenFiles({OldMailbox("Inbox", 1)});

    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));

    EXPECT_EQ(MessageCount("garbage"), -1);
    EXPECT_EQ(MessageCount("missing"), -1);
    EXPECT_EQ(MessageCount("Inbox"), 1);
    EXPECT_EQ(m_view.LastLabel(), "Mailbox Migration failed for 2 of 3 files: garbage.qbx, missing.qbx");
}

// What users pick by mistake, and a target that cannot be written: each is a
// failed file with its reason, none leaves a mailbox, and none stops the
// good files around it.
TEST_F(RealConverterTest, FilesThatCannotBeConvertedAreNamedAndTheOthersConverted)
{
    // An index file of a current mailbox, as a user may pick by its name.
    m_dir.MakeDir("old");
    {
        // The inner block closes the mailbox before the converter is given its index file. The
        // checks are ASSERT because, without a stored message, Current.qoc would not be the case
        // this test means to cover.
        CMailbox mailbox(m_dir.Path("old/Current"), TestServices());
        ASSERT_GE(mailbox.AddMessage("Subject: s\r\n", "b", {}, 0), 0);
        ASSERT_TRUE(mailbox.Flush());
    }
    m_dir.WriteFile("old/empty.qbx", "");
    // These 25 characters with nothing after them are answered like the empty file, as holding no
    // message, and not as a foreign file.
    m_dir.WriteFile("old/signature.qbx", std::string(25, '1'));
    // The literal is split because a hex escape takes every hex digit that follows: in "\x7FELF"
    // the E would become part of the escape.
    m_dir.WriteFile("old/garbage.qbx", "\x7F"
                                       "ELF binary, no mailbox");
    auto pRunner = MakeRunner(CONVERTER_FOLDER);
    // The good mailboxes stand first and last, around five files that fail. A null reason marks a
    // file that must be converted.
    const std::vector<std::pair<std::string, const char*>> arrChosen = {
        {OldMailbox("First", 2), nullptr},
        {m_dir.Path("old/empty.qbx"), "it holds no message"},
        {m_dir.Path("old/Current.qoc"), "it is not a mailbox data file of an older Zarvell version"},
        {m_dir.Path("old/signature.qbx"), "it holds no message"},
        {m_dir.Path("old/garbage.qbx"), "it is not a mailbox data file of an older Zarvell version"},
        {m_dir.Path("old/missing.qbx"), "it cannot be read"},
        {OldMailbox("Last", 3), nullptr},
    };
    std::vector<MigrationFailure> arrExpected;
    for (const auto& [strPath, pszReason] : arrChosen) {
        pRunner->CollectChosenFiles({strPath});
        if (pszReason)
            arrExpected.push_back({strPath, pszReason});
    }

    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));

    EXPECT_EQ(pRunner->GetFailedFiles(), arrExpected);
    EXPECT_EQ(MessageCount("First"), 2);
    EXPECT_EQ(MessageCount("Last"), 3);
    std::vector<std::string> arrMigrated;
    // The folder exists only because good mailboxes were converted; on a folder that does not
    // exist, the iterator would throw.
    for (const auto& entry : std::filesystem::directory_iterator(m_strWorkDir + "UserFolders/Migrated"))
        arrMigrated.push_back(entry.path().filename().string());
    // The order in which a directory is listed is unspecified, so the names are sorted before they
    // are compared.
    std::sort(arrMigrated.begin(), arrMigrated.end());
    // Each converted mailbox is a pair of files. Comparing the whole folder also shows that the
    // five failures left no partial file behind.
    EXPECT_EQ(arrMigrated, (std::vector<std::string>{"First.qbx", "First.qoc", "Last.qbx", "Last.qoc"}));
    EXPECT_EQ(m_view.LastLabel(), "Mailbox Migration failed for 5 of 7 files: empty.qbx, Current.qoc, "
                                  "signature.qbx, garbage.qbx, missing.qbx");
}

TEST_F(RealConverterTest, UnwritableTargetFailsEveryFileWithMessages)
{
    // Where the converted mailboxes would go, a file stands in the way.
    m_dir.WriteFile("work/UserFolders/Migrated", "not a folder");
    auto pRunner = MakeRunner(CONVERTER_FOLDER);
    pRunner->CollectChosenFiles({OldMailbox("Inbox", 2)});
    pRunner->CollectChosenFiles({OldMailbox("Sent", 1)});

    EXPECT_FALSE(pRunner->RunMigration(OptionMigrateMailbox, CRunScope(m_strWorkDir, TestServices())));

    const char* pszReason = "the new mailbox cannot be written (is the disk full?)";
    EXPECT_EQ(pRunner->GetFailedFiles(), (std::vector<MigrationFailure>{{m_dir.Path("old/Inbox.qbx"), pszReason},
                                                                        {m_dir.Path("old/Sent.qbx"), pszReason}}));
    // The file in the way must keep its content: a failed conversion may not replace it with a
    // folder.
    EXPECT_EQ(m_dir.ReadFile("work/UserFolders/Migrated"), "not a folder");
    EXPECT_EQ(m_view.LastLabel(), "Mailbox Migration failed for 2 of 2 files: Inbox.qbx, Sent.qbx");
}

TEST_F(RealConverterTest, EntryPointsSurviveMissingArguments)
{
    CSharedLibrary library;
    // ASSERT, not EXPECT, here and for the entry point: the calls below go through a pointer into
    // the loaded library and would crash without it.
    ASSERT_TRUE(library.Load(std::string(CONVERTER_FOLDER) + ConverterLibraryName));
    // The cast is not checked by the compiler, so QvConvertProc must match the signature that the
    // library really exports.
    auto pfnConvert = reinterpret_cast<QvConvertProc>(library.GetSymbol(ConverterConvertExport));
    ASSERT_TRUE(pfnConvert);
    EXPECT_EQ(pfnConvert(nullptr, nullptr), -1);
    EXPECT_EQ(pfnConvert(m_strWorkDir.c_str(), nullptr), -1);
    // The file is a good one, so the empty working directory alone causes the -1. The temporary
    // string returned by OldMailbox lives until the call is over, which keeps its c_str() valid.
    EXPECT_EQ(pfnConvert("", OldMailbox("Inbox", 1).c_str()), -1);
    // Here both arguments are given but the file does not exist. The answer is the same -1 that
    // the runner words as "it cannot be read".
    EXPECT_EQ(pfnConvert(m_strWorkDir.c_str(), m_dir.Path("old/none.qbx").c_str()), -1);
    EXPECT_EQ(MessageCount("Inbox"), -1);
}

} // namespace
