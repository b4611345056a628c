/*
 * Tests the repair run, which rebuilds a mailbox's .qbx data file and .qoc index from the data
 * file alone. A typical test builds mailboxes in its own installation, calls Discover once they
 * exist, checks some of them, runs RepairMailboxes and compares prompts, report and files with
 * what it recorded beforehand. Faults come in through a CFaultInjectionEnv handed to MakeRuns,
 * aborts through the pump count in the shared m_context. The last tests leave the run out and hand
 * single pieces of a data file straight to CMailboxRewriter.
 */
#include "FaultInjectionEnv.h"
#include "RunsTestSupport.h"

#include "TestServices.h"
#include "maintenance/ProcessSteps.h"

#include "store/MailboxFiles.h"

#include "maintenance/FileSetRoutines.h"

#include <filesystem>

using namespace RunsTest;

namespace {

using MailboxFiles::Block;

// The base fixture brings the installation m_inst, the context m_context and Check. googletest
// builds a new fixture for each test, so no mailbox, prompt or checked item carries over from one
// test to the next.
class RepairRunTest : public CRunTest {
protected:
    // A mailbox written byte by byte: the signature, then the given data; the
    // index holds its header only.
    void WriteRawMailbox(const std::string& strRelative, const std::string& strData)
    {
        // Because the index lists no message, whatever a test reads back after the repair must
        // have come from strData.
        m_inst.m_dir.WriteFile("wd/" + strRelative + ".qbx", std::string(MailboxFormat::Signature) + strData);
        m_inst.m_dir.WriteFile("wd/" + strRelative + ".qoc", MailboxFiles::IndexHeader());
    }

    // Repair puts a whole old block into the new message's header text, so headers no longer equal
    // the ones a test started with. Bodies still do, which makes them the part to compare, in
    // mailbox order.
    std::vector<std::string> Bodies(const std::string& strRelative)
    {
        std::vector<std::string> arrBodies;
        for (const MessageContent& content : ReadMessages(m_inst.Base(strRelative)))
            arrBodies.push_back(content.strBody);
        return arrBodies;
    }
};

// Three mailboxes in three states: Inbox with a deleted message, Sent with an index cut down to
// its bare header, Drafts not checked. The first two must come back with 3 and 2 messages whatever
// their old index said, and the third must keep its bytes.
TEST_F(RepairRunTest, RebuildsFromTheDataFileAloneWithDeletedMessagesBack)
{
    const std::vector<TestMessage> arrInbox = MakeMessages(3, "inbox");
    const std::vector<TestMessage> arrSent = MakeMessages(2, "sent");
    m_inst.AddMailbox("Inbox", arrInbox);
    m_inst.MarkDeleted("Inbox", 1);
    m_inst.AddMailbox("Sent", arrSent);
    // An index that lost its records.
    std::filesystem::resize_file(m_inst.Base("Sent.qoc"), MailboxFormat::IndexHeader::Size);
    m_inst.AddMailbox("Drafts", MakeMessages(1, "drafts"));
    const auto drafts = FileSetBytes(m_inst.Base("Drafts"));
    m_inst.m_dir.WriteFile("wd/Inbox.qdb", "companion");
    m_inst.Discover(OptionRepair);
    Check("Inbox");
    Check("Sent");

    auto pRuns = m_inst.MakeRuns(m_context);
    pRuns->RepairMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "2 MailBoxes Repaired successfully");
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Done), 2);
    EXPECT_EQ(Bodies("Inbox"),
              (std::vector<std::string>{arrInbox[0].strBody, arrInbox[1].strBody, arrInbox[2].strBody}));
    EXPECT_EQ(Bodies("Sent"), (std::vector<std::string>{arrSent[0].strBody, arrSent[1].strBody}));
    // Each rebuilt header holds the whole old block, its header section included.
    CMailbox inbox(m_inst.Base("Inbox"), TestServices(), MailboxAccess::Inspect);
    ASSERT_EQ(inbox.GetMessageCount(), 3);
    for (int n = 0; n < 3; ++n) {
        // Finding the opening tag together with the old header text shows that the old tag itself
        // now lies inside the new header.
        EXPECT_NE(inbox.GetHeader(n).find("<qv-header>" + WithoutIdentifierLines(arrInbox[n].strHeader)),
                  std::string::npos);
        uint32_t dwState = 0;
        inbox.GetInfo(n, InfoState, &dwState);
        EXPECT_EQ(dwState, RepairedMessageState);
    }
    EXPECT_FALSE(std::filesystem::exists(m_inst.Base("Inbox.qdb")));
    EXPECT_EQ(FileSetBytes(m_inst.Base("Drafts")), drafts);
    EXPECT_FALSE(m_inst.RestoreNoteExists());

    // Progress counts every entry of the table, checked or not.
    EXPECT_EQ(m_context.m_arrBar, (std::vector<std::string>{"0/3", "1/3", "2/3", "3/3"}));
}

// The byte sets are recorded before the run. The copies in the backup folder must equal them and
// not the rebuilt files, so the backup has to be taken before a mailbox is rewritten.
TEST_F(RepairRunTest, BacksUpEveryCheckedMailboxWhenAsked)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "inbox"));
    m_inst.AddMailbox("Sent", MakeMessages(2, "sent"));
    m_inst.m_dir.MakeDir("backups");
    const auto inbox = FileSetBytes(m_inst.Base("Inbox"));
    const auto sent = FileSetBytes(m_inst.Base("Sent"));
    m_inst.Discover(OptionRepair);
    Check("Inbox");
    Check("Sent");
    m_context.m_bBackupAnswer = true;
    m_context.m_strFolderChoice = m_inst.m_dir.Path("backups/");

    m_inst.MakeRuns(m_context)->RepairMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "2 MailBoxes Repaired successfully");
    EXPECT_EQ(FileSetBytes(m_inst.m_dir.Path("backups/Inbox")), inbox);
    EXPECT_EQ(FileSetBytes(m_inst.m_dir.Path("backups/Sent")), sent);
}

class RepairChunkBoundaryTest : public RepairRunTest, public testing::WithParamInterface<size_t> {};

// The second block's marker starts at the given offset of the data file;
// reads are RepairChunkSize bytes, so it may be cut by the first boundary.
TEST_P(RepairChunkBoundaryTest, MarkerCutByAChunkBoundaryStillSeparatesTwoMessages)
{
    const size_t nMarkerAt = GetParam();
    const std::string strHeader1 = "Subject: first";
    // Body 1 is filler that pushes the second marker to the wanted offset: the signature, block
    // 1's fixed part and header, body 1 and the two bytes of "\r\n" must add up to nMarkerAt. The
    // subtraction is unsigned, so an offset smaller than the fixed parts would wrap around.
    const size_t nBlockFixed = MailboxFormat::BlockFixedSize + strHeader1.size();
    // Signature, then block 1 up to the "\r\n" that begins block 2.
    const size_t nBody1 = nMarkerAt - MailboxFormat::SignatureSize - nBlockFixed - 2;
    const std::string strBody1(nBody1, 'a');
    const std::string strBody2 = "second body";
    WriteRawMailbox("Inbox", Block(strHeader1, strBody1) + Block("Subject: second", strBody2));
    // Checks the arithmetic above before relying on it. The search begins at byte 30 to get past
    // block 1's own marker, which stands near the start of the file.
    ASSERT_EQ(m_inst.m_dir.ReadFile("wd/Inbox.qbx").find(MailboxFormat::RecordMarker, 30), nMarkerAt);
    m_inst.Discover(OptionRepair);
    Check("Inbox");

    m_inst.MakeRuns(m_context)->RepairMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Repaired successfully");
    EXPECT_EQ(Bodies("Inbox"), (std::vector<std::string>{strBody1, strBody2}));
}

// The offsets place the marker before, across and behind a boundary. At RepairChunkSize - 4, four
// of its bytes end the first chunk and the rest open the second; at RepairChunkSize it begins the
// second chunk whole; at 2 * RepairChunkSize - 3 the second boundary cuts it after three bytes.
INSTANTIATE_TEST_SUITE_P(Offsets, RepairChunkBoundaryTest,
                         testing::Values(RepairChunkSize - 9, RepairChunkSize - 8, RepairChunkSize - 7,
                                         RepairChunkSize - 4, RepairChunkSize - 1, RepairChunkSize, RepairChunkSize + 1,
                                         2 * RepairChunkSize - 3));

// A data file of zero bytes lacks even the signature, yet it counts as repaired. The result is a
// bare signature and a plain index header, with nothing taken over from the IndexHeader(2) written
// here.
TEST_F(RepairRunTest, EmptyDataFileGivesAnEmptyMailboxAndCounts)
{
    m_inst.m_dir.WriteFile("wd/Inbox.qbx", "");
    m_inst.m_dir.WriteFile("wd/Inbox.qoc", MailboxFiles::IndexHeader(2));
    m_inst.Discover(OptionRepair);
    Check("Inbox");

    m_inst.MakeRuns(m_context)->RepairMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Repaired successfully");
    EXPECT_EQ(m_inst.m_dir.ReadFile("wd/Inbox.qbx"), MailboxFormat::Signature);
    EXPECT_EQ(m_inst.m_dir.ReadFile("wd/Inbox.qoc"), MailboxFiles::IndexHeader());
}

TEST_F(RepairRunTest, EveryByteOfAPieceIsKeptNulBytesIncluded)
{
    // The explicit lengths matter: built from the literal alone, the string would end at its first
    // NUL. Here 6 + 1 + 5 gives the 12 bytes.
    const std::string strBody("before\0after", 12);
    const std::string strBlock = Block("Subject: nul", strBody, "", {std::string("\0\xB1", 2)});
    WriteRawMailbox("Inbox", strBlock);
    m_inst.Discover(OptionRepair);
    Check("Inbox");

    m_inst.MakeRuns(m_context)->RepairMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Repaired successfully");
    // The piece is the block behind its "\r\n", marker and "\r\n" (the
    // store trims a header before it stamps it).
    const std::string strPiece = strBlock.substr(2 + MailboxFormat::MarkerSize + 2);
    EXPECT_NE(m_inst.m_dir.ReadFile("wd/Inbox.qbx").find(strPiece), std::string::npos);
    EXPECT_EQ(ReadMessages(m_inst.Base("Inbox")).size(), 1u);
}

class RepairAbortTest : public RepairRunTest, public testing::WithParamInterface<int> {};

// One mailbox of three chunks: pump 1 is its turn, pumps 2-4 its chunks.
TEST_P(RepairAbortTest, AbortBetweenChunksLeavesTheMailboxAsItWas)
{
    std::string strData;
    for (int i = 0; i < 3; ++i)
        strData += Block("Subject: big " + std::to_string(i), std::string(9000, static_cast<char>('a' + i)));
    WriteRawMailbox("Inbox", strData);
    // These two bounds pin the file to exactly three chunks, which the pump numbers depend on. If
    // RepairChunkSize changes, they fail first and show that the body size of 9000 needs
    // adjusting.
    ASSERT_GT(strData.size(), 2 * RepairChunkSize);
    ASSERT_LT(strData.size(), 3 * RepairChunkSize - MailboxFormat::SignatureSize);
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover(OptionRepair);
    Check("Inbox");
    m_context.m_nAbortAtPump = GetParam();

    m_inst.MakeRuns(m_context)->RepairMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "Repair Operation Aborted");
    // The pump count must stop at the abort point: after the user aborts, the run may not pump
    // again.
    EXPECT_EQ(m_context.m_nPumps, GetParam());
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

// Pump 4 is left out because an abort during the last chunk is noticed only at the next mailbox's
// turn; the test below covers that case.
INSTANTIATE_TEST_SUITE_P(Points, RepairAbortTest, testing::Values(1, 2, 3));

// By the time the abort is noticed the first mailbox has been read to its end, so it is finished
// and put in place. Only the second one must keep its old bytes.
TEST_F(RepairRunTest, AbortDuringTheLastChunkIsSeenAtTheNextMailbox)
{
    WriteRawMailbox("One", Block("Subject: one", std::string(12000, 'o')));
    WriteRawMailbox("Two", Block("Subject: two", "two"));
    m_inst.Discover(OptionRepair);
    Check("One");
    Check("Two");
    // The run takes mailboxes in item order, and which name gets the lower item is not fixed here,
    // so the test works out the order instead of assuming it.
    const bool bOneFirst = m_inst.Item("One") < m_inst.Item("Two");
    const std::string strFirst = bOneFirst ? "One" : "Two";
    const std::string strSecond = bOneFirst ? "Two" : "One";
    const auto second = FileSetBytes(m_inst.Base(strSecond));
    // The first mailbox's last chunk is read during its last pump.
    m_context.m_nAbortAtPump = bOneFirst ? 3 : 2;

    m_inst.MakeRuns(m_context)->RepairMailboxes();

    EXPECT_EQ(m_context.m_strPrompt, "Repair Operation Aborted");
    EXPECT_EQ(ReadMessages(m_inst.Base(strFirst)).size(), 1u);
    EXPECT_EQ(FileSetBytes(m_inst.Base(strSecond)), second);
}

// Three different obstacles, one per mailbox: Held is open elsewhere, NoData has lost its data
// file, and opening Hidden/Box's files is refused. None of them may stop the run before it has
// repaired Fine.
TEST_F(RepairRunTest, MailboxesThatCannotBeRebuiltKeepTheirFiles)
{
    m_inst.AddMailbox("Held", MakeMessages(2, "held"));
    m_inst.AddMailbox("NoData", MakeMessages(2, "nodata"));
    std::filesystem::remove(m_inst.Base("NoData.qbx"));
    m_inst.AddMailbox("Hidden/Box", MakeMessages(2, "hidden"));
    m_inst.AddMailbox("Fine", MakeMessages(2, "fine"));
    const auto held = FileSetBytes(m_inst.Base("Held"));
    const auto noData = FileSetBytes(m_inst.Base("NoData"));
    const auto hidden = FileSetBytes(m_inst.Base("Hidden/Box"));
    const auto fine = FileSetBytes(m_inst.Base("Fine"));
    m_inst.Discover(OptionRepair);
    for (const char* pszName : {"Held", "NoData", "Hidden/Box", "Fine"})
        Check(pszName);
    CFaultInjectionEnv env(CEnv::Default());
    for (const char* pszFile : {"Hidden/Box.qbx", "Hidden/Box.qoc"})
        env.AddRule({.strCall = "OpenFile", .pfnPath = FaultPathIs(m_inst.Base(pszFile)), .nErrno = EACCES});

    auto pRuns = m_inst.MakeRuns(m_context, &env);
    {
        // The holder must stay open for the whole run, since it is what makes Held fail. The block
        // then closes it before the files are compared.
        CMailbox holder(m_inst.Base("Held"), TestServices());
        ASSERT_TRUE(holder.IsOpen());
        pRuns->RepairMailboxes();
    }

    EXPECT_EQ(m_context.m_strPrompt, "1 MailBox Repaired successfully");
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 3);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Held")), held);
    EXPECT_EQ(FileSetBytes(m_inst.Base("NoData")), noData);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Hidden/Box")), hidden);
    EXPECT_EQ(ReadMessages(m_inst.Base("Fine")).size(), 2u);
    // Fine's bytes must differ from before, which shows that it was really rewritten and not
    // merely left readable.
    EXPECT_NE(fine, FileSetBytes(m_inst.Base("Fine")));
}

TEST_F(RepairRunTest, FullDiskWhileWritingTheTemporaryPairLeavesTheMailboxAlone)
{
    m_inst.AddMailbox("Inbox", MakeMessages(3, "x"));
    const auto before = FileSetBytes(m_inst.Base("Inbox"));
    m_inst.Discover(OptionRepair);
    Check("Inbox");
    CFaultInjectionEnv env(CEnv::Default());
    // The disk fills ten bytes after the temporary data file's header, so the failure strikes
    // while messages are being written and not when the file is created. The original pair has not
    // been touched at that point.
    env.AddRule({.strCall = "OpenFile",
                 .pfnPath = FaultPathIs(m_inst.TempBase() + ".qbx"),
                 .action = FaultAction::FillUp,
                 .nErrno = ENOSPC,
                 .nBytes = MailboxFormat::DataHeaderSize + 10});

    auto pRuns = m_inst.MakeRuns(m_context, &env);
    pRuns->RepairMailboxes();

    // With no mailbox done there is no success prompt at all, not one that counts 0.
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(pRuns->GetLastReport().CountOf(MailboxOutcome::Failed), 1);
    EXPECT_EQ(FileSetBytes(m_inst.Base("Inbox")), before);
    EXPECT_FALSE(m_inst.RestoreNoteExists());
}

TEST_F(RepairRunTest, MissingTempFolderFailsEachMailbox)
{
    CInstallation inst(false);
    inst.AddMailbox("Inbox", MakeMessages(2, "x"));
    const auto before = FileSetBytes(inst.Base("Inbox"));
    inst.Discover(OptionRepair);
    // This test has an installation of its own, so the checked set is filled with that
    // installation's item instead of through Check.
    m_context.m_arrChecked = {inst.Item("Inbox")};

    inst.MakeRuns(m_context)->RepairMailboxes();

    ASSERT_EQ(inst.m_reporter.m_arrTexts.size(), 1u);
    EXPECT_NE(inst.m_reporter.m_arrTexts[0].find(inst.TempBase() + ".qoc"), std::string::npos);
    EXPECT_TRUE(m_context.m_arrPrompts.empty());
    EXPECT_EQ(FileSetBytes(inst.Base("Inbox")), before);
}

// An empty selection ends the run early: one message box, then neither the backup question nor any
// progress step.
TEST_F(RepairRunTest, NothingCheckedAsksNothing)
{
    m_inst.AddMailbox("Inbox", MakeMessages(2, "x"));
    m_inst.Discover(OptionRepair);

    m_inst.MakeRuns(m_context)->RepairMailboxes();

    EXPECT_EQ(m_context.m_arrBoxes, std::vector<std::string>{"Please select a Mailbox "});
    EXPECT_TRUE(m_context.m_arrQuestions.empty());
    EXPECT_TRUE(m_context.m_arrBar.empty());
}

// The old index is the file that cannot be deleted: the data file is gone
// already, so the rebuilt pair is kept and put back by the next run instead
// of standing beside the old index.
TEST_F(RepairRunTest, OldFilesThatCannotBeDeletedDoNotStopTheRebuiltPairFromTakingTheirPlace)
{
    // The rebuilt pair is renamed over the old files; nothing of the old set
    // has to be deleted first, so a file that refuses deletion changes nothing.
    const std::vector<TestMessage> arrMessages = MakeMessages(3, "x");
    m_inst.AddMailbox("Inbox", arrMessages);
    m_inst.MarkDeleted("Inbox", 0);
    m_inst.Discover(OptionRepair);
    // Both old files refuse deletion. A run that had to delete them first would fail here, whereas
    // a rename replaces an existing target without a DeleteFile call.
    CFaultInjectionEnv env(CEnv::Default());
    for (const char* pszFile : {"Inbox.qoc", "Inbox.qbx"})
        env.AddRule({.strCall = "DeleteFile", .pfnPath = FaultPathIs(m_inst.Base(pszFile)), .nErrno = EACCES});
    CFakeRunContext context;
    context.m_arrChecked = {m_inst.Item("Inbox")};
    CFakeView view(context);

    // Started through CProcessSteps, as the page does it, so that an empty m_arrBoxes also covers
    // what the surrounding steps might report.
    CProcessSteps(context, &view)
        .OnProcess(m_inst.MakeRuns(context, &env)->Core(), m_inst.m_tables.mapItemPath, OptionRepair);

    EXPECT_TRUE(context.m_arrBoxes.empty());
    EXPECT_EQ(context.m_strPrompt, "1 MailBox Repaired successfully");
    EXPECT_FALSE(m_inst.RestoreNoteExists());
    EXPECT_EQ(Bodies("Inbox"),
              (std::vector<std::string>{arrMessages[0].strBody, arrMessages[1].strBody, arrMessages[2].strBody}));
}

// One piece of a data file, and whether the rewriter must store it as a message or drop it.
struct PieceCase {
    const char* pszName;
    std::string strPiece;
    bool bAdded;
};

// googletest finds this overload by argument-dependent lookup, so it must stay in PieceCase's
// namespace; without it a failure would print the parameter's raw bytes.
void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class AddPieceTest : public RepairRunTest, public testing::WithParamInterface<PieceCase> {};

TEST_P(AddPieceTest, SignatureAndEmptyPiecesAreNoMessages)
{
    CPageRunObserver observer(m_context, MaintenanceOperation::Repair, {});
    CMailboxRewriter rewriter(observer, m_inst.RunServices());
    CMailbox mailbox(m_inst.TempBase(), TestServices());
    ASSERT_TRUE(mailbox.IsOpen());

    // A dropped piece is a success too: the return value tells only whether something failed, and
    // the message count tells whether the piece was stored.
    EXPECT_TRUE(rewriter.AddPieceAsMessage(mailbox, GetParam().strPiece));

    ASSERT_EQ(mailbox.GetMessageCount(), GetParam().bAdded ? 1 : 0);
    // The data file is read directly below, so the message has to be written out first.
    ASSERT_TRUE(mailbox.Flush());
    if (GetParam().bAdded) {
        uint32_t dwState = 0;
        mailbox.GetInfo(0, InfoState, &dwState);
        EXPECT_EQ(dwState, RepairedMessageState);
        // The whole piece is the header, trimmed as the store trims every header.
        const std::string& strPiece = GetParam().strPiece;
        // For the piece "Block" the leading "\r\n" makes nFirst 2, and the length runs to the last
        // character that is not blank. Only stored pieces come here, and each of those has such a
        // character.
        const size_t nFirst = strPiece.find_first_not_of(" \t\r\n");
        const std::string strTrimmed = strPiece.substr(nFirst, strPiece.find_last_not_of(" \t\r\n") + 1 - nFirst);
        const std::string strData = m_inst.m_dir.ReadFile("wd/Temp/Repair_Mailbox.qbx");
        EXPECT_NE(strData.find("<qv-header>" + strTrimmed + "\r\nZVL-UIDL:"), std::string::npos);
    }
}

// The pairs mark the limits of the rule. A signature with only line breaks around it is dropped,
// also when it stands between body tags; a single space behind it, or its first character missing,
// makes the piece a message. Doubtful bytes are thus kept.
INSTANTIATE_TEST_SUITE_P(
    Pieces, AddPieceTest,
    testing::Values(PieceCase{"Empty", "", false},
                    PieceCase{"Signature", std::string(MailboxFormat::Signature) + "\r\n", false},
                    PieceCase{"SignatureInLineBreaks", "\r\n\n" + std::string(MailboxFormat::Signature) + "\r\n\r",
                              false},
                    PieceCase{"SignatureInBodyTags",
                              "x<qv-body>\r\n" + std::string(MailboxFormat::Signature) + "<\\qv-body>", false},
                    PieceCase{"SignatureAndSpace", std::string(MailboxFormat::Signature) + " \r\n", true},
                    PieceCase{"ShortSignature", std::string(MailboxFormat::Signature).substr(1), true},
                    PieceCase{"Block", "\r\n<qv-header>Subject: a<\\qv-header>\r\n<qv-body>b<\\qv-body>\r\n", true}),
    [](const testing::TestParamInfo<PieceCase>& info) { return info.param.pszName; });

// An empty base name gives a mailbox that is not open; the rewriter must answer false instead of
// counting the piece as stored.
TEST_F(RepairRunTest, PieceForAMailboxThatIsNotOpenFails)
{
    CPageRunObserver observer(m_context, MaintenanceOperation::Repair, {});
    CMailboxRewriter rewriter(observer, m_inst.RunServices());
    CMailbox closed("", TestServices());
    EXPECT_FALSE(rewriter.AddPieceAsMessage(closed, "\r\n<qv-header>Subject: a<\\qv-header>"));
}

} // namespace
