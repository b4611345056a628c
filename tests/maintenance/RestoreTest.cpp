// The mailbox between its old files and its rebuilt ones: files that cannot
// be deleted or copied, crashes at each step of the hand-over, and the next
// run putting the mailbox back before anything else.
#include "RunsTestSupport.h"

#include "maintenance/AppContext.h"
#include "maintenance/RestoreMarker.h"
#include "platform/FileException.h"

#include <filesystem>

using namespace RunsTest;

namespace {

class RestoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_arrInbox = MakeMessages(4, "inbox");
        m_inst.AddMailbox("Inbox", m_arrInbox);
        m_inst.MarkDeleted("Inbox", 1);
        m_inst.AddMailbox("Sent", MakeMessages(3, "sent"));
        m_inst.MarkDeleted("Sent", 0);
        m_inst.Discover();
    }

    std::vector<MessageContent> LiveInbox() const { return Contents({m_arrInbox[0], m_arrInbox[2], m_arrInbox[3]}); }
    bool TempPairExists() const
    {
        return std::filesystem::exists(m_inst.TempBase() + ".qbx") &&
               std::filesystem::exists(m_inst.TempBase() + ".qoc");
    }

    // A run of the page's button with a fresh context, as the user's next try.
    std::unique_ptr<CFakeRunContext> RunAgain(int nOption, const std::set<std::string>& setChecked,
                                              CEnv* pEnv = CEnv::Default())
    {
        auto pContext = std::make_unique<CFakeRunContext>();
        for (const std::string& strName : setChecked)
            pContext->m_setChecked.insert(m_inst.Item(strName));
        CFakeView view(*pContext);
        m_inst.MakeRuns(*pContext, pEnv)->OnProcess(view, nOption);
        return pContext;
    }

    CInstallation m_inst;
    CRecordingReporter m_reporter;
    std::vector<TestMessage> m_arrInbox;
};

TEST_F(RestoreTest, FirstFileThatCannotBeDeletedEndsTheRunWithTheMailboxWhole)
{
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    const auto sent = FileSetBytes(m_inst.Base("Sent"));
    CFaultEnv env;
    env.m_mapDeleteFailures[m_inst.Base("Inbox.qbx")] = FileErrorCause::AccessDenied;
    CFakeRunContext context;
    context.m_setChecked = {m_inst.Item("Inbox"), m_inst.Item("Sent")};
    CFakeView view(context);

    auto pRuns = m_inst.MakeRuns(context, &env);
    pRuns->OnProcess(view, OptionCompact);

    EXPECT_EQ(context.m_arrBoxes, std::vector<std::string>{"Access to " + m_inst.Base("Inbox.qbx") + " was denied."});
    EXPECT_EQ(context.m_strPrompt, "Select Mailboxes to Compact");
    EXPECT_EQ(view.m_arrEvents, (std::vector<std::string>{"disable", "lock", "unlock", "enable"}));
    EXPECT_TRUE(pRuns->GetLastOutcome().m_bEndedByError);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    // The error ends the run: a mailbox after Inbox is not processed.
    if (m_inst.Item("Inbox") < m_inst.Item("Sent"))
        EXPECT_EQ(FileSetBytes(m_inst.Base("Sent")), sent);
    else
        EXPECT_EQ(ReadMessages(m_inst.Base("Sent")).size(), 2u);
    // Nothing went, so nothing is waiting to be put back.
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

TEST_F(RestoreTest, FileThatCannotBeDeletedAfterOthersWentIsRestoredByTheNextRun)
{
    CFaultEnv env;
    env.m_mapDeleteFailures[m_inst.Base("Inbox.qoc")] = FileErrorCause::AccessDenied;
    std::unique_ptr<CFakeRunContext> pFirst = RunAgain(OptionCompact, {"Inbox"}, &env);

    ASSERT_EQ(pFirst->m_arrBoxes.size(), 1u);
    EXPECT_EQ(pFirst->m_arrBoxes[0], "Access to " + m_inst.Base("Inbox.qoc") + " was denied.");
    // The prompt line says where the mailbox's messages are meanwhile.
    EXPECT_NE(pFirst->m_strPrompt.find(m_inst.Base("Inbox")), std::string::npos);
    EXPECT_NE(pFirst->m_strPrompt.find(m_inst.TempBase() + ".qbx"), std::string::npos);
    EXPECT_TRUE(m_inst.RestoreNoteExists());
    EXPECT_EQ(ReadMessages(m_inst.TempBase()), LiveInbox());

    // The next run, whatever it was asked to do, first puts Inbox back.
    std::unique_ptr<CFakeRunContext> pSecond = RunAgain(OptionRepair, {});
    EXPECT_EQ(pSecond->m_arrBoxes, std::vector<std::string>{"Please select a Mailbox "});
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), LiveInbox());
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

TEST_F(RestoreTest, TemporaryFileThatCannotBeDeletedEndsTheRunBeforeAnyMailboxIsTouched)
{
    RunAgain(OptionCompact, {"Sent"});
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    CFaultEnv env;
    env.m_mapDeleteFailures[m_inst.TempBase() + ".qoc"] = FileErrorCause::AccessDenied;

    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionCompact, {"Inbox"}, &env);

    EXPECT_EQ(pContext->m_arrBoxes,
              std::vector<std::string>{"Access to " + m_inst.TempBase() + ".qoc was denied."});
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), inbox);
}

TEST_F(RestoreTest, CopyIntoPlaceThatFailsKeepsTheOnlyCopyAndNamesIt)
{
    CFaultEnv env;
    env.m_mapCopyFailures[m_inst.Base("Inbox.qoc")] = FileErrorCause::DiskFull;
    const auto sent = FileSetBytes(m_inst.Base("Sent"));
    CFakeRunContext context;
    context.m_setChecked = {m_inst.Item("Inbox")};
    CFakeView view(context);

    auto pRuns = m_inst.MakeRuns(context, &env);
    pRuns->OnProcess(view, OptionCompact);

    const std::string strText = "MailBox " + m_inst.Base("Inbox") +
                                " could not be put back in place. Its complete copy is kept in " +
                                m_inst.TempBase() + ".qbx and " + m_inst.TempBase() +
                                ".qoc; the next Compact or Repair restores it first.";
    EXPECT_EQ(context.m_arrBoxes, std::vector<std::string>{strText});
    EXPECT_EQ(context.m_strPrompt, strText);
    EXPECT_TRUE(pRuns->GetLastOutcome().m_bEndedByError);
    EXPECT_EQ(pRuns->GetLastOutcome().m_nDone, 0);
    EXPECT_EQ(view.m_arrEvents.back(), "enable");
    EXPECT_EQ(ReadMessages(m_inst.TempBase()), LiveInbox());
    EXPECT_TRUE(m_inst.RestoreNoteExists());

    // A restore whose copy fails again keeps both, with the same words, and
    // ends the run before Sent could reuse the temporary pair.
    std::unique_ptr<CFakeRunContext> pAgain = RunAgain(OptionCompact, {"Sent"}, &env);
    EXPECT_EQ(pAgain->m_arrBoxes, std::vector<std::string>{strText});
    EXPECT_TRUE(m_inst.RestoreNoteExists());
    EXPECT_EQ(FileSetBytes(m_inst.Base("Sent")), sent);

    std::unique_ptr<CFakeRunContext> pFixed = RunAgain(OptionCompact, {"Sent"});
    EXPECT_EQ(pFixed->m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")), LiveInbox());
    EXPECT_EQ(ReadMessages(m_inst.Base("Sent")).size(), 2u);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

// Where a crash may leave the hand-over: the note is written, then the old
// files go one by one, then the rebuilt pair is copied in.
enum class CrashPoint { BeforeRemoval, DuringRemoval, AfterRemoval, DuringCopy, AfterCopy };

struct CrashCase {
    const char* pszName;
    CrashPoint point;
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class CrashRecoveryTest : public RestoreTest, public testing::WithParamInterface<CrashCase> {};

TEST_P(CrashRecoveryTest, NextRunFinishesTheHandOverFirst)
{
    const std::string strInbox = m_inst.Base("Inbox");
    const std::string strTemp = m_inst.TempBase();
    const auto original = FileSetBytes(strInbox);
    m_inst.AddMailbox("Temp/Repair_Mailbox", {m_arrInbox[0], m_arrInbox[2], m_arrInbox[3]});
    ASSERT_TRUE(CRestoreMarker(strTemp).Write(strInbox));

    const CrashPoint point = GetParam().point;
    if (point != CrashPoint::BeforeRemoval)
        std::filesystem::remove(strInbox + ".qbx");
    if (point >= CrashPoint::AfterRemoval)
        std::filesystem::remove(strInbox + ".qoc");
    if (point == CrashPoint::DuringCopy)
        WriteWholeFile(strInbox + ".qbx", ReadWholeFile(strTemp + ".qbx").substr(0, 100));
    if (point == CrashPoint::AfterCopy) {
        std::filesystem::copy_file(strTemp + ".qbx", strInbox + ".qbx");
        std::filesystem::copy_file(strTemp + ".qoc", strInbox + ".qoc");
    }

    // Sent needs the temporary mailbox too: Inbox must be back before it is reused.
    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionCompact, {"Sent"});

    EXPECT_EQ(pContext->m_strPrompt, "1 MailBox Compacted successfully");
    EXPECT_TRUE(pContext->m_arrBoxes.empty());
    if (point == CrashPoint::BeforeRemoval)
        EXPECT_EQ(FileSetBytes(strInbox), original);
    else
        EXPECT_EQ(ReadMessages(strInbox), LiveInbox());
    EXPECT_EQ(ReadMessages(m_inst.Base("Sent")).size(), 2u);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

INSTANTIATE_TEST_SUITE_P(Points, CrashRecoveryTest,
                         testing::Values(CrashCase{"BeforeRemoval", CrashPoint::BeforeRemoval},
                                         CrashCase{"DuringRemoval", CrashPoint::DuringRemoval},
                                         CrashCase{"AfterRemoval", CrashPoint::AfterRemoval},
                                         CrashCase{"DuringCopy", CrashPoint::DuringCopy},
                                         CrashCase{"AfterCopy", CrashPoint::AfterCopy}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return info.param.pszName; });

TEST_F(RestoreTest, NoteWhoseCopyIsIncompleteStopsEveryRunAndIsKept)
{
    const std::string strInbox = m_inst.Base("Inbox");
    ASSERT_TRUE(CRestoreMarker(m_inst.TempBase()).Write(strInbox));
    std::filesystem::remove(strInbox + ".qbx");
    const auto inbox = FileSetBytes(strInbox);
    const auto sent = FileSetBytes(m_inst.Base("Sent"));

    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionRepair, {"Sent"});

    ASSERT_EQ(pContext->m_arrBoxes.size(), 1u);
    EXPECT_NE(pContext->m_arrBoxes[0].find("incomplete"), std::string::npos);
    EXPECT_NE(pContext->m_arrBoxes[0].find(m_inst.RestoreNotePath()), std::string::npos);
    EXPECT_EQ(pContext->m_strPrompt, pContext->m_arrBoxes[0]);
    EXPECT_EQ(FileSetBytes(strInbox), inbox);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Sent")), sent);
    EXPECT_TRUE(m_inst.RestoreNoteExists());
}

TEST_F(RestoreTest, UnreadableNoteStopsTheRunWithoutTouchingAnything)
{
    m_inst.m_dir.WriteFile("wd/Temp/Repair_Mailbox.restore", "no line end");
    const auto sent = FileSetBytes(m_inst.Base("Sent"));

    std::unique_ptr<CFakeRunContext> pContext = RunAgain(OptionCompact, {"Sent"});

    ASSERT_EQ(pContext->m_arrBoxes.size(), 1u);
    EXPECT_NE(pContext->m_arrBoxes[0].find("cannot be read"), std::string::npos);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Sent")), sent);
    EXPECT_TRUE(m_inst.RestoreNoteExists());
}

TEST_F(RestoreTest, BackupAndCleanLeaveAPendingRestoreAlone)
{
    const std::string strInbox = m_inst.Base("Inbox");
    m_inst.AddMailbox("Temp/Repair_Mailbox", {m_arrInbox[0]});
    ASSERT_TRUE(CRestoreMarker(m_inst.TempBase()).Write(strInbox));
    std::filesystem::remove(strInbox + ".qbx");

    RunAgain(OptionCleanBackup, {"Sent"});

    EXPECT_TRUE(m_inst.RestoreNoteExists());
    EXPECT_TRUE(TempPairExists());
}

TEST(RestoreMarkerTest, RecordsTheMailboxAndTheSizesOfItsFiles)
{
    CTempDir dir;
    dir.WriteFile("box/In box.qbx", std::string(30, 'd'));
    dir.WriteFile("box/In box.qoc", std::string(80, 'i'));
    dir.WriteFile("box/In box.qob", "");
    CRestoreMarker marker(dir.Path("Repair_Mailbox"));

    EXPECT_FALSE(marker.Exists());
    ASSERT_TRUE(marker.Write(dir.Path("box/In box")));
    EXPECT_EQ(dir.ReadFile("Repair_Mailbox.restore"),
              dir.Path("box/In box") + "\n.qbx 30\n.qob 0\n.qoc 80\n");

    std::string strTarget;
    std::map<std::string, uint64_t> mapSizes;
    ASSERT_TRUE(marker.Read(&strTarget, &mapSizes));
    EXPECT_EQ(strTarget, dir.Path("box/In box"));
    EXPECT_EQ(mapSizes, (std::map<std::string, uint64_t>{{".qbx", 30}, {".qob", 0}, {".qoc", 80}}));
    EXPECT_TRUE(marker.TargetIsWhole(strTarget, mapSizes));

    dir.WriteFile("box/In box.qbx", std::string(31, 'd'));
    EXPECT_FALSE(marker.TargetIsWhole(strTarget, mapSizes));
    std::filesystem::remove(dir.Path("box/In box.qob"));
    dir.WriteFile("box/In box.qbx", std::string(30, 'd'));
    EXPECT_FALSE(marker.TargetIsWhole(strTarget, mapSizes));

    EXPECT_TRUE(marker.Remove());
    EXPECT_FALSE(marker.Exists());
}

TEST(RestoreMarkerTest, RejectsNotesItCannotTrust)
{
    CTempDir dir;
    CRestoreMarker marker(dir.Path("Repair_Mailbox"));
    std::string strTarget;
    std::map<std::string, uint64_t> mapSizes;
    for (const std::string strText : {"", "/box/Inbox", "/box/Inbox\n.qbx\n", "/box/Inbox\n.qbx 12x\n",
                                      "/box/Inbox\n.txt 12\n", "\n.qbx 1\n"}) {
        dir.WriteFile("Repair_Mailbox.restore", strText);
        EXPECT_FALSE(marker.Read(&strTarget, &mapSizes)) << testing::PrintToString(strText);
    }
}

TEST(RestoreMarkerTest, NoteThatCannotBeWrittenWholeIsNotLeftBehind)
{
    CTempDir dir;
    dir.WriteFile("Inbox.qbx", "data");
    CFaultEnv env;
    env.m_mapWriteLimits[dir.Path("Repair_Mailbox.restore")] = 5;
    CRestoreMarker marker(dir.Path("Repair_Mailbox"), &env);

    EXPECT_FALSE(marker.Write(dir.Path("Inbox")));
    EXPECT_FALSE(marker.Exists());
    EXPECT_FALSE(marker.Write("line\nbreak"));
    EXPECT_FALSE(marker.Exists());
}

} // namespace
