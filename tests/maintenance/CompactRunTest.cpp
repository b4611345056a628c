/*
 * Exercises compaction, which copies a mailbox's live messages into a temporary pair and then puts
 * the result in the mailbox's place. The run tests create mailboxes, discover and check them,
 * start the run, and compare the report, the fake context's record and the bytes on disk. Faults
 * come from an environment wrapped round the default one, and a mailbox that fails must come
 * through with its bytes unchanged. The last part drives the rewriter directly and compares its
 * output byte by byte with files put together from the format's building blocks.
 */
#include "FaultInjectionEnv.h"
#include "RunsTestSupport.h"
#include "TestServices.h"

#include "headers/MessageParser.h"
#include "maintenance/FileSetRoutines.h"
#include "maintenance/HostGuard.h"
#include "maintenance/MailboxRewriter.h"
#include "store/MailboxFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

using namespace RunsTest;

namespace {

class CompactRunTest : public CRunTest {
protected:
    // The mailboxes in the order the run takes them.
    std::vector<std::string> RunOrder() const
    {
        // The table is ordered by item, not by name, so tests that depend on which mailbox goes
        // first ask here instead of assuming. Cutting off the working directory leaves names such
        // as Mail/Sent, which Base takes again.
        std::vector<std::string> arrOrder;
        for (const auto& entry : m_inst.m_tables.mapItemPath)
            arrOrder.push_back(entry.second.substr(m_inst.WorkDir().size()));
        return arrOrder;
    }
};

TEST_F(CompactRunTest, DropsDeletedMessagesAndKeepsEveryLiveOne)
{
    // Five messages less two deleted leave three live in Inbox, and Sent has three as well. The
    // equal counts make the expected bar and pump figures hold whichever mailbox goes first.
    const std::vector<TestMessage> arrInbox = MakeMessages(5, "inbox");
    const std::vector<TestMessage> arrSent = MakeMessages(3, "sent");
    m_inst.AddMailbox("Inbox", arrInbox);
    m_inst.MarkDeleted("Inbox", 1);
    m_inst.MarkDeleted("Inbox", 3);
    m_inst.m_dir.WriteFile("wd/Inbox.qdb", "companion");
    m_inst.m_dir.WriteFile("wd/Inbox.qob", "companion");
    m_inst.AddMailbox("Mail/Sent", arrSent);
    m_inst.AddMailbox("Mail/Drafts", MakeMessages(2, "drafts"));
    const auto drafts = FileSetBytes(m_inst.Base("Mail/Drafts"));
    const uint64_t nInboxSize = std::filesystem::file_size(m_inst.Base("Inbox.qbx"));
    m_inst.Discover();
    Check("Inbox");
    Check("Mail/Sent");

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->CompactMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "2 MailBoxes Compacted successfully");
    EXPECT_EQ(m_context.m_arrQuestions, std::vector<std::string>{BackupQuestion});
    EXPECT_TRUE(m_context.m_arrBoxes.empty());
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), Contents({arrInbox[0], arrInbox[2], arrInbox[4]}));
    EXPECT_EQ(ReadMessages(m_inst.Base("Mail/Sent")), Contents(arrSent));
    EXPECT_LT(std::filesystem::file_size(m_inst.Base("Inbox.qbx")), nInboxSize);
    // The companions of a compacted mailbox are removed, whereas a clean leaves the .qdb file in
    // place.
    EXPECT_FALSE(std::filesystem::exists(m_inst.Base("Inbox.qdb")));
    EXPECT_FALSE(std::filesystem::exists(m_inst.Base("Inbox.qob")));
    EXPECT_EQ(FileSetBytes(m_inst.Base("Mail/Drafts")), drafts);

    // The temporary pair stays and holds the mailbox compacted last.
    std::string strLastChecked;
    // Finds the last checked name in run order; Drafts is passed over because an unchecked mailbox
    // does not reach the temporary pair.
    for (const std::string& strName : RunOrder()) {
        if (strName != "Mail/Drafts")
            strLastChecked = strName;
    }
    EXPECT_EQ(ReadMessages(m_inst.TempBase()), ReadMessages(m_inst.Base(strLastChecked)));
    EXPECT_FALSE(m_inst.RestoreNoteExists());

    // One range per compacted mailbox (its live messages), a step per
    // message; the second range keeps the full bar, which wraps at its step.
    EXPECT_EQ(m_context.m_arrBar, (std::vector<std::string>{"0/3", "1/3", "2/3", "3/3", "3/3", "0/3", "1/3", "2/3"}));
    // Three mailbox turns, the unchecked Drafts included, and one pump for each of the six live
    // messages.
    EXPECT_EQ(m_context.m_nPumps, 3 + 6);

    const RunReport& outcome = pRuns->GetLastReport();
    EXPECT_EQ(outcome.CountOf(MailboxOutcome::Done), 2);
    EXPECT_EQ(outcome.CountOf(MailboxOutcome::Failed), 0);
    EXPECT_FALSE((outcome.end == RunEnd::Aborted) || (outcome.end == RunEnd::EndedByError));
}

TEST_F(CompactRunTest, MailboxWithoutLiveMessagesBecomesEmptyAndCounts)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "gone"));
    m_inst.MarkDeleted("Inbox", 0);
    m_inst.MarkDeleted("Inbox", 1);
    m_inst.Discover();
    Check("Inbox");

    m_inst.MakeRuns(m_context)->CompactMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
    // Nothing but the two headers is left. The mailbox keeps both its files and counts as a
    // success.
    EXPECT_EQ(std::filesystem::file_size(m_inst.Base("Inbox.qbx")), MailboxFormat::DataHeaderSize);
    EXPECT_EQ(std::filesystem::file_size(m_inst.Base("Inbox.qoc")), MailboxFormat::IndexHeader::Size);
}

TEST_F(CompactRunTest, NothingCheckedAsksNothingAndTouchesNothing)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "x"));
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover();

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->CompactMailboxes();

    EXPECT_EQ(m_context.m_arrBoxes, std::vector<std::string>{"Please select a Mailbox "});
    EXPECT_TRUE(m_context.m_arrQuestions.empty());
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    // The check for a selection comes before the temporary pair is opened, so not even an empty
    // one is left behind.
    EXPECT_FALSE(std::filesystem::exists(m_inst.TempBase() + ".qbx"));
}

TEST_F(CompactRunTest, RunningZarvellKeptOpenStopsTheRunSilently)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "x"));
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover();
    Check("Inbox");
    CFakeHost host;
    // One running instance is enough to make the run ask, and the answer No has to end it before
    // the backup question.
    host.m_arrRunning = {4242};
    m_context.m_bCloseHostAnswer = false;

    auto pRuns = m_inst.MakeRuns(m_context, CEnv::Default(), &host);
    pRuns->CompactMailboxes();

    EXPECT_EQ(m_context.m_arrQuestions, std::vector<std::string>{HostCloseQuestion});
    EXPECT_EQ(host.m_nCloseRequests, 0);
    EXPECT_TRUE(m_context.m_arrBoxes.empty());
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(pRuns->GetLastReport().end, RunEnd::HostKeptRunning);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);

    // Answered Yes, the host is asked to close and the run goes ahead.
    m_context.m_bCloseHostAnswer = true;
    // The same run object is used again, and the earlier refusal does not hold it back.
    pRuns->CompactMailboxes();
    EXPECT_EQ(host.m_nCloseRequests, 1);
    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
}

TEST_F(CompactRunTest, MissingTempFolderLeavesEveryMailboxAsItWas)
{
    // The false argument yields an installation without the Temp folder, so the temporary pair
    // cannot be created. The checked items are set by hand because they belong to this
    // installation, not to m_inst.
    CInstallation inst(false);
    inst.AddMailbox("Inbox", MakeMessages(3, "x"));
    inst.AddMailbox("Sent", MakeMessages(2, "y"));
    const auto inbox = FileSetBytes(inst.Base("Inbox"));
    const auto sent = FileSetBytes(inst.Base("Sent"));
    inst.Discover();
    m_context.m_arrChecked = {inst.Item("Inbox"), inst.Item("Sent")};

    auto pRuns = inst.MakeRuns(m_context);
    pRuns->CompactMailboxes();

    // The store tells of the temporary index once per mailbox; the prompt keeps its text.
    ASSERT_EQ(inst.m_reporter.m_arrTexts.size(), 2u);
    EXPECT_NE(inst.m_reporter.m_arrTexts[0].find(inst.TempBase() + ".qoc"), std::string::npos);
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 2);
    EXPECT_EQ(FileSetBytes(inst.Base("Inbox")), inbox);
    EXPECT_EQ(FileSetBytes(inst.Base("Sent")), sent);
}

TEST_F(CompactRunTest, MailboxHeldByAnotherOpenerIsSkipped)
{
    m_inst.AddMailbox("Inbox", MakeMessages(3, "x"));
    m_inst.AddMailbox("Sent", MakeMessages(2, "y"));
    m_inst.MarkDeleted("Sent", 0);
    m_inst.Discover();
    Check("Inbox");
    Check("Sent");
    // Declared outside the block because the comparison comes after the holder has closed, while
    // the bytes are read with it open.
    std::map<std::string, std::string> before;
    {
        CMailbox holder(m_inst.Base("Inbox"), TestServices());
        ASSERT_TRUE(holder.IsOpen());
        before = FileSetBytes(m_inst.Base("Inbox"));
        auto pRuns = m_inst.MakeRuns(m_context);
        pRuns->CompactMailboxes();
        EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 1);
    }
    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
    ASSERT_EQ(m_reporter.m_arrTexts.size(), 1u);
    EXPECT_NE(m_reporter.m_arrTexts[0].find("sharing violation"), std::string::npos);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    EXPECT_EQ(ReadMessages(m_inst.Base("Sent")).size(), 1u);
}

TEST_F(CompactRunTest, DataFileMissingBesideItsIndexIsLeftAlone)
{
    m_inst.AddMailbox("Inbox", MakeMessages(3, "x"));
    // With the index alone left, opening the mailbox must not create a fresh data file: the
    // comparison would show a new .qbx, and the old records would then point into a file without
    // their messages.
    std::filesystem::remove(m_inst.Base("Inbox.qbx"));
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover();
    Check("Inbox");

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->CompactMailboxes();

    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 1);
}

TEST_F(CompactRunTest, UnreadableMailboxFolderIsLeftAlone)
{
    m_inst.AddMailbox("Private/Inbox", MakeMessages(3, "x"));
    const auto before = FileSetBytes(m_inst.Base("Private/Inbox"));
    m_inst.Discover();
    Check("Private/Inbox");
    CFaultInjectionEnv env(CEnv::Default());
    for (const char* pszExtension : {".qbx", ".qoc"})
        env.AddRule({.strCall = "OpenFile",
                     .pfnPath = FaultPathIs(m_inst.Base("Private/Inbox") + pszExtension),
                     .nErrno = EACCES});

    auto pRuns = m_inst.MakeRuns(m_context, &env);
    pRuns->CompactMailboxes();

    EXPECT_EQ(FileSetBytes(m_inst.Base("Private/Inbox")), before);
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    ASSERT_EQ(m_reporter.m_arrTexts.size(), 1u);
    EXPECT_EQ(m_reporter.m_arrTexts[0], "Access to " + m_inst.Base("Private/Inbox.qoc") + " was denied.");
}

// A full disk while the temporary pair, or the note that makes it the
// mailbox's keeper, is written: the mailbox is not touched.
struct WriteFailureCase {
    // Becomes the suffix of the test name, so it has to be unique within the list and made of
    // letters, digits or underscores.
    const char* pszName;
    const char* pszFile; // below the working directory
    uint64_t nAllowed;
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const WriteFailureCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class CompactWriteFailureTest : public CompactRunTest, public testing::WithParamInterface<WriteFailureCase> {};

TEST_P(CompactWriteFailureTest, MailboxStaysWhole)
{
    const std::vector<TestMessage> arrMessages = MakeMessages(4, "x");
    m_inst.AddMailbox("Inbox", arrMessages);
    m_inst.MarkDeleted("Inbox", 2);
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover();
    Check("Inbox");
    // The file opens normally and fails later, at the write that passes nAllowed bytes. The
    // mailbox is replaced after the pair and the note are complete, so a failure in one of the
    // three must leave the original bytes.
    CFaultInjectionEnv env(CEnv::Default());
    env.AddRule({.strCall = "OpenFile",
                 .pfnPath = FaultPathIs(m_inst.WorkDir() + GetParam().pszFile),
                 .action = FaultAction::FillUp,
                 .nErrno = ENOSPC,
                 .nBytes = GetParam().nAllowed});

    auto pRuns = m_inst.MakeRuns(m_context, &env);
    pRuns->CompactMailboxes();

    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 1);
    // A note would mark the temporary pair as the mailbox's keeper although the mailbox itself is
    // still whole.
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

// The limits place the failure: the data file has room for its header but not for a message, the
// index breaks off 12 bytes into its first record, and the note stops after 10 bytes.
INSTANTIATE_TEST_SUITE_P(
    Faults, CompactWriteFailureTest,
    testing::Values(WriteFailureCase{"DataFile", "Temp/Repair_Mailbox.qbx", MailboxFormat::DataHeaderSize},
                    WriteFailureCase{"IndexFile", "Temp/Repair_Mailbox.qoc", MailboxFormat::IndexHeader::Size + 12},
                    // The note is written under a hidden name, then renamed.
                    WriteFailureCase{"RestoreNote", "Temp/.pelloq-note", 10}),
    [](const testing::TestParamInfo<WriteFailureCase>& info) { return info.param.pszName; });

class CompactAbortTest : public CompactRunTest, public testing::WithParamInterface<int> {};

// Two mailboxes of three live messages each: pump 1 is the first mailbox's
// turn, pumps 2-4 its messages, pump 5 the second's turn, 6-8 its messages.
// Abort is seen at the check after the pump that noticed it.
TEST_P(CompactAbortTest, StopsAtTheNextCheckWithoutLosingAMessage)
{
    const int nAbortAt = GetParam();
    const std::vector<TestMessage> arrOne = MakeMessages(4, "one");
    const std::vector<TestMessage> arrTwo = MakeMessages(4, "two");
    m_inst.AddMailbox("One", arrOne);
    m_inst.AddMailbox("Two", arrTwo);
    // One of four deleted in each mailbox leaves the three live messages that the pump numbers are
    // counted from.
    m_inst.MarkDeleted("One", 0);
    m_inst.MarkDeleted("Two", 0);
    m_inst.Discover();
    Check("One");
    Check("Two");
    // One or Two may come first, so the expectations are tied to run order and not to names.
    const std::string strFirst = RunOrder()[0];
    const std::string strSecond = RunOrder()[1];
    const auto first = FileSetBytes(m_inst.Base(strFirst));
    const auto second = FileSetBytes(m_inst.Base(strSecond));
    m_context.m_nAbortAtPump = nAbortAt;

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->CompactMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "Compact Operation Aborted");
    EXPECT_EQ(pRuns->GetLastReport().end, RunEnd::Aborted);
    EXPECT_EQ(m_context.m_nPumps, nAbortAt);
    // At pump 4 the last message of the first mailbox has been copied, and with nothing left to
    // copy the mailbox is still put in place. At 1 or 2 the copy is incomplete and is not used,
    // which leaves the original. From 5 on, the first mailbox was finished before Abort.
    if (nAbortAt >= 4) {
        const auto& arrFirst = strFirst == "One" ? arrOne : arrTwo;
        EXPECT_EQ(ReadMessages(m_inst.Base(strFirst)), Contents({arrFirst[1], arrFirst[2], arrFirst[3]}));
    } else {
        EXPECT_EQ(FileSetBytes(m_inst.Base(strFirst)), first);
    }
    EXPECT_EQ(FileSetBytes(m_inst.Base(strSecond)), second);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

// The list covers a mailbox's turn (1 and 5), its first message (2 and 6), a middle one (7) and
// the last one (4). 8 would finish the second mailbox, by the same reasoning as 4, and the check
// that it is unchanged would not hold.
INSTANTIATE_TEST_SUITE_P(Points, CompactAbortTest, testing::Values(1, 2, 4, 5, 6, 7));

TEST_F(CompactRunTest, UncheckingAMailboxDuringTheRunKeepsItFromBeingProcessed)
{
    m_inst.AddMailbox("One", MakeMessages(2, "one"));
    m_inst.AddMailbox("Two", MakeMessages(2, "two"));
    m_inst.Discover();
    Check("One");
    Check("Two");
    const std::string strSecond = RunOrder()[1];
    const auto second = FileSetBytes(m_inst.Base(strSecond));
    // Acts in the first mailbox's turn, before the second is reached. The checked state must
    // therefore be read when a mailbox's turn comes, not collected at the start. The lambda holds
    // references to locals, so the run has to end within this test.
    m_context.m_onPump = [&](int nPump) {
        if (nPump == 1)
            m_context.m_arrChecked.erase(m_inst.Item(strSecond));
    };

    m_inst.MakeRuns(m_context)->CompactMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_EQ(FileSetBytes(m_inst.Base(strSecond)), second);
}

TEST_F(CompactRunTest, BackupHoldsEachMailboxAsItWasAndIsReplacedNextTime)
{
    m_inst.AddMailbox("Inbox", MakeMessages(3, "x"));
    m_inst.MarkDeleted("Inbox", 1);
    m_inst.m_dir.WriteFile("wd/Inbox.qdb", "db");
    m_inst.m_dir.WriteFile("wd/Inbox.qob", "ob");
    m_inst.m_dir.MakeDir("backups");
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover();
    Check("Inbox");
    m_context.m_bBackupAnswer = true;
    m_context.m_strFolderChoice = m_inst.m_dir.Path("backups/");

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->CompactMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_EQ(m_context.m_arrFolderTitles, std::vector<std::string>{BackupFolderTitle});
    EXPECT_EQ(FileSetBytes(m_inst.m_dir.Path("backups/Inbox")), before);

    // The second run backs up the already compacted mailbox under the same name. That differs from
    // the backup run, which moves on to Inbox1 when Inbox is taken.
    const auto compacted = FileSetBytes(m_inst.Base("Inbox"));
    pRuns->CompactMailboxes();
    EXPECT_EQ(FileSetBytes(m_inst.m_dir.Path("backups/Inbox")), compacted);
    EXPECT_FALSE(std::filesystem::exists(m_inst.m_dir.Path("backups/Inbox1.qbx")));
}

TEST_F(CompactRunTest, MailboxWhoseBackupFailsIsNotCompacted)
{
    m_inst.AddMailbox("Inbox", MakeMessages(3, "x"));
    m_inst.AddMailbox("Sent", MakeMessages(3, "y"));
    m_inst.MarkDeleted("Inbox", 1);
    m_inst.MarkDeleted("Sent", 1);
    m_inst.m_dir.MakeDir("backups");
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover();
    Check("Inbox");
    Check("Sent");
    m_context.m_bBackupAnswer = true;
    m_context.m_strFolderChoice = m_inst.m_dir.Path("backups/");
    CFaultInjectionEnv env(CEnv::Default());
    // Just the index copy of Inbox fails. Without a complete backup that mailbox must not be
    // rewritten, while Sent goes on and ends with two of its three messages.
    env.AddRule(
        {.strCall = "CopyFile", .pfnPath = FaultPathIs(m_inst.m_dir.Path("backups/Inbox.qoc")), .nErrno = ENOSPC});

    auto pRuns = m_inst.MakeRuns(m_context, &env);
    pRuns->CompactMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 1);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), inbox);
    EXPECT_EQ(ReadMessages(m_inst.Base("Sent")).size(), 2u);
}

// The chosen backup folder may hold mailboxes itself: a backup never removes
// one to make room, it takes a free name instead.
TEST_F(CompactRunTest, BackupNeverReplacesAMailboxOfTheInstallation)
{
    const std::vector<TestMessage> arrTop = MakeMessages(3, "top");
    const std::vector<TestMessage> arrOther = MakeMessages(2, "other");
    m_inst.AddMailbox("Inbox", arrTop);
    m_inst.AddMailbox("Other/Inbox", arrOther);
    m_inst.MarkDeleted("Inbox", 0);
    const auto top = FileSetBytes(m_inst.Base("Inbox"));
    const auto other = FileSetBytes(m_inst.Base("Other/Inbox"));
    m_inst.Discover();
    Check("Inbox");
    m_context.m_bBackupAnswer = true;

    // Into the mailbox's own folder, then into the folder of another mailbox of that name.
    m_context.m_strFolderChoice = m_inst.WorkDir();
    m_inst.MakeRuns(m_context)->CompactMailboxes();
    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox1")), top);
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), Contents({arrTop[1], arrTop[2]}));

    m_context.m_strFolderChoice = m_inst.Base("Other/");
    const auto compacted = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.MakeRuns(m_context)->CompactMailboxes();
    // Other/Inbox was not checked, but it is a mailbox of the installation, so the backup goes
    // beside it as Inbox1.
    EXPECT_EQ(FileSetBytes(m_inst.Base("Other/Inbox")), other);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Other/Inbox1")), compacted);
}

TEST_F(CompactRunTest, NotesAndMessagesWithAnEmptyHeaderAreCarriedOver)
{
    {
        // The inner scope closes the mailbox before it is marked, discovered and compacted. The
        // messages get the numbers 0, 1 and 2 in the order they are added, and number 2 is the one
        // deleted below.
        CMailbox inbox(m_inst.Base("Inbox"), TestServices());
        ASSERT_TRUE(inbox.IsOpen());
        CMailMessage withNotes;
        withNotes.SetHeader("Subject: noted\r\n");
        withNotes.SetBody("body");
        withNotes.SetNotes("the user's own note");
        ASSERT_GE(inbox.AppendMessage(&withNotes, false), 0);
        CMailMessage noHeader;
        noHeader.SetBody("a message whose header section is empty");
        ASSERT_GE(inbox.AppendMessage(&noHeader, false), 0);
        ASSERT_GE(inbox.AddMessage("Subject: gone\r\n", "deleted", {}, 0), 0);
        ASSERT_TRUE(inbox.Flush());
    }
    m_inst.MarkDeleted("Inbox", 2);
    m_inst.Discover();
    Check("Inbox");

    m_inst.MakeRuns(m_context)->CompactMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Compacted successfully");
    CMailbox inbox(m_inst.Base("Inbox"), TestServices(), MailboxAccess::Inspect);
    // The survivors keep their order as 0 and 1. A message without a header must not be mistaken
    // for one that is missing.
    ASSERT_EQ(inbox.GetMessageCount(), 2);
    EXPECT_EQ(inbox.GetNotes(0), "the user's own note");
    EXPECT_EQ(inbox.GetBody(1), "a message whose header section is empty");
}

// An index that does not account for its data file exactly: compacting
// would drop every block no record names. The mailbox is refused, as one
// that needs a repair, and left as it is.
struct BrokenIndexCase {
    const char* pszName;
    // Gets the path without extension and damages one file of the pair in place.
    std::function<void(const std::string& strBase)> breakIt;
};

void PrintTo(const BrokenIndexCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class CompactBrokenIndexTest : public CompactRunTest, public testing::WithParamInterface<BrokenIndexCase> {};

TEST_P(CompactBrokenIndexTest, IsRefusedAsNeedingARepair)
{
    m_inst.AddMailbox("Inbox", MakeMessages(4, "inbox"));
    GetParam().breakIt(m_inst.Base("Inbox"));
    m_inst.Settle("Inbox");
    // The bytes are noted after the damage, so the comparison is with the damaged state: a refusal
    // must not repair or tidy anything.
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover();
    Check("Inbox");

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->CompactMailboxes();

    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    ASSERT_EQ(pRuns->GetLastReport().arrMailboxes.size(), 1u);
    EXPECT_EQ(pRuns->GetLastReport().arrMailboxes[0].outcome, MailboxOutcome::Failed);
    // rfind with position 0 tests whether the reason starts with these words; what follows them is
    // left open.
    EXPECT_EQ(pRuns->GetLastReport().arrMailboxes[0].strReason.rfind("it needs a repair", 0), 0u)
        << pRuns->GetLastReport().arrMailboxes[0].strReason;
}

// Four ways to break the match: an index with no bytes, an index cut after its first record, five
// bytes of data that belong to no record, and two records naming the same offset.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompactBrokenIndexTest,
    testing::Values(
        BrokenIndexCase{"EmptiedIndex", [](const std::string& strBase) { WriteWholeFile(strBase + ".qoc", ""); }},
        BrokenIndexCase{"IndexOfOneRecord",
                        [](const std::string& strBase) {
                            std::string strIndex = ReadWholeFile(strBase + ".qoc");
                            // The first record begins right after the header, so searching from
                            // one byte further on skips its marker and finds the second one. The
                            // index of four messages is cut there, leaving three blocks without a
                            // record.
                            const size_t nSecond =
                                strIndex.find(MailboxFormat::RecordMarker, MailboxFormat::IndexHeader::Size + 1);
                            WriteWholeFile(strBase + ".qoc", strIndex.substr(0, nSecond));
                        }},
        BrokenIndexCase{"BytesNoRecordNames",
                        [](const std::string& strBase) {
                            WriteWholeFile(strBase + ".qbx", ReadWholeFile(strBase + ".qbx") + "stray");
                        }},
        BrokenIndexCase{"RecordsThatOverlap",
                        [](const std::string& strBase) {
                            // The second record claims the first record's block.
                            std::string strIndex = ReadWholeFile(strBase + ".qoc");
                            const size_t nFirst = strIndex.find(MailboxFormat::RecordMarker);
                            // Moving 8 on from the first marker makes the search find the next
                            // record. The offset field is replaced by as many characters as it
                            // had, so the index keeps its size and its other fields.
                            const size_t nSecond = strIndex.find(MailboxFormat::RecordMarker, nFirst + 8);
                            strIndex.replace(nSecond + MailboxFormat::IndexRecord::DataOffsetOffset, 8,
                                             strIndex.substr(nFirst + MailboxFormat::IndexRecord::DataOffsetOffset, 8));
                            WriteWholeFile(strBase + ".qoc", strIndex);
                        }}),
    [](const testing::TestParamInfo<BrokenIndexCase>& info) { return info.param.pszName; });

TEST_F(CompactRunTest, TooLittleFreeSpaceIsRefusedWithTheFigures)
{
    m_inst.AddMailbox("Inbox", MakeMessages(3, "inbox"));
    m_inst.MarkDeleted("Inbox", 0);
    m_inst.Settle("Inbox");
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover();
    Check("Inbox");
    CFaultInjectionEnv env(CEnv::Default());
    // Nothing is really full: the environment answers 100 KiB to the question for free space. The
    // reason rounds up to whole MiB, so these 102400 bytes show as 1 MiB.
    env.AddRule({.strCall = "GetFreeSpace", .action = FaultAction::Answer, .nBytes = 100 * 1024});

    auto pRuns = m_inst.MakeRuns(m_context, &env);
    pRuns->CompactMailboxes();

    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    EXPECT_FALSE(std::filesystem::exists(m_inst.TempBase() + ".qbx"));
    ASSERT_EQ(pRuns->GetLastReport().arrMailboxes.size(), 1u);
    const std::string& strReason = pRuns->GetLastReport().arrMailboxes[0].strReason;
    EXPECT_NE(strReason.find("the disk is too full: it needs 3 MiB free"), std::string::npos) << strReason;
    EXPECT_NE(strReason.find("1 MiB are free"), std::string::npos) << strReason;
}

TEST_F(CompactRunTest, AnIndexThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "inbox"));
    std::filesystem::remove(m_inst.Base("Inbox.qoc"));
    // Opening a pipe for reading normally waits until some process opens it for writing. If the
    // run opened this one like an ordinary file, the test would hang rather than fail.
    ASSERT_EQ(::mkfifo(m_inst.Base("Inbox.qoc").c_str(), 0600), 0);
    // The data file is read on its own because reading the index as well would wait on the pipe.
    const std::string strData = ReadWholeFile(m_inst.Base("Inbox.qbx"));
    m_inst.Discover();
    Check("Inbox");

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->CompactMailboxes();

    ASSERT_EQ(pRuns->GetLastReport().arrMailboxes.size(), 1u);
    EXPECT_EQ(pRuns->GetLastReport().arrMailboxes[0].outcome, MailboxOutcome::Failed);
    EXPECT_EQ(ReadWholeFile(m_inst.Base("Inbox.qbx")), strData);
    EXPECT_TRUE(std::filesystem::is_fifo(m_inst.Base("Inbox.qoc")));
}

// --- The bytes a compaction writes ------------------------------------------

// One message of the mailbox a compaction reads, and what its record says.
struct SourceMessage {
    std::string strHeader;
    std::string strBody;
    std::string strNotes;
    std::vector<std::string> arrAttachments;
    uint32_t dwStatus = MailboxFormat::IndexRecord::StatusWritten;
    bool bDeleted = false;
};

std::string TrimmedForStamp(const std::string& strHeader)
{
    // Drops white space at both ends and keeps it inside, so continuation lines survive. A header
    // of one space, "a b" and a line end has its first kept position at 1 and its last at 3, which
    // gives 3 characters. White space alone gives an empty string, and the caller relies on that
    // to leave out the stamp.
    const size_t nFirst = strHeader.find_first_not_of(" \t\r\n");
    if (nFirst == std::string::npos)
        return std::string();
    return strHeader.substr(nFirst, strHeader.find_last_not_of(" \t\r\n") + 1 - nFirst);
}

// Where two files first differ, for a message that says more than "not equal".
std::string FirstDifference(const std::string& strActual, const std::string& strExpected)
{
    // The overload with four iterators stops at the shorter end, so one file may be the beginning
    // of the other: "abc" and "abcd" differ at byte 3, where substr gives an empty string for the
    // first. At most 40 bytes of each are shown.
    const auto mismatch = std::mismatch(strActual.begin(), strActual.end(), strExpected.begin(), strExpected.end());
    const auto nAt = static_cast<size_t>(mismatch.first - strActual.begin());
    return "sizes " + std::to_string(strActual.size()) + " and " + std::to_string(strExpected.size()) +
           ", first difference at byte " + std::to_string(nAt) + ": " +
           testing::PrintToString(strActual.substr(nAt, 40)) + " vs " +
           testing::PrintToString(strExpected.substr(nAt, 40));
}

// The messages of the mailbox: the header shapes whose record values differ
// (continuations, priorities, dates, no header at all), notes longer than a
// record keeps, a block written straight through, and enough small ones to
// fill several batches, with deleted ones among them.
std::vector<SourceMessage> CompactedSourceMessages()
{
    using namespace std::string_literals;
    // The s suffix matters where a literal contains a zero byte, as in the body that starts with
    // b: without it the string would end after that letter. The status 0xFFFFFFFF is one that the
    // copy is expected to turn into 0, and the 300 KiB body is the block written straight through.
    std::vector<SourceMessage> arrMessages = {
        {"From: Ann\r\n\t<ann@example.org>\r\nSubject: Quarterly\r\n\tfigures\r\nX-Priority: 1\r\n"
         "Received: by relay; Tue, 15 Dec 2026 02:26:21 -0800\r\n",
         "hello",
         "",
         {"first attachment", "bin\x01\xB1\xB1"s},
         0x40,
         false},
        {"Subject: deleted\r\n", "gone", "", {}, 0x40, true},
        {"  \r\nfrom: lower\r\nDelivery-Date: Tue 15 Dec 2026 02:26:21 EST\r\n\r\n",
         "notes follow",
         std::string(3000, 'n'),
         {},
         0xFFFFFFFF,
         false},
        {"", "no header", "", {}, 3, false},
        {"   \r\n", "white header", "", {}, 0x06, false},
        {"X-Priority: 2 (High)\nFrom: bare line feeds\nSubject: =?utf-8?q?caf=C3=A9?=\n",
         "b\0dy\xB1"s,
         "note",
         {},
         0x02,
         false},
        {"Subject: last line\r\nReceived: by relay; Tue, 15 Dec 2026 02:26:21 -0800", "", "", {""}, 0x40, false},
        {"Received: by relay;\r\n\tTue, 15 Dec\r\n\t2026 02:26:21 -0800 (PST)\r\nSubject: joined date\r\n",
         "j",
         "",
         {},
         0x40,
         false},
        {"Subject: large\r\nDate: Wed, 16 Dec 2026 11:00:00 +0000", std::string(300 << 10, 'L'), "", {}, 0x41, false},
    };
    // Of these, numbers 3, 10, 17 and so on are deleted, 571 in all, so 3429 are live. With the
    // eight live ones above that makes 3437 records in the new index. Bodies run from 200 to 289
    // bytes.
    for (int i = 0; i < 4000; ++i) {
        SourceMessage message;
        message.strHeader = "From: Sender " + std::to_string(i % 37) + " <s" + std::to_string(i) +
                            "@example.org>\r\nSubject: number " + std::to_string(i) + "\r\nDate: Mon, 3 Mar 2003 10:0" +
                            std::to_string(i % 10) + ":00 +0100";
        message.strBody = std::string(200 + static_cast<size_t>(i % 90), static_cast<char>('a' + i % 26));
        if (i % 11 == 0)
            message.arrAttachments = {"attachment " + std::to_string(i)};
        message.dwStatus = static_cast<uint32_t>(i % 8);
        message.bDeleted = i % 7 == 3;
        arrMessages.push_back(message);
    }
    return arrMessages;
}

TEST_F(CompactRunTest, CompactionWritesExactlyTheExpectedBytes)
{
    using namespace MailboxFiles;
    namespace fmt = MailboxFormat;
    const std::vector<SourceMessage> arrMessages = CompactedSourceMessages();
    // A data file starts with the signature, so the first block's offset is the signature's length
    // and not 0.
    std::string strSourceData(fmt::Signature);
    // The source's header states a count of 0 although records follow, and the copy is still
    // expected to hold every live one.
    std::string strSourceIndex = IndexHeader(0);
    std::string strData(fmt::Signature);
    std::string strIndex;
    uint32_t nLive = 0;
    unsigned nIdentifier = 0;
    for (const SourceMessage& message : arrMessages) {
        const std::string strBlock =
            Block(message.strHeader, message.strBody, message.strNotes, message.arrAttachments);
        Record source;
        source.nDeleted = message.bDeleted ? 1 : 0;
        // Taken before the block is appended, when the size of the data so far is where the block
        // will begin.
        source.dwOffset = static_cast<uint32_t>(strSourceData.size());
        source.dwLength = static_cast<uint32_t>(strBlock.size());
        source.dwStatus = message.dwStatus;
        // These three values must not show up in the copy: its state comes from the status, its
        // sender is read from the header again, and its extra field is left at the default.
        source.dwState = 77;
        source.dwExtra = 5;
        source.strFrom = "kept from the old index";
        strSourceData += strBlock;
        strSourceIndex += RecordBytes(source);
        if (message.bDeleted)
            continue;

        // Every copy draws an identifier; a header of white space only is
        // stored as it stands, without one.
        char szIdentifier[40];
        // The number goes up before the header is looked at, so the two live messages without a
        // usable header use up 3 and 4, and the next one is stamped with 5. It is written as
        // twelve hexadecimal digits; the whole identifier takes 36 characters and fits the buffer.
        std::snprintf(szIdentifier, sizeof szIdentifier, "0000000A-BBBB-CCCC-DDDD-%012X", ++nIdentifier);
        const std::string strTrimmed = TrimmedForStamp(message.strHeader);
        // The header's own trailing line ends are trimmed first, so the stamp follows the last
        // field directly and a single blank line ends the section.
        const std::string strStored =
            strTrimmed.empty() ? message.strHeader : strTrimmed + "\r\nZVL-UIDL:" + szIdentifier + "\r\n\r\n";
        const std::string strCopy =
            Block(strStored, message.strBody, message.strNotes.substr(0, fmt::MaxNotesWrite), message.arrAttachments);
        const CMessageParser parser(strStored);
        Record copy;
        copy.dwOffset = static_cast<uint32_t>(strData.size());
        copy.dwLength = static_cast<uint32_t>(strCopy.size());
        copy.strDate = parser.GetDate().substr(0, fmt::IndexRecord::DateSize);
        // The source's status moves to the copy's state, with 0xFFFFFFFF turned into 0; the copy's
        // own status stays at the record's default.
        copy.dwState = message.dwStatus == 0xFFFFFFFF ? 0 : message.dwStatus;
        copy.dwFlags = (parser.IsHighPriority() ? fmt::IndexRecord::FlagHighPriority : 0) |
                       (message.arrAttachments.empty() ? 0 : fmt::IndexRecord::FlagHasAttachment);
        copy.strFrom = parser.GetFrom();
        copy.strSubject = parser.GetSubject();
        strData += strCopy;
        strIndex += RecordBytes(copy);
        ++nLive;
    }
    // A new index counts its records; its status counters stay as a new
    // file has them.
    strIndex = IndexHeader(nLive, 0, 0) + strIndex;
    m_inst.m_dir.WriteFile("wd/Inbox.qbx", strSourceData);
    m_inst.m_dir.WriteFile("wd/Inbox.qoc", strSourceIndex);

    CScriptedIdentifiers identifiers;
    Services services = m_inst.RunServices();
    // The scripted identifiers follow the sequence predicted above. Without them the stamps could
    // not be foreseen and the bytes could not be compared.
    services.pIdentifiers = &identifiers;
    CPageRunObserver observer(m_context, MaintenanceOperation::Compact, {});
    // The rewriter is used without the run around it, so the test sees the copying into the
    // temporary pair by itself, before a mailbox is replaced.
    CMailboxRewriter rewriter(observer, services);
    CMailbox source(m_inst.Base("Inbox"), services);
    ASSERT_TRUE(source.IsOpen());
    std::string strReason;
    ASSERT_EQ(rewriter.CopyLiveMessages(source, m_inst.TempBase(), PairModes{0600, 0600}, &strReason),
              MailboxWorkResult::Completed)
        << strReason;

    const std::string strWrittenData = ReadWholeFile(m_inst.TempBase() + ".qbx");
    const std::string strWrittenIndex = ReadWholeFile(m_inst.TempBase() + ".qoc");
    // EXPECT_TRUE on the comparison keeps a failure readable: EXPECT_EQ would print both files,
    // and the data alone is over a million bytes.
    EXPECT_TRUE(strWrittenData == strData) << FirstDifference(strWrittenData, strData);
    EXPECT_TRUE(strWrittenIndex == strIndex) << FirstDifference(strWrittenIndex, strIndex);
}

} // namespace
