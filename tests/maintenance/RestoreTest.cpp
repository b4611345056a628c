// The mailbox between its old files and its rebuilt ones: every step of the
// hand-over failing, the states a crash can leave, and the next run settling
// them before anything else, without ever blocking the other mailboxes.
#include "FaultInjectionEnv.h"
#include "RunsTestSupport.h"

#include "TestServices.h"
#include "maintenance/ProcessSteps.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxHandOver.h"
#include "maintenance/MailboxRestore.h"
#include "maintenance/RestoreMarker.h"
#include "maintenance/RunScope.h"
#include "platform/FileException.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace RunsTest;

namespace {

// Each test starts with the same two mailboxes and may damage them freely, because the
// installation is a member and is built anew with the fixture.
class RestoreTest : public testing::Test {
protected:
    // Inbox holds 4 messages with number 1 deleted, Sent 3 with number 0 deleted, so 3 and 2 are
    // live; the counts expected further down rest on this. Discover comes last because the item
    // table must already know both names when a test checks them.
    void SetUp() override
    {
        m_arrInbox = MakeMessages(4, "inbox");
        m_inst.AddMailbox("Inbox", m_arrInbox);
        m_inst.MarkDeleted("Inbox", 1);
        m_inst.Settle("Inbox");
        m_inst.AddMailbox("Sent", MakeMessages(3, "sent"));
        m_inst.MarkDeleted("Sent", 0);
        m_inst.Settle("Sent");
        m_inst.Discover();
    }

    // What a compaction must leave: messages 0, 2 and 3 in their old order. It is also the content
    // of the temporary pair that PrepareHandOver builds.
    std::vector<MessageContent> LiveInbox() const { return Contents({m_arrInbox[0], m_arrInbox[2], m_arrInbox[3]}); }
    std::vector<MessageContent> AllInbox() const { return Contents(m_arrInbox); }

    // A run of the page's button with a fresh context, as the user's next try.
    std::unique_ptr<CFakeRunContext> RunAgain(int nOption, const std::set<std::string>& setChecked,
                                              CEnv* pEnv = CEnv::Default(), RunReport* pReport = nullptr)
    {
        // The context is on the heap because it is handed back: the caller reads prompts and boxes
        // from it after the view and the runs, which refer to it, are gone.
        auto pContext = std::make_unique<CFakeRunContext>();
        for (const std::string& strName : setChecked)
            pContext->m_arrChecked.insert(m_inst.Item(strName));
        // The working directory is the folder picked whenever an option asks for one, as the
        // backup options do.
        pContext->m_strFolderChoice = m_inst.WorkDir();
        CFakeView view(*pContext);
        auto pRuns = m_inst.MakeRuns(*pContext, pEnv);
        CProcessSteps(*pContext, &view).OnProcess(pRuns->Core(), m_inst.m_tables.mapItemPath, nOption);
        // The report is copied out here because pRuns ends with this function.
        if (pReport)
            *pReport = pRuns->GetLastReport();
        return pContext;
    }

    // The temporary pair holding Inbox compacted, and its note, as a hand-over
    // leaves them just before it starts replacing Inbox's files.
    void PrepareHandOver()
    {
        // Clears a pair left by an earlier run or an earlier call, so that AddMailbox builds the
        // temporary mailbox from nothing. Removing files that do not exist is no error.
        for (const char* pszExtension : {".qbx", ".qoc"})
            std::filesystem::remove(m_inst.TempBase() + pszExtension);
        m_inst.AddMailbox("Temp/Repair_Mailbox", {m_arrInbox[0], m_arrInbox[2], m_arrInbox[3]});
        // The note has to be written after the temporary pair exists and before any file of Inbox
        // is replaced, since it records the pair's sizes and the identity of the old files. A
        // failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(CRestoreMarker(m_inst.TempBase(), CEnv::Default()).Write(m_inst.Base("Inbox")));
    }

    // Puts a copy of the temporary pair's file over Inbox's, as a new file.
    void ReplaceWithTemp(const char* pszExtension)
    {
        // Copying to a staged name and renaming gives the target a new identity, as a real
        // hand-over does. That identity is how the next run tells a replaced file from an old one.
        // The temporary file stays where it is, because a restore may still need it.
        const std::string strTarget = m_inst.Base("Inbox") + pszExtension;
        const std::string strStaged = m_inst.Base(".staged");
        std::filesystem::copy_file(m_inst.TempBase() + pszExtension, strStaged);
        std::filesystem::rename(strStaged, strTarget);
    }

    // Lists the names that begin with the hidden prefix; rfind with position 0 compares only at
    // the start. The folder is not searched recursively, so drafts in Temp do not show up here.
    std::vector<std::string> HiddenLeftovers(const std::string& strFolder) const
    {
        std::vector<std::string> arrNames;
        for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
            const std::string strName = entry.path().filename().string();
            if (strName.rfind(std::string(HiddenCopyPrefix), 0) == 0)
                arrNames.push_back(strName);
        }
        return arrNames;
    }

    CInstallation m_inst;
    CRecordingReporter m_reporter;
    std::vector<TestMessage> m_arrInbox;
};

// Each step of the hand-over failing once, with Inbox and Sent both checked:
// the mailbox the run meets first meets the fault.
enum class Settled { Untouched, WaitsThenRestored };

// The rule is a function and not a value because parameters are created before any fixture exists,
// while some rules need paths of the installation.
struct FaultCase {
    const char* pszName;
    // Called inside the test with its own installation. nOccurrence picks the one matching call
    // that fails, so the second mailbox gets through the same step.
    std::function<FaultRule(const CInstallation&)> rule;
    // What the failure must leave: the old files unchanged and no note, or a waiting mailbox that
    // the next run completes.
    Settled settled;
};

// Lets googletest print the case by name in a failure message.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class HandOverFaultTest : public RestoreTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(HandOverFaultTest, NoMessageIsLostAndTheOtherMailboxGoesOn)
{
    // Keyed by base path because the test does not know in advance which of the two mailboxes the
    // run takes first. Whichever it is, the expected messages are looked up by the base path in
    // its report entry.
    const std::map<std::string, std::vector<MessageContent>> mapLive = {
        {m_inst.Base("Inbox"), LiveInbox()}, {m_inst.Base("Sent"), ReadMessages(m_inst.Base("Sent"))}};
    std::map<std::string, std::map<std::string, std::string>> mapBefore;
    for (const auto& entry : mapLive)
        mapBefore[entry.first] = FileSetBytes(entry.first);
    CFaultInjectionEnv env(CEnv::Default());
    env.AddRule(GetParam().rule(m_inst));
    RunReport report;
    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionCompact, {"Inbox", "Sent"}, &env, &report);

    ASSERT_EQ(report.arrMailboxes.size(), 2u);
    // The first report entry is the mailbox that met the fault, the second the one that came after
    // it. The outcomes below depend on this order.
    const MailboxReport& failed = report.arrMailboxes[0];
    const MailboxReport& done = report.arrMailboxes[1];
    EXPECT_EQ(failed.outcome, MailboxOutcome::Failed);
    EXPECT_FALSE(failed.strReason.empty());
    EXPECT_EQ(done.outcome, MailboxOutcome::Done);
    EXPECT_EQ(pContext->m_strPrompt, "1 MailBox Compacted successfully");
    // The other mailbox is done whatever became of the first.
    EXPECT_EQ(ReadMessages(done.strBase), mapLive.at(done.strBase));
    EXPECT_TRUE(HiddenLeftovers(m_inst.WorkDir()).empty());

    // Up to and including a failed data file rename, nothing of the mailbox has changed. The run
    // can then withdraw its note and has nothing to tell in a box.
    if (GetParam().settled == Settled::Untouched) {
        EXPECT_EQ(FileSetBytes(failed.strBase), mapBefore[failed.strBase]);
        EXPECT_FALSE(m_inst.RestoreNoteExists());
        EXPECT_TRUE(pContext->m_arrBoxes.empty());
        return;
    }
    // The box says where the mailbox's complete copy is and how to put it back.
    ASSERT_EQ(pContext->m_arrBoxes.size(), 1u);
    EXPECT_NE(pContext->m_arrBoxes[0].find(m_inst.TempBase() + ".qbx"), std::string::npos);
    EXPECT_NE(pContext->m_arrBoxes[0].find("by hand"), std::string::npos);
    EXPECT_TRUE(m_inst.RestoreNoteExists());

    // The next run, whatever it was asked to do, settles the mailbox first.
    std::unique_ptr<CFakeRunContext> pNext = RunAgain(OptionRepair, {});
    // Nothing is checked, so the selection message is the only box. The restore therefore took
    // place before the selection was looked at, and it raised no box of its own.
    EXPECT_EQ(pNext->m_arrBoxes, std::vector<std::string>{"Please select a Mailbox "});
    EXPECT_EQ(ReadMessages(failed.strBase), mapLive.at(failed.strBase));
    EXPECT_FALSE(m_inst.RestoreNoteExists());
    EXPECT_TRUE(HiddenLeftovers(m_inst.WorkDir()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HandOverFaultTest,
    testing::Values(FaultCase{"StagingTheDataFile",
                              [](const CInstallation&) -> FaultRule {
                                  // Staging copies the data file first and the index second, so
                                  // the occurrence number selects the file. Both copies are made
                                  // before the note exists.
                                  return {.strCall = "StageCopy", .nOccurrence = 1, .nErrno = ENOSPC};
                              },
                              Settled::Untouched},
                    FaultCase{"StagingTheIndexFile",
                              [](const CInstallation&) -> FaultRule {
                                  return {.strCall = "StageCopy", .nOccurrence = 2, .nErrno = ENOSPC};
                              },
                              Settled::Untouched},
                    // The first note takes 3 bytes; the other mailbox's note goes through.
                    FaultCase{"WritingTheNote",
                              [](const CInstallation& inst) -> FaultRule {
                                  return {.strCall = "OpenFile",
                                          .pfnPath = FaultPathIs(inst.WorkDir() + "Temp/" +
                                                                 std::string(HiddenCopyPrefix) + "note"),
                                          .nOccurrence = 1,
                                          .action = FaultAction::FillUp,
                                          .nErrno = ENOSPC,
                                          .nBytes = 3};
                              },
                              Settled::Untouched},
                    FaultCase{"NamingTheNote",
                              [](const CInstallation&) -> FaultRule {
                                  // Without its final name the note does not exist for a later
                                  // run, so the hand-over must stop before it replaces anything.
                                  return {.strCall = "RenameFile", .nOccurrence = 1, .nErrno = ENOSPC};
                              },
                              Settled::Untouched},
                    // The note's own rename comes first, then the data file's, then the index's.
                    FaultCase{"ReplacingTheDataFile",
                              [](const CInstallation&) -> FaultRule {
                                  // Counting renames: 1 names the note, 2 replaces the data file,
                                  // 3 the index. Failing at 2 leaves both old files in place, so
                                  // the mailbox is still whole although its note was already
                                  // written.
                                  return {.strCall = "RenameFile", .nOccurrence = 2, .nErrno = ENOSPC};
                              },
                              Settled::Untouched},
                    FaultCase{"ReplacingTheIndexFile",
                              [](const CInstallation&) -> FaultRule {
                                  // At rename 3 the data file is new and the index old, two files
                                  // that do not belong together. There is no way back to the old
                                  // pair, so the note must stay and lead the next run to the
                                  // temporary copy.
                                  return {.strCall = "RenameFile", .nOccurrence = 3, .nErrno = ENOSPC};
                              },
                              Settled::WaitsThenRestored},
                    FaultCase{"FlushingTheMailboxFolder",
                              [](const CInstallation& inst) -> FaultRule {
                                  // Both files may have their new names by now, but until the
                                  // folder is flushed a power loss can undo a rename. The
                                  // hand-over therefore counts as unfinished and keeps its note.
                                  return {
                                      .strCall = "SyncPath", .pfnPath = FaultPathIs(inst.WorkDir()), .nOccurrence = 1};
                              },
                              Settled::WaitsThenRestored}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.pszName; });

// The states a crash during the hand-over can leave.
enum class CrashPoint { NoteWritten, DataReplaced, BothReplaced };

// A name for the test's output and the point at which the hand-over is taken to have stopped.
struct CrashCase {
    const char* pszName;
    CrashPoint point;
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class CrashRecoveryTest : public RestoreTest, public testing::WithParamInterface<CrashCase> {};

// The crash is staged by hand: the pair and the note are prepared, then as many files are replaced
// as the case asks for. The run that follows is asked for Sent only, so whatever happens to Inbox
// comes from the note.
TEST_P(CrashRecoveryTest, NextRunSettlesTheHandOverFirst)
{
    const std::string strInbox = m_inst.Base("Inbox");
    const auto original = FileSetBytes(strInbox);
    PrepareHandOver();
    // Planted so that the last expectation has something to find: settling must also sweep away
    // hidden copies in the mailbox folder that no run owns any more.
    m_inst.m_dir.WriteFile("wd/.pelloq-abc123", "a staged copy a killed run left");
    const CrashPoint point = GetParam().point;
    // The comparison relies on the order of the CrashPoint values: DataReplaced and BothReplaced
    // both replace the data file, and the latter goes on to the index below. A new value has to be
    // put in its proper place.
    if (point >= CrashPoint::DataReplaced)
        ReplaceWithTemp(".qbx");
    if (point == CrashPoint::BothReplaced)
        ReplaceWithTemp(".qoc");

    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionCompact, {"Sent"});

    EXPECT_EQ(pContext->m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_TRUE(pContext->m_arrBoxes.empty());
    // With no file replaced, the old mailbox is complete and keeps its very bytes, the deleted
    // message included; only the note goes. Once the data file is new, the mailbox must end up
    // with the compacted content.
    if (point == CrashPoint::NoteWritten)
        EXPECT_EQ(FileSetBytes(strInbox), original);
    else
        EXPECT_EQ(ReadMessages(strInbox), LiveInbox());
    // Sent had 3 messages, one of them deleted, so 2 remain after its compaction.
    EXPECT_EQ(ReadMessages(m_inst.Base("Sent")).size(), 2u);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
    EXPECT_TRUE(HiddenLeftovers(m_inst.WorkDir()).empty());
}

INSTANTIATE_TEST_SUITE_P(Points, CrashRecoveryTest,
                         testing::Values(CrashCase{"NoteWritten", CrashPoint::NoteWritten},
                                         CrashCase{"DataReplaced", CrashPoint::DataReplaced},
                                         CrashCase{"BothReplaced", CrashPoint::BothReplaced}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return info.param.pszName; });

TEST_F(RestoreTest, MailArrivedAfterAFinishedHandOverIsKept)
{
    // Both files were replaced before the crash: the mailbox was whole again,
    // and Zarvell may have added mail to it since. Putting the old copy back
    // would throw that mail away.
    PrepareHandOver();
    // With both files replaced, neither one is the old file the note recorded. That tells the next
    // run that the hand-over had finished and only the note is left to remove.
    ReplaceWithTemp(".qbx");
    ReplaceWithTemp(".qoc");
    {
        // The block closes the mailbox before the run, so that the run finds it free and the added
        // message is in the files.
        CMailbox inbox(m_inst.Base("Inbox"), TestServices());
        ASSERT_GE(inbox.AddMessage("Subject: late\r\n", "arrived after the crash", {}, 0), 0);
    }

    RunAgain(OptionCompact, {"Sent"});

    std::vector<MessageContent> arrExpected = LiveInbox();
    // The header is expected without its "\r\n" because the store trims a header before saving it.
    arrExpected.push_back({"Subject: late", "arrived after the crash", {}});
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), arrExpected);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

TEST_F(RestoreTest, NoteOfAnEarlierVersionIsStillUnderstood)
{
    // Older notes recorded only sizes, and their hand-over removed the old
    // files before copying the rebuilt pair in.
    const std::string strInbox = m_inst.Base("Inbox");
    m_inst.AddMailbox("Temp/Repair_Mailbox", {m_arrInbox[0], m_arrInbox[2], m_arrInbox[3]});
    // This form has the mailbox path on the first line, then one line per file with extension and
    // size, such as ".qbx 30". It carries neither file identities nor the sizes of the temporary
    // pair, so the run has to decide from the old sizes alone.
    m_inst.m_dir.WriteFile("wd/Temp/Repair_Mailbox.restore",
                           strInbox + "\n.qbx " + std::to_string(std::filesystem::file_size(strInbox + ".qbx")) +
                               "\n.qoc " + std::to_string(std::filesystem::file_size(strInbox + ".qoc")) + "\n");
    // Only the index is gone, as if the hand-over had stopped between its two removals. The data
    // file still has its recorded size, yet the mailbox is not whole and must be filled from the
    // temporary pair.
    std::filesystem::remove(strInbox + ".qoc");

    RunAgain(OptionCompact, {"Sent"});

    EXPECT_EQ(ReadMessages(strInbox), LiveInbox());
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

// A way to make a waiting restore impossible, and a part of the text with which the user must be
// told.
struct StuckCase {
    const char* pszName;
    // Runs on a mailbox whose data file is already replaced and whose index is still the old one.
    std::function<void(CInstallation&)> make;
    const char* pszSaid;
};

void PrintTo(const StuckCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class StuckRestoreTest : public RestoreTest, public testing::WithParamInterface<StuckCase> {};

// When a restore cannot be done, the temporary pair may be the only complete copy. The run must
// therefore change neither it nor Inbox, keep the note and say why, and still do the work it was
// asked for.
TEST_P(StuckRestoreTest, IsToldAndKeptWhileTheOtherMailboxesGoOn)
{
    PrepareHandOver();
    ReplaceWithTemp(".qbx");
    GetParam().make(m_inst);
    // Recorded after the case has done its damage, since some cases change these very files; the
    // run itself must add no further change.
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    const auto temp = FileSetBytes(m_inst.TempBase());

    // Inbox is not asked for: whether its half-replaced files could be
    // compacted is no business of the note's.
    RunReport report;
    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionCompact, {"Sent"}, CEnv::Default(), &report);

    ASSERT_EQ(pContext->m_arrBoxes.size(), 1u);
    EXPECT_NE(pContext->m_arrBoxes[0].find(GetParam().pszSaid), std::string::npos) << pContext->m_arrBoxes[0];
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), inbox);
    EXPECT_EQ(FileSetBytes(m_inst.TempBase()), temp);
    EXPECT_TRUE(m_inst.RestoreNoteExists());
    // Sent was compacted through the next free temporary mailbox.
    EXPECT_EQ(pContext->m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_EQ(ReadMessages(m_inst.Base("Sent")).size(), 2u);
    // The first temporary name is still taken by Inbox's copy. Using it again for Sent would
    // destroy that copy, so the number 1 is added to the name.
    EXPECT_TRUE(std::filesystem::exists(m_inst.TempBase() + "1.qbx"));
    // Sent is done, but a restore that stays pending keeps the whole run from counting as
    // complete.
    EXPECT_FALSE(report.IsComplete());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StuckRestoreTest,
    testing::Values(StuckCase{"IncompleteCopy",
                              [](CInstallation& inst) { std::filesystem::resize_file(inst.TempBase() + ".qbx", 40); },
                              "incomplete"},
                    StuckCase{"UnreadableNote",
                              [](CInstallation& inst) {
                                  // The text has no line break at all, so not even the mailbox's
                                  // name can be taken from it.
                                  inst.m_dir.WriteFile("wd/Temp/Repair_Mailbox.restore", "no line end");
                              },
                              "cannot be read"},
                    StuckCase{"NoteNamingAMailboxElsewhere",
                              [](CInstallation& inst) {
                                  // The note is well formed and the file it names exists, so the
                                  // place of the mailbox is the only ground for refusing. A note
                                  // must not lead the run to write outside its own working
                                  // directory.
                                  inst.m_dir.WriteFile("wd/Temp/Repair_Mailbox.restore",
                                                       inst.m_dir.Path("elsewhere/Inbox") + "\n.qbx 10 1:2\n");
                                  inst.m_dir.WriteFile("elsewhere/Inbox.qbx", "not this installation's");
                              },
                              "not a mailbox below"},
                    // Zarvell, started after the crash, added a message to the
                    // half-replaced pair: the copy lacks it.
                    StuckCase{"MailAddedToTheHalfReplacedPair",
                              [](CInstallation& inst) {
                                  // The new message is only in the half-replaced pair. Copying the
                                  // temporary pair over it would finish the hand-over but lose
                                  // that message, so the run has to leave the decision to the
                                  // user.
                                  CMailbox inbox(inst.Base("Inbox"), TestServices());
                                  EXPECT_GE(inbox.AddMessage("Subject: late\r\n", "added meanwhile", {}, 0), 0);
                              },
                              "was written to after its files began to be replaced"}),
    [](const testing::TestParamInfo<StuckCase>& info) { return info.param.pszName; });

TEST_F(RestoreTest, WaitingMailboxHeldByAnotherOpenerIsRestoredOnceFree)
{
    PrepareHandOver();
    ReplaceWithTemp(".qbx");
    {
        // The open handle holds the index, the one file still to be replaced. It must live until
        // the first run is over; the end of the block releases it.
        auto pHeld = CEnv::Default()->OpenFile(m_inst.Base("Inbox.qoc"), FileOpenMode::ReadWriteExisting, nullptr);
        ASSERT_TRUE(pHeld);
        std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionCompact, {"Sent"});
        ASSERT_EQ(pContext->m_arrBoxes.size(), 1u);
        EXPECT_NE(pContext->m_arrBoxes[0].find("sharing violation"), std::string::npos);
        EXPECT_TRUE(m_inst.RestoreNoteExists());
    }
    // The same note is tried again, and no mailbox needs to be checked for that. A restore that
    // failed because a file was in use is only put off.
    RunAgain(OptionRepair, {});
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), LiveInbox());
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

TEST_F(RestoreTest, BackupAndCleanSettleAPendingRestoreFirst)
{
    // These options rewrite Sent by other ways than compaction and repair do, or only copy it, but
    // they must go through the same settling step before they start.
    for (int nOption : {OptionBackup, OptionCleanBackup}) {
        PrepareHandOver();
        ReplaceWithTemp(".qbx");
        RunAgain(nOption, {"Sent"});
        EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), LiveInbox()) << nOption;
        EXPECT_FALSE(m_inst.RestoreNoteExists()) << nOption;
    }
}

TEST_F(RestoreTest, CleanLeavesAMailboxThatStillWaitsAlone)
{
    PrepareHandOver();
    ReplaceWithTemp(".qbx");
    // The cut copy makes the restore impossible, so Inbox is still waiting when the clean run
    // comes to it. Cleaning a half-replaced mailbox could destroy what is left of it, hence the
    // expected failure with unchanged bytes.
    std::filesystem::resize_file(m_inst.TempBase() + ".qbx", 40);
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));

    RunReport report;
    RunAgain(OptionCleanBackup, {"Inbox"}, CEnv::Default(), &report);

    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), inbox);
    EXPECT_TRUE(m_inst.RestoreNoteExists());
    ASSERT_EQ(report.arrMailboxes.size(), 1u);
    EXPECT_EQ(report.arrMailboxes[0].outcome, MailboxOutcome::Failed);
    EXPECT_NE(report.arrMailboxes[0].strReason.find("is waiting to be restored"), std::string::npos)
        << report.arrMailboxes[0].strReason;
}

TEST_F(RestoreTest, AStaleTemporaryPairIsNeverAppendedTo)
{
    // A temporary pair an earlier rewrite left, which this run could not
    // remove (its deletion claimed the file was gone): appending to it would
    // put Sent's messages into Inbox.
    RunAgain(OptionCompact, {"Sent"});
    // Makes sure that the first run really left Sent's 2 live messages in the temporary pair;
    // otherwise the rest of the test would prove nothing.
    ASSERT_EQ(ReadMessages(m_inst.TempBase()).size(), 2u);
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    CFaultInjectionEnv env(CEnv::Default());
    // ENOENT is the answer for a file that is already gone, so a delete can pass it over as
    // success while the pair is still there. The rewrite must therefore look at the temporary
    // mailbox itself and not rely on the deletion's result.
    for (const char* pszExtension : {".qoc", ".qbx"})
        env.AddRule(
            {.strCall = "DeleteFile", .pfnPath = FaultPathIs(m_inst.TempBase() + pszExtension), .nErrno = ENOENT});
    RunReport report;
    RunAgain(OptionCompact, {"Inbox"}, &env, &report);

    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), inbox);
    ASSERT_EQ(report.arrMailboxes.size(), 1u);
    EXPECT_EQ(report.arrMailboxes[0].outcome, MailboxOutcome::Failed);
    EXPECT_NE(report.arrMailboxes[0].strReason.find("could not be emptied"), std::string::npos)
        << report.arrMailboxes[0].strReason;
}

// The companion is removed only when the new pair is in place, so a failure there cannot undo the
// repair. The outcome stays Done, and strReason carries the name of the file that was left.
TEST_F(RestoreTest, CompanionThatCannotBeRemovedIsToldButTheMailboxIsDone)
{
    m_inst.m_dir.WriteFile("wd/Inbox.qdb", "companion");
    CFaultInjectionEnv env(CEnv::Default());
    env.AddRule({.strCall = "DeleteFile", .pfnPath = FaultPathIs(m_inst.Base("Inbox.qdb")), .nErrno = EACCES});
    RunReport report;
    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionRepair, {"Inbox"}, &env, &report);

    EXPECT_EQ(pContext->m_strPrompt, "1 MailBox Repaired successfully");
    // Repair brings the deleted message back, so all 4 are there and not the 3 live ones.
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")).size(), 4u);
    ASSERT_EQ(report.arrMailboxes.size(), 1u);
    EXPECT_EQ(report.arrMailboxes[0].outcome, MailboxOutcome::Done);
    EXPECT_NE(report.arrMailboxes[0].strReason.find("Inbox.qdb"), std::string::npos);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

TEST_F(RestoreTest, NamesAtTheFileSystemsLimitAreHandedOver)
{
    // 251 characters and the 4 of ".qbx" make 255, the longest file name common file systems take.
    // A staged copy named by adding anything to the mailbox's own name could not be created.
    const std::string strName(251, 'n');
    m_inst.AddMailbox(strName, m_arrInbox);
    m_inst.MarkDeleted(strName, 1);
    // The mailbox was added after SetUp, so the item table has to be built again before it can be
    // checked by name.
    m_inst.Discover();
    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionCompact, {strName});

    EXPECT_EQ(pContext->m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_EQ(ReadMessages(m_inst.Base(strName)), LiveInbox());
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

TEST_F(RestoreTest, RewrittenMailboxesKeepTheirPermissionBits)
{
    for (int nOption : {OptionCompact, OptionRepair}) {
        // The two files get different modes on purpose: a rewrite that gave both the same mode, or
        // the default one, would be caught on at least one of them.
        ASSERT_EQ(::chmod(m_inst.Base("Inbox.qbx").c_str(), 0600), 0);
        ASSERT_EQ(::chmod(m_inst.Base("Inbox.qoc").c_str(), 0640), 0);
        RunAgain(nOption, {"Inbox"});
        for (auto [pszFile, nMode] : {std::pair{"Inbox.qbx", 0600u}, std::pair{"Inbox.qoc", 0640u}}) {
            struct stat st {};
            ASSERT_EQ(::stat(m_inst.Base(pszFile).c_str(), &st), 0);
            // The mask drops the file type and keeps the permission bits together with the set-id
            // and sticky bits.
            EXPECT_EQ(st.st_mode & 07777, nMode) << pszFile << " after option " << nOption;
        }
        // The temporary pair stays after the run and holds the same mail, so it must not be open
        // to more users than the mailbox's own data file.
        struct stat temp {};
        ASSERT_EQ(::stat((m_inst.TempBase() + ".qbx").c_str(), &temp), 0);
        EXPECT_EQ(temp.st_mode & 07777, 0600u);
    }
}

TEST_F(RestoreTest, OwnerThatCannotBeKeptLeavesTheMailboxAsItWas)
{
    // Elsewhere the chown below would fail, so the test is skipped and not reported as broken.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a mailbox to another user";
    const std::string strInbox = m_inst.Base("Inbox");
    for (const char* pszExtension : {".qbx", ".qoc"})
        ASSERT_EQ(::chown((strInbox + pszExtension).c_str(), 65534, 65534), 0);
    const auto inbox = FileSetBytes(strInbox);
    for (int nOption : {OptionCompact, OptionRepair}) {
        CFaultInjectionEnv env(CEnv::Default());
        // The rule names no path and no occurrence, so every attempt to set an owner is refused.
        // Files made by this run belong to root; put in place like that, they could shut the
        // mailbox's user out. The run must fail before it replaces anything.
        env.AddRule({.strCall = "SetFileOwner", .nErrno = EPERM});
        RunReport report;
        RunAgain(nOption, {"Inbox"}, &env, &report);

        ASSERT_EQ(report.arrMailboxes.size(), 1u);
        EXPECT_EQ(report.arrMailboxes[0].outcome, MailboxOutcome::Failed) << nOption;
        EXPECT_NE(report.arrMailboxes[0].strReason.find("cannot be given the owner of its old ones (user 65534, group "
                                                        "65534): Access to " +
                                                        strInbox + ".qbx was denied"),
                  std::string::npos)
            << report.arrMailboxes[0].strReason;
        EXPECT_EQ(FileSetBytes(strInbox), inbox) << nOption;
        struct stat st {};
        ASSERT_EQ(::stat((strInbox + ".qbx").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_TRUE(HiddenLeftovers(m_inst.WorkDir()).empty());
        EXPECT_FALSE(m_inst.RestoreNoteExists());
    }
}

TEST_F(RestoreTest, BackupFolderThatIsTheMailboxFolderUnderAnotherNameNeverReplacesIt)
{
    // The chosen folder is a link to the working directory: by its path text
    // it is another folder, by its identity it is the mailbox's own.
    std::filesystem::create_directory_symlink(m_inst.WorkDir(), m_inst.m_dir.Path("backups"));
    // The order of the options matters. Compaction comes first and drops the deleted message, so
    // both rounds expect 3; with repair first, the message would come back and the count would be
    // 4.
    for (int nOption : {OptionCompact, OptionRepair}) {
        auto pContext = std::make_unique<CFakeRunContext>();
        pContext->m_arrChecked = {m_inst.Item("Inbox")};
        pContext->m_bBackupAnswer = true;
        // A backup named "Inbox" in this folder would be the mailbox itself, reached through the
        // link. Comparing path texts would not notice that.
        pContext->m_strFolderChoice = m_inst.m_dir.Path("backups") + "/";
        CFakeView view(*pContext);
        CProcessSteps(*pContext, &view)
            .OnProcess(m_inst.MakeRuns(*pContext)->Core(), m_inst.m_tables.mapItemPath, nOption);
        EXPECT_NE(pContext->m_strPrompt.find("successfully"), std::string::npos) << nOption;
        // Compaction dropped the deleted message for good; repair brings back
        // only what the data file still holds.
        EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")).size(), 3u) << nOption;
        // The copy took a free name beside the mailbox.
        EXPECT_TRUE(std::filesystem::exists(m_inst.Base("Inbox1.qbx"))) << nOption;
    }
}

TEST(RestoreMarkerTest, RecordsTheMailboxItsFilesAndTheTemporaryPair)
{
    CTempDir dir;
    // The four sizes all differ, so a value recorded under the wrong extension or for the wrong
    // pair shows up. The space in the name checks that the path is not split where the file lines
    // are.
    dir.WriteFile("box/In box.qbx", std::string(30, 'd'));
    dir.WriteFile("box/In box.qoc", std::string(80, 'i'));
    dir.WriteFile("Repair_Mailbox.qbx", std::string(25, 'n'));
    dir.WriteFile("Repair_Mailbox.qoc", std::string(77, 'n'));
    CRestoreMarker marker(dir.Path("Repair_Mailbox"), CEnv::Default());

    EXPECT_FALSE(marker.Exists());
    ASSERT_TRUE(marker.Write(dir.Path("box/In box")));
    RestoreNote note;
    ASSERT_TRUE(marker.Read(&note));
    EXPECT_EQ(note.strMailbox, dir.Path("box/In box"));
    EXPECT_TRUE(note.bOldFilesHaveIdentity);
    ASSERT_EQ(note.mapOldFiles.size(), 2u);
    FileStatus data;
    ASSERT_TRUE(CEnv::Default()->GetFileStatus(dir.Path("box/In box.qbx"), &data));
    // Size alone cannot tell an old file from a new one of equal length, so the note must also
    // recognise the file itself.
    EXPECT_TRUE(note.mapOldFiles[".qbx"].IsSameFile(data));
    EXPECT_EQ(note.mapOldFiles[".qbx"].nSize, 30u);
    EXPECT_EQ(note.mapOldFiles[".qoc"].nSize, 80u);
    EXPECT_EQ(note.mapTempSizes, (std::map<std::string, uint64_t>{{".qbx", 25}, {".qoc", 77}}));

    EXPECT_TRUE(marker.Remove());
    EXPECT_FALSE(marker.Exists());
}

// A name may hold any byte but "/" and NUL; a line break in it must not end
// the note's first line.
TEST(RestoreMarkerTest, ANameWithLineBreaksComesBackWhole)
{
    CTempDir dir;
    dir.WriteFile("Repair_Mailbox.qbx", std::string(25, 'n'));
    dir.WriteFile("Repair_Mailbox.qoc", std::string(77, 'n'));
    CRestoreMarker marker(dir.Path("Repair_Mailbox"), CEnv::Default());
    // Each name tries one trap: a bare line break, "\r\n" together with a percent sign, text that
    // already looks like an escape and must not come back decoded, and a percent sign without any
    // line break.
    for (const std::string strName : {"line\nbreak", "cr\r\nlf 100%", "%41\n", "plain 100%"}) {
        // The mailbox has a data file but no index here; Write must accept that and record what
        // there is.
        dir.WriteFile(strName + ".qbx", std::string(30, 'd'));
        ASSERT_TRUE(marker.Write(dir.Path(strName))) << strName;
        RestoreNote note;
        ASSERT_TRUE(marker.Read(&note)) << strName;
        EXPECT_EQ(note.strMailbox, dir.Path(strName));
        EXPECT_EQ(note.mapOldFiles[".qbx"].nSize, 30u);
    }
}

TEST(RestoreMarkerTest, RejectsNotesItCannotTrust)
{
    CTempDir dir;
    CRestoreMarker marker(dir.Path("Repair_Mailbox"), CEnv::Default());
    RestoreNote note;
    // In order: an empty note, a first line without an end, a missing size, a size with a letter,
    // an unknown extension, an empty mailbox name, a bad third field, an unknown temporary file,
    // and two names whose percent escapes are cut short or not hexadecimal.
    for (const std::string strText :
         {"", "/box/Inbox", "/box/Inbox\n.qbx\n", "/box/Inbox\n.qbx 12x\n", "/box/Inbox\n.txt 12\n", "\n.qbx 1\n",
          "/box/Inbox\n.qbx 12 3\n", "/box/Inbox\ntemp.txt 4\n", "%/box/In%0\n.qbx 1\n", "%/box/In%zzbox\n.qbx 1\n"}) {
        dir.WriteFile("Repair_Mailbox.restore", strText);
        EXPECT_FALSE(marker.Read(&note)) << testing::PrintToString(strText);
    }
}

TEST(RestoreMarkerTest, NoteThatCannotBeWrittenWholeIsNotLeftBehind)
{
    CTempDir dir;
    dir.WriteFile("Inbox.qbx", "data");
    dir.WriteFile("Repair_Mailbox.qbx", "pair");
    dir.WriteFile("Repair_Mailbox.qoc", "pair");
    // The note is written under a hidden name and renamed when whole: a
    // failed write or rename leaves neither a note nor its draft.
    CFaultInjectionEnv env(CEnv::Default());
    // The draft fills up after 5 bytes, in the middle of the path. Left under the note's real
    // name, it would look to the next run like a hand-over that had begun.
    env.AddRule({.strCall = "OpenFile",
                 .pfnPath = FaultPathIs(dir.Path(std::string(HiddenCopyPrefix) + "note")),
                 .action = FaultAction::FillUp,
                 .nErrno = ENOSPC,
                 .nBytes = 5});
    CRestoreMarker marker(dir.Path("Repair_Mailbox"), &env);
    EXPECT_FALSE(marker.Write(dir.Path("Inbox")));
    EXPECT_FALSE(marker.Exists());

    // The second half uses an environment of its own, so that the draft is written whole and only
    // the last step, giving it the note's name, fails.
    CFaultInjectionEnv failRename(CEnv::Default());
    failRename.AddRule(
        {.strCall = "RenameFile", .pfnPath = FaultPathIs(dir.Path("Repair_Mailbox.restore")), .nErrno = ENOSPC});
    CRestoreMarker renamed(dir.Path("Repair_Mailbox"), &failRename);
    EXPECT_FALSE(renamed.Write(dir.Path("Inbox")));
    EXPECT_FALSE(renamed.Exists());

    // Both failed attempts are over by now, so one look at the folder covers the drafts of both.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
        EXPECT_NE(entry.path().filename().string().rfind(std::string(HiddenCopyPrefix), 0), 0u) << entry.path();
}

} // namespace

// A restore hands its copy over as a compaction does: interrupted before the
// index is replaced, the mailbox waits, with its present files saved first,
// and the next run puts the copy in place.
TEST_F(RestoreTest, ARestoreInterruptedAtTheIndexIsFinishedByTheNextRun)
{
    // The copy to restore is made from Sent, so its messages differ from Inbox's, and the final
    // comparison shows which of the two ended up in the mailbox.
    const std::string strCopy = m_inst.WorkDir() + "Saved/Inbox";
    std::filesystem::create_directories(m_inst.WorkDir() + "Saved");
    for (const char* pszExtension : {".qbx", ".qoc"})
        std::filesystem::copy_file(m_inst.Base("Sent") + pszExtension, strCopy + pszExtension);
    const std::vector<MessageContent> arrCopy = ReadMessages(strCopy);
    const std::vector<MessageContent> arrInbox = ReadMessages(m_inst.Base("Inbox"));
    CFaultInjectionEnv env(CEnv::Default());
    // The rule fits only the rename onto Inbox's index. The data file has been replaced by then,
    // which is the state that cannot be left without a note.
    env.AddRule({.strCall = "RenameFile",
                 .pfnPath = FaultPathIs(m_inst.Base("Inbox") + ".qoc"),
                 .nOccurrence = 1,
                 .nErrno = ENOSPC});
    CFakeRunContext context;
    RunReport report;
    {
        // The block ends the run scope before RunAgain starts a run of its own on the same working
        // directory.
        const Services services = m_inst.RunServices(&env);
        CRunScope scope(m_inst.WorkDir(), services);
        report = CMailboxRestore(scope, m_inst.WorkDir() + "UserFolders/", services)
                     .Run(m_inst.Base("Inbox"), strCopy, nullptr, context);
    }

    ASSERT_EQ(report.arrMailboxes.size(), 1u);
    EXPECT_EQ(report.arrMailboxes[0].outcome, MailboxOutcome::Failed);
    EXPECT_NE(report.arrMailboxes[0].strReason.find("by hand"), std::string::npos) << report.arrMailboxes[0].strReason;
    EXPECT_TRUE(m_inst.RestoreNoteExists());
    // An ASSERT, because the next line reads the mailbox at this base. The saved files must show
    // Inbox as it was before the restore, so they have to be written before the first replacement.
    ASSERT_FALSE(report.arrMailboxes[0].strBackupBase.empty());
    EXPECT_EQ(ReadMessages(report.arrMailboxes[0].strBackupBase), arrInbox);

    // Neither the copy's path nor Inbox is given again: the note and the temporary pair are enough
    // to finish the restore.
    RunAgain(OptionRepair, {});
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), arrCopy);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
    EXPECT_TRUE(HiddenLeftovers(m_inst.WorkDir()).empty());
}
