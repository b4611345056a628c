/*
 * Runs CMailbox on real files in a temporary folder and checks it from outside: the bytes of the
 * .qoc index and the .qbx data file, what the getters give, and what is told when something fails.
 * A test usually prepares a pair with WritePair or by appending, closes the mailbox by ending its
 * scope, then opens the pair again, because a second updating mailbox is refused while the first
 * is open. Failures come from an environment wrapped round the default one and handed in through
 * Svc or TestServices. FullAfter, BrokenReads and BrokenWrite choose their victims by path, while
 * Arm aims at a call by its number, and loops raise that number until no call is left to hit.
 */
#include "FaultInjectionEnv.h"
#include "MailboxFiles.h"
#include "RecordingReporter.h"
#include "TempDir.h"
#include "TestServices.h"

#include "headers/MessageParser.h"
#include "platform/BackgroundFlush.h"
#include "platform/EnvWrapper.h"
#include "platform/FileErrorReporter.h"
#include "platform/FileWrapper.h"
#include "store/Mailbox.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

using namespace MailboxFiles;
namespace fmt = MailboxFormat;

namespace {

// Holds what the mailboxes of one test share. As members these outlive the mailboxes declared in a
// test body, which matters because a mailbox still writes its waiting appends when it is
// destroyed.
class MailboxTest : public ::testing::Test {
protected:
    std::string Base(const std::string& strName = "Inbox") const { return m_dir.Path(strName); }
    std::string Index(const std::string& strName = "Inbox") const { return m_dir.ReadFile(strName + ".qoc"); }
    std::string Data(const std::string& strName = "Inbox") const { return m_dir.ReadFile(strName + ".qbx"); }

    // Writes a pair whose data file holds one block per record, each record
    // pointing at its block.
    void WritePair(std::vector<Record> arrRecords, const std::vector<std::string>& arrBlocks,
                   const std::string& strIndexHeader = IndexHeader())
    {
        // Offsets are taken from the growing string before a block is added, so the first block
        // lands at 25, right behind the signature.
        std::string strData(fmt::Signature);
        std::string strIndex = strIndexHeader;
        for (size_t i = 0; i < arrRecords.size(); ++i) {
            // A record without a block of its own keeps the offset and length it came with, so a
            // test about the index alone can pass an empty block list.
            if (i < arrBlocks.size()) {
                arrRecords[i].dwOffset = static_cast<uint32_t>(strData.size());
                arrRecords[i].dwLength = static_cast<uint32_t>(arrBlocks[i].size());
                strData += arrBlocks[i];
            }
            strIndex += RecordBytes(arrRecords[i]);
        }
        m_dir.WriteFile("Inbox.qoc", strIndex);
        m_dir.WriteFile("Inbox.qbx", strData);
    }

    // The bundle the mailboxes of a test get: file errors recorded, and the
    // identifiers of m_pIdentifiers when a test scripts them.
    Services Svc(CEnv* pEnv = CEnv::Default()) { return TestServices(pEnv, &m_reporter, m_pIdentifiers); }

    CTempDir m_dir;
    CRecordingReporter m_reporter;
    // Svc reads this pointer when it is called, so a test must set it before building the mailbox.
    // The source is a local of the test, declared ahead of the mailbox so that it is destroyed
    // after it.
    CIdentifierSource* m_pIdentifiers = nullptr;
};

TEST_F(MailboxTest, NewMailboxGetsExactlyBothHeaders)
{
    {
        CMailbox mailbox(Base(), Svc());
        EXPECT_TRUE(mailbox.IsOpen());
        EXPECT_EQ(mailbox.GetMessageCount(), 0);
    }
    EXPECT_EQ(Index(), IndexHeader());
    EXPECT_EQ(Data(), std::string(fmt::Signature));
    EXPECT_TRUE(m_reporter.m_arrTexts.empty());
}

TEST_F(MailboxTest, AppendWritesTheBlockAndRecordByteForByte)
{
    CScriptedIdentifiers ids;
    m_pIdentifiers = &ids;
    const std::string strHeader = "X-Mailer: tool 1.0ab"; // 20 bytes, no indexed field
    ASSERT_EQ(strHeader.size(), 20u);
    {
        CMailbox mailbox(Base(), Svc());
        EXPECT_EQ(mailbox.AddMessage(strHeader, "hello", {}, 7), 0);
    }
    // The stamp goes on a line of its own behind the header, followed by a blank line: 20 + 2 + 9
    // + 36 + 4 = 71 bytes.
    const std::string strStamped = strHeader + "\r\nZVL-UIDL:0000000A-BBBB-CCCC-DDDD-000000000001\r\n\r\n";
    ASSERT_EQ(strStamped.size(), 71u);
    const std::string strBlock = Block(strStamped, "hello");
    // Header and body take 71 + 5 bytes, which leaves 79 for the marker, tags and line ends that
    // frame a block without attachments.
    ASSERT_EQ(strBlock.size(), 155u);
    EXPECT_EQ(Data(), std::string(fmt::Signature) + strBlock);

    Record expected;
    expected.dwOffset = 25;
    expected.dwLength = 155;
    expected.dwState = 7;
    // An append writes the message count but leaves both status counters at 0 until the next
    // opening. The status is not set in the expected record, so the default in Record has to equal
    // what an append stores.
    EXPECT_EQ(Index(), IndexHeader(1, 0, 0) + RecordBytes(expected));
    // The index header takes 77 bytes, and a record with empty From and Subject takes 120.
    EXPECT_EQ(Index().size(), 197u);
}

TEST_F(MailboxTest, IndexedFieldsAttachmentsAndSectionsRoundTrip)
{
    CScriptedIdentifiers ids;
    m_pIdentifiers = &ids;
    const std::string strHeader = "From: Ann <ann@example.org>\r\nSubject: Quarterly\r\n\tfigures\r\n"
                                  "X-Priority: 2 (High)\r\nDate: Tue, 15 Dec 2026 02:26:21 -0800\r\n";
    CMailbox mailbox(Base(), Svc());
    ASSERT_EQ(mailbox.AddMessage(strHeader, "body text", {"first", std::string("bin\0ary", 7)}, 3), 0);

    IndexRecord record;
    ASSERT_TRUE(mailbox.GetIndexRecord(0, &record));
    EXPECT_EQ(record.strFrom, "Ann <ann@example.org>");
    EXPECT_EQ(record.strSubject, "Quarterly figures");
    // The weekday and the zone offset are dropped and the clock time is kept as written, with no
    // conversion.
    EXPECT_EQ(record.strDate, "15 Dec 2026 02:26:21");
    EXPECT_EQ(record.dwFlags, fmt::IndexRecord::FlagHighPriority | fmt::IndexRecord::FlagHasAttachment);
    EXPECT_EQ(record.dwStatus, fmt::IndexRecord::StatusWritten);
    EXPECT_EQ(record.strSignature, std::string(fmt::Signature));

    EXPECT_EQ(mailbox.GetBody(0), "body text");
    EXPECT_EQ(mailbox.GetHeader(0).rfind("From: Ann", 0), 0u);
    EXPECT_NE(mailbox.GetHeader(0).find("\r\nZVL-UIDL:0000000A-BBBB-CCCC-DDDD-000000000001\r\n\r\n"),
              std::string::npos);
    // Starts with an old entry to show that GetAttachments replaces the vector's content instead
    // of adding to it.
    std::vector<std::string> arrAttachments{"stale"};
    EXPECT_EQ(mailbox.GetAttachments(arrAttachments, 0), 2);
    EXPECT_EQ(arrAttachments, (std::vector<std::string>{"first", std::string("bin\0ary", 7)}));
    const std::string strData = Data();
    // The expected ending holds a zero byte, so its length has to be given: 11 + 2 + 11 + 5 + 12
    // bytes up to the end of the first attachment and 2 + 11 + 7 + 12 = 32 for the second. Without
    // it the string would stop inside "bin".
    EXPECT_TRUE(strData.ends_with(std::string("<\\qv-notes>\r\n<qv-attach>first<\\qv-attach>"
                                              "\r\n<qv-attach>bin\0ary<\\qv-attach>",
                                              11 + 2 + 11 + 5 + 12 + 32)));
}

TEST_F(MailboxTest, CountsAreWrittenOnAppendAndRecomputedOnOpen)
{
    {
        CMailbox mailbox(Base(), Svc());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mailbox.AddMessage("Subject: s", "b", {}, 0), i);
        EXPECT_EQ(mailbox.GetMessageCount(), 3);
    }
    std::string strIndex = Index();
    // Three 32-bit counters stand side by side: messages at 25, records with status bit 0 clear at
    // 29, and records with bit 1 set and bit 2 clear at 33. The appends moved the first one alone.
    EXPECT_EQ(ReadU32(strIndex, 25), 3u);
    EXPECT_EQ(ReadU32(strIndex, 29), 0u);
    EXPECT_EQ(ReadU32(strIndex, 33), 0u);
    {
        // Nothing is appended in this scope, so the change in the second counter below comes from
        // opening the mailbox.
        CMailbox mailbox(Base(), Svc());
        EXPECT_EQ(mailbox.GetMessageCount(), 3);
    }
    strIndex = Index();
    EXPECT_EQ(ReadU32(strIndex, 25), 3u);
    EXPECT_EQ(ReadU32(strIndex, 29), 3u); // status 0x40 has bit 0 clear
    EXPECT_EQ(ReadU32(strIndex, 33), 0u);
}

// The flags 0, 2 and 255 leave a record live. Message numbers pass over the hidden records, so
// messages 0, 1 and 2 are records 0, 2 and 3.
TEST_F(MailboxTest, OnlyDeletedFlagOneHidesARecord)
{
    std::vector<Record> arrRecords(5);
    const unsigned char flags[] = {0, 1, 2, 255, 1};
    std::vector<std::string> arrBlocks;
    for (size_t i = 0; i < 5; ++i) {
        arrRecords[i].nDeleted = flags[i];
        arrBlocks.push_back(Block("Subject: m" + std::to_string(i), "body" + std::to_string(i)));
    }
    WritePair(arrRecords, arrBlocks);
    CMailbox mailbox(Base(), Svc());
    ASSERT_EQ(mailbox.GetMessageCount(), 3);
    EXPECT_EQ(mailbox.GetBody(0), "body0");
    EXPECT_EQ(mailbox.GetBody(1), "body2");
    EXPECT_EQ(mailbox.GetBody(2), "body3");
}

TEST_F(MailboxTest, HeaderCountIsNotTrusted)
{
    // Claims that are too low, right and far too high give the same two messages, because the
    // records are found by their markers. Opening then writes the number it found back into the
    // header.
    for (uint32_t dwClaimed : {0u, 1u, 2u, 1000000u}) {
        SCOPED_TRACE(dwClaimed);
        WritePair(std::vector<Record>(2), {Block("h", "a"), Block("h", "b")}, IndexHeader(dwClaimed, 9, 9));
        {
            CMailbox mailbox(Base(), Svc());
            EXPECT_EQ(mailbox.GetMessageCount(), 2);
            EXPECT_EQ(mailbox.GetBody(1), "b");
        }
        EXPECT_EQ(ReadU32(Index(), 25), 2u);
    }
}

TEST_F(MailboxTest, StatusCountersFollowTheStatusBits)
{
    std::vector<Record> arrRecords(5);
    const uint32_t statuses[] = {0x40, 0x01, 0x02, 0x06, 0xFFFFFFFF};
    for (size_t i = 0; i < 5; ++i)
        arrRecords[i].dwStatus = statuses[i];
    // No blocks are needed here, since the counters and the status come from the index alone.
    WritePair(arrRecords, {});
    {
        CMailbox mailbox(Base(), Svc());
        uint32_t dwStatus = 123;
        EXPECT_EQ(mailbox.GetInfo(4, InfoStatus, &dwStatus), 0);
        EXPECT_EQ(dwStatus, 0u); // a stored 0xFFFFFFFF reads as 0
    }
    const std::string strIndex = Index();
    // The counters go by the stored value. If 0xFFFFFFFF were taken as the 0 that GetInfo gives
    // for it, this would be 4.
    EXPECT_EQ(ReadU32(strIndex, 29), 3u); // 0x40, 0x02, 0x06 have bit 0 clear
    EXPECT_EQ(ReadU32(strIndex, 33), 1u); // only 0x02 has bit 1 set and bit 2 clear
}

TEST_F(MailboxTest, MarkersAreFoundAcrossReadBoundariesAndNeverTwice)
{
    // Markers at offsets around 1024 and a run of 0xB1 longer than a marker.
    for (size_t nMarkerAt : {1000u, 1016u, 1017u, 1023u, 1024u, 2040u}) {
        // The marker is eight bytes long. At 1016 it ends exactly on the 1024 boundary, at 1017
        // its last byte lies behind it, at 1023 just its first byte lies before it, and at 2040 it
        // ends on 2048. A scan that reads in pieces has to join them, without counting a marker
        // near a seam twice.
        SCOPED_TRACE(nMarkerAt);
        std::string strIndex = IndexHeader();
        // The filler moves the record away from the end of the header, so it can be found by
        // searching for its marker but not by adding up sizes.
        strIndex += std::string(nMarkerAt - strIndex.size(), 'x');
        Record r;
        r.dwState = 42;
        strIndex += RecordBytes(r);
        m_dir.WriteFile("Inbox.qoc", strIndex);
        m_dir.WriteFile("Inbox.qbx", std::string(fmt::Signature));
        CMailbox mailbox(Base(), Svc());
        ASSERT_EQ(mailbox.GetMessageCount(), 1);
        uint32_t dwState = 0;
        EXPECT_EQ(mailbox.GetInfo(0, InfoState, &dwState), 42);
    }
}

TEST_F(MailboxTest, OverlappingMarkerBytesMakeOneRecord)
{
    // Nine 0xB1 bytes: the marker is the first eight; the ninth is its flag.
    std::string strIndex = IndexHeader() + std::string(9, '\xB1') + std::string(200, '\0');
    m_dir.WriteFile("Inbox.qoc", strIndex);
    CMailbox mailbox(Base(), Svc());
    // A search that moved on by one byte after a match would find a second marker at the second
    // 0xB1 and count 2. The flag byte is 0xB1, not 1, so the record is live.
    EXPECT_EQ(mailbox.GetMessageCount(), 1);
}

TEST_F(MailboxTest, MoreThanAHundredThousandRecordsAllLoad)
{
    constexpr uint32_t nRecords = 100123;
    std::string strIndex = IndexHeader(5);
    strIndex.reserve(strIndex.size() + nRecords * fmt::IndexRecord::MinimumSize);
    Record r;
    for (uint32_t i = 0; i < nRecords; ++i) {
        // The state carries the record's own position, which lets the checks below tell exactly
        // which record a message number reached.
        r.dwState = i;
        strIndex += RecordBytes(r);
    }
    m_dir.WriteFile("Inbox.qoc", strIndex);
    {
        CMailbox mailbox(Base(), Svc());
        ASSERT_EQ(mailbox.GetMessageCount(), static_cast<int>(nRecords));
        uint32_t dwState = 0;
        mailbox.GetInfo(nRecords - 1, InfoState, &dwState);
        EXPECT_EQ(dwState, nRecords - 1);
        // 65536 is the first number that does not fit in 16 bits. A position cut to that width
        // would lead to record 0, whose state is 0.
        mailbox.GetInfo(65536, InfoState, &dwState);
        EXPECT_EQ(dwState, 65536u);
    }
    EXPECT_EQ(ReadU32(Index(), 25), nRecords);
}

TEST_F(MailboxTest, GetInfoKindsAndRanges)
{
    Record r;
    r.dwState = 6;
    // Two more flag bits are set beside 4 to show that InfoPriority picks out that one bit and
    // does not return the whole field.
    r.dwFlags = 4 | 8 | 16;
    r.dwStatus = 0x41;
    WritePair({r}, {Block("h", "body")});
    CMailbox mailbox(Base(), Svc());
    struct {
        int nKind;
        int nExpected;
    } cases[] = {{InfoLength, static_cast<int>(Block("h", "body").size())},
                 {InfoStatus, 0x41},
                 {InfoPriority, 4},
                 {InfoState, 6}};
    for (const auto& c : cases) {
        uint32_t dwValue = 0;
        EXPECT_EQ(mailbox.GetInfo(0, c.nKind, &dwValue), c.nExpected) << c.nKind;
        EXPECT_EQ(dwValue, static_cast<uint32_t>(c.nExpected));
    }
    uint32_t dwUntouched = 77;
    // An unknown kind gives -1 and a message number out of range gives 0, and neither touches the
    // caller's variable. Since 0 can also be a real value, the untouched variable is what tells
    // the two apart.
    EXPECT_EQ(mailbox.GetInfo(0, 7, &dwUntouched), -1);
    EXPECT_EQ(mailbox.GetInfo(1, InfoLength, &dwUntouched), 0);
    EXPECT_EQ(mailbox.GetInfo(-1, InfoLength, &dwUntouched), 0);
    EXPECT_EQ(dwUntouched, 77u);
}

TEST_F(MailboxTest, SectionReadingRules)
{
    const std::string strNoHeaderEnd = "\r\n" + std::string(fmt::RecordMarker) + "\r\n<qv-header>From: x<qv-body>b";
    const std::string strEndFirst = "\r\n" + std::string(fmt::RecordMarker) + "<\\qv-body><qv-body>late";
    const std::string strAttachments = "<qv-attach>a<\\qv-attach><\\qv-attach><qv-attach>c<\\qv-attach><qv-attach>x";
    WritePair(std::vector<Record>(3), {strNoHeaderEnd, strEndFirst, strAttachments});
    CMailbox mailbox(Base(), Svc());
    EXPECT_EQ(mailbox.GetHeader(0), strNoHeaderEnd); // a missing tag gives the whole block
    EXPECT_EQ(mailbox.GetBody(1), "");               // end tag before the start tag
    std::vector<std::string> arr;
    // The stray end tag gives an empty attachment; the unclosed last one ends the loop.
    EXPECT_EQ(mailbox.GetAttachments(arr, 2), 3);
    EXPECT_EQ(arr, (std::vector<std::string>{"a", "", "c"}));
    // With three records, -1 and 3 are the numbers just outside the range on either side.
    for (int n : {-1, 3}) {
        EXPECT_EQ(mailbox.GetHeader(n), "");
        EXPECT_EQ(mailbox.GetBody(n), "");
        // Refilled in both rounds, so that it is the call for a missing message that empties the
        // vector.
        arr = {"x"};
        EXPECT_EQ(mailbox.GetAttachments(arr, n), 0);
        EXPECT_TRUE(arr.empty());
    }
}

TEST_F(MailboxTest, NulBytesInsideABlockAreKept)
{
    // A message holding a zero byte must come back whole: compaction copies
    // what it reads, so a cut here would lose the rest of the message.
    const std::string strBody("before\0after", 12);
    {
        CMailbox mailbox(Base(), Svc());
        ASSERT_EQ(mailbox.AddMessage("Subject: nul", strBody, {"att"}, 0), 0);
    }
    // Opened anew, so the body comes from the data file and not from an append still waiting in
    // memory.
    CMailbox mailbox(Base(), Svc());
    EXPECT_EQ(mailbox.GetBody(0), strBody);
    std::vector<std::string> arr;
    EXPECT_EQ(mailbox.GetAttachments(arr, 0), 1);
}

TEST_F(MailboxTest, LongFieldsAreCutOnWriteOrReadAsStated)
{
    CScriptedIdentifiers ids;
    m_pIdentifiers = &ids;
    CMailbox mailbox(Base(), Svc());
    const std::string strLongFrom(3000, 'f');
    const std::string strLongDate = "Date: 15 Dec 2026 02:26:21 " + std::string(60, '9');
    ASSERT_EQ(mailbox.AddMessage("From: " + strLongFrom + "\r\n" + strLongDate, "b", {}, 0), 0);
    IndexRecord record;
    ASSERT_TRUE(mailbox.GetIndexRecord(0, &record));
    // The two long fields are cut at different moments. From is stored with its 3000 bytes and
    // shortened to 2048 when read, whereas the date is cut to its 50-byte field when written.
    EXPECT_EQ(record.strFrom, strLongFrom.substr(0, 2048));
    EXPECT_EQ(record.strDate.size(), 50u);
    // From is written whole; the date field has no terminating zero.
    const std::string strIndex = Index();
    // The record starts at 77. The length of From sits 112 bytes into it, and the date field
    // covers its bytes 17 to 66, the last of which is checked on the next line.
    EXPECT_EQ(ReadU32(strIndex, 77 + 112), 3000u);
    EXPECT_NE(strIndex[77 + 17 + 49], '\0');

    // Notes of 2047 bytes just fit and 3000 are cut to that, so both blocks must come out equally
    // long.
    for (size_t nNotes : {2047u, 3000u}) {
        CMailMessage message;
        message.SetHeader("Subject: notes");
        message.SetNotes(std::string(nNotes, 'n'));
        // Passing false leaves the header unstamped, which is why just the 14 bytes of "Subject:
        // notes" count in the expected length.
        int n = mailbox.AppendMessage(&message, false);
        ASSERT_GE(n, 0);
        uint32_t dwLength = 0;
        mailbox.GetInfo(n, InfoLength, &dwLength);
        EXPECT_EQ(dwLength, fmt::BlockFixedSize + 14 + 2047);
    }
}

TEST_F(MailboxTest, UidlStamping)
{
    CScriptedIdentifiers ids;
    m_pIdentifiers = &ids;
    std::string strHeader = "From: a\r\nSubject: b\r\n\r\n";
    // A mailbox with an empty path does for this, as stamping needs the identifier source but no
    // files. The source is shared by the temporary mailboxes, so its numbering runs on from 1 to
    // 2.
    EXPECT_TRUE(CMailbox("", Svc()).StampUidl(strHeader));
    EXPECT_EQ(strHeader, "From: a\r\nSubject: b\r\nZVL-UIDL:0000000A-BBBB-CCCC-DDDD-000000000001\r\n\r\n");
    // A header that already has a stamp gets a second one behind it; the first is neither replaced
    // nor taken as a reason to stop.
    EXPECT_TRUE(CMailbox("", Svc()).StampUidl(strHeader));
    EXPECT_EQ(strHeader, "From: a\r\nSubject: b\r\nZVL-UIDL:0000000A-BBBB-CCCC-DDDD-000000000001\r\n"
                         "ZVL-UIDL:0000000A-BBBB-CCCC-DDDD-000000000002\r\n\r\n");

    std::string strBlank = " \r\n\t \r\n";
    // A header of nothing but blanks and line ends is refused and left as it was.
    EXPECT_FALSE(CMailbox("", Svc()).StampUidl(strBlank));
    EXPECT_EQ(strBlank, " \r\n\t \r\n");
}

TEST_F(MailboxTest, UidlFromTheRandomSourceHasTheStandardUpperCaseForm)
{
    // No scripted source is set in this test, so the identifier differs from call to call and its
    // form alone can be checked: 32 upper-case hex digits and 4 hyphens in groups of 8, 4, 4, 4
    // and 12.
    const std::string strId = CMailbox("", Svc()).NewUidl();
    ASSERT_EQ(strId.size(), 36u);
    for (size_t i = 0; i < strId.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(strId[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(strId[i])) || (strId[i] >= 'A' && strId[i] <= 'F'))
                << strId;
    }
    EXPECT_NE(CMailbox("", Svc()).NewUidl(), strId);
}

TEST_F(MailboxTest, WithoutAnIdentifierTheHeaderIsStoredUnstamped)
{
    CScriptedIdentifiers failing(true);
    m_pIdentifiers = &failing;
    std::string strHeader = "Subject: x\r\n";
    EXPECT_FALSE(CMailbox("", Svc()).StampUidl(strHeader));
    EXPECT_EQ(strHeader, "Subject: x\r\n");
    CMailbox mailbox(Base(), Svc());
    // A missing identifier does not stop the message from being stored. The header goes in exactly
    // as given, without even the blank line that stamping would add.
    ASSERT_EQ(mailbox.AddMessage(strHeader, "b", {}, 0), 0);
    EXPECT_EQ(mailbox.GetHeader(0), "Subject: x\r\n");
}

TEST_F(MailboxTest, SecondOpenerInThisProcessIsASharingViolation)
{
    CMailbox first(Base(), Svc());
    ASSERT_TRUE(first.IsOpen());
    CMailbox second(Base(), Svc());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.GetMessageCount(), 0);
    EXPECT_EQ(second.AddMessage("Subject: x", "b", {}, 0), -1);
    // The refused append adds no text of its own: one failed opening, one report.
    ASSERT_EQ(m_reporter.m_arrTexts.size(), 1u);
    EXPECT_EQ(m_reporter.m_arrTexts[0], "A sharing violation occurred while accessing " + Base() + ".qoc.");
}

TEST_F(MailboxTest, SecondOpenerInAnotherProcessFails)
{
    CMailbox first(Base(), Svc());
    ASSERT_TRUE(first.IsOpen());
    // The child gets a copy of the parent's memory, including the open mailbox and the fixture.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child needs no shared reporter, because texts recorded in its copy of memory would
        // not reach the parent.
        CRecordingReporter quiet;
        CMailbox second(Base(), TestServices(CEnv::Default(), &quiet));
        ;
        // Leaves without running destructors or the test framework's exit code. A normal return
        // would close the copied mailbox and clean up the folder while the parent still uses them.
        // The exit code is the child's one answer: 0 when the opening was refused.
        _exit(second.IsOpen() ? 1 : 0);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

TEST_F(MailboxTest, IndexThatCannotBeOpenedIsReportedAndNothingIsCreated)
{
    CMailbox mailbox(m_dir.Path("missing-folder/Inbox"), Svc());
    EXPECT_FALSE(mailbox.IsOpen());
    EXPECT_EQ(mailbox.AddMessage("Subject: x", "b", {}, 0), -1);
    ASSERT_EQ(m_reporter.m_arrTexts.size(), 1u);
    EXPECT_EQ(m_reporter.m_arrTexts[0], m_dir.Path("missing-folder/Inbox") + ".qoc contains an invalid path.");
    // Opening creates missing files but not a missing folder.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("missing-folder")));
}

TEST_F(MailboxTest, DataFileThatCannotBeOpenedStillCountsTheIndex)
{
    WritePair(std::vector<Record>(2), {});
    std::filesystem::remove(m_dir.Path("Inbox.qbx"));
    // Removing the data file alone would not do, since opening for update creates a new one. A
    // folder of that name cannot be opened as a file.
    m_dir.MakeDir("Inbox.qbx"); // a folder where the data file should be
    CMailbox mailbox(Base(), Svc());
    EXPECT_FALSE(mailbox.IsOpen());
    // The index was scanned before the data file failed, so the messages are counted although the
    // mailbox is not open and can give none of their text.
    EXPECT_EQ(mailbox.GetMessageCount(), 2);
    EXPECT_EQ(mailbox.GetHeader(0), "");
    EXPECT_EQ(mailbox.AddMessage("Subject: x", "b", {}, 0), -1);
    // Unlike an index that cannot be opened, this failure sends nothing to the reporter.
    EXPECT_TRUE(m_reporter.m_arrTexts.empty());
}

TEST_F(MailboxTest, BadFilesGiveEmptyResultsWithoutCrashing)
{
    struct {
        const char* pszName;
        std::string strIndex;
        std::string strData;
        int nCount;
    } cases[] = {
        {"empty index over garbage data", "", "garbage", 0},
        {"garbage index", std::string(5000, 'g'), "", 0},
        {"index shorter than its header", "1111", "", 0},
        {"record cut after its marker", IndexHeader() + std::string(fmt::RecordMarker), "", 1},
        {"record cut inside its fields", IndexHeader() + RecordBytes(Record()).substr(0, 40), "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_dir.WriteFile("Inbox.qoc", c.strIndex);
        m_dir.WriteFile("Inbox.qbx", c.strData);
        CMailbox mailbox(Base(), Svc());
        // A marker is enough to make a record count: both cut records give one message, though
        // their fields are missing.
        ASSERT_EQ(mailbox.GetMessageCount(), c.nCount);
        for (int n = 0; n < c.nCount; ++n) {
            EXPECT_EQ(mailbox.GetHeader(n), "");
            uint32_t dwValue = 9;
            mailbox.GetInfo(n, InfoLength, &dwValue);
            // The 9 is overwritten, so for a message that exists but is cut short GetInfo does
            // store a value, namely a length of 0.
            EXPECT_EQ(dwValue, 0u);
        }
    }
}

TEST_F(MailboxTest, LengthsBeyondTheDataFileAreNotTrusted)
{
    Record huge;
    huge.dwOffset = 25;
    // In 32 bits, 25 + 0xFFFFFFF0 wraps round to 9, so a check on the plain sum would let this
    // record pass as lying inside the file.
    huge.dwLength = 0xFFFFFFF0; // far beyond the file
    Record beyond;
    beyond.dwOffset = 1u << 30;
    beyond.dwLength = 10;
    m_dir.WriteFile("Inbox.qoc", IndexHeader() + RecordBytes(huge) + RecordBytes(beyond));
    m_dir.WriteFile("Inbox.qbx", std::string(fmt::Signature) + Block("h", "short"));
    CMailbox mailbox(Base(), Svc());
    // The section is read from what the file really holds of the block. The second record starts
    // far behind the end, so there is nothing to give for it.
    EXPECT_EQ(mailbox.GetBody(0), "short");
    EXPECT_EQ(mailbox.GetBody(1), "");
}

// Each file whose path ends with strEnding takes nBudget written bytes,
// then its writes fail as on a full disk.
FaultRule FullAfter(std::string strEnding, uint64_t nBudget)
{
    return {.strCall = "OpenFile",
            .pfnPath = FaultPathEndsWith(std::move(strEnding)),
            .action = FaultAction::FillUp,
            .nErrno = ENOSPC,
            .nBytes = nBudget};
}

TEST_F(MailboxTest, AFailedWriteLeavesBothFilesAsTheyWere)
{
    // A small message waits in memory and fails when flushed; one larger than
    // the append buffer is written, and fails, at once.
    struct {
        const char* pszSuffix;
        size_t nBodySize;
        bool bFailsAtOnce;
    } cases[] = {{".qbx", 500, false}, {".qoc", 500, false}, {".qbx", 3 << 20, true}, {".qoc", 3 << 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszSuffix) + " " + std::to_string(c.nBodySize));
        // Both files go before each case, so that a case starts from a pair holding exactly one
        // kept message.
        std::filesystem::remove(m_dir.Path("Inbox.qoc"));
        std::filesystem::remove(m_dir.Path("Inbox.qbx"));
        {
            CMailbox mailbox(Base(), Svc());
            ASSERT_EQ(mailbox.AddMessage("Subject: kept", "one", {}, 0), 0);
        }
        // Taken after the mailbox above has closed, which is when its waiting message has reached
        // the files.
        const std::string strIndexBefore = Index();
        const std::string strDataBefore = Data();
        // Enough for the header counts on open, not for a whole block or record.
        CFaultInjectionEnv env(CEnv::Default());
        env.AddRule(FullAfter(c.pszSuffix, 100));
        {
            CMailbox mailbox(Base(), Svc(&env));
            ASSERT_TRUE(mailbox.IsOpen());
            const int nAdded = mailbox.AddMessage("Subject: lost", std::string(c.nBodySize, 'x'), {}, 0);
            // The small message is accepted as number 1 because nothing has been written yet. The
            // 3 MiB one goes to disk inside AddMessage, so the failure is known there and then.
            EXPECT_EQ(nAdded, c.bFailsAtOnce ? -1 : 1);
            EXPECT_FALSE(mailbox.Flush());
            // The failed flush takes back a message that had already been given a number: the
            // count falls from 2 to 1.
            EXPECT_EQ(mailbox.GetMessageCount(), 1);
            EXPECT_EQ(mailbox.GetBody(0), "one");
            // Once a write failed, nothing more is accepted.
            EXPECT_EQ(mailbox.AddMessage("Subject: later", "x", {}, 0), -1);
        }
        EXPECT_EQ(Data(), strDataBefore);
        // The sizes are compared and not the bytes, because opening rewrites the counters. The
        // first append left 1, 0, 0 and the next opening made them 1, 1, 0.
        EXPECT_EQ(Index().size(), strIndexBefore.size());
        CMailbox mailbox(Base(), Svc());
        EXPECT_EQ(mailbox.GetMessageCount(), 1);
        EXPECT_EQ(mailbox.GetBody(0), "one");
    }
}

TEST_F(MailboxTest, AppendedMessagesAreReadableBeforeAndAfterFlush)
{
    CMailbox mailbox(Base(), Svc());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(mailbox.AddMessage("Subject: s" + std::to_string(i), "body" + std::to_string(i), {}, 0), i);
    EXPECT_EQ(mailbox.GetBody(2), "body2");
    IndexRecord record;
    ASSERT_TRUE(mailbox.GetIndexRecord(1, &record));
    EXPECT_EQ(record.strSubject, "s1");
    // Reading in between does not disturb the numbering, so the next append is still number 3.
    EXPECT_EQ(mailbox.AddMessage("Subject: s3", "body3", {}, 0), 3);
    EXPECT_TRUE(mailbox.Flush());
    EXPECT_EQ(ReadU32(Index(), 25), 4u);
    EXPECT_EQ(mailbox.GetBody(3), "body3");
}

// Every read of the files whose path contains strPart fails.
FaultRule BrokenReads(std::string strPart)
{
    return {.strCall = "ReadAt", .pfnPath = FaultPathContains(std::move(strPart))};
}

// The write at nOffset of the file whose path ends with strEnding puts down
// half its bytes and fails with nErrno.
FaultRule BrokenWrite(std::string strEnding, uint64_t nOffset, int nErrno)
{
    // The rule hits a write that starts exactly at nOffset; one that merely covers that byte goes
    // through. Offset 0 thus picks a new file's header, and the offset of the record count picks
    // the update of the counters.
    return {.strCall = "WriteAt",
            .pfnPath = FaultPathEndsWith(std::move(strEnding)),
            .pfnRange = [nOffset](uint64_t nAt, size_t) { return nAt == nOffset; },
            .action = FaultAction::ShortTransfer,
            .nErrno = nErrno};
}

TEST_F(MailboxTest, SectionsAndPlacesOfAMessageNeedNoFurtherReads)
{
    {
        CMailbox mailbox(Base(), Svc());
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(mailbox.AddMessage("From: a\r\nSubject: b", "body", {"x", "y"}, 0x41), i);
    }
    CFaultInjectionEnv env(CEnv::Default());
    CMailbox mailbox(Base(), Svc(&env));
    ASSERT_TRUE(mailbox.IsOpen());
    // The caller may pass null when it wants the block read and held but needs no copy.
    ASSERT_TRUE(mailbox.ReadMessageBlock(0, nullptr));

    // From here on neither file can be read: what is still served comes from
    // the block read above and from the scan at opening.
    env.AddRule(BrokenReads(".q"));
    std::vector<std::string> arrAttachments;
    EXPECT_EQ(mailbox.GetHeader(0).rfind("From: a", 0), 0u);
    EXPECT_EQ(mailbox.GetBody(0), "body");
    EXPECT_EQ(mailbox.GetNotes(0), "");
    EXPECT_EQ(mailbox.GetAttachments(arrAttachments, 0), 2);
    std::string strBlock;
    EXPECT_TRUE(mailbox.ReadMessageBlock(0, &strBlock));
    EXPECT_EQ(strBlock.substr(0, 2 + fmt::MarkerSize), "\r\n" + std::string(fmt::RecordMarker));
    // Both blocks have the same length: the texts are equal and the stamped identifiers, though
    // different, are 36 characters each.
    for (int n : {0, 1}) {
        uint32_t dwValue = 0;
        EXPECT_EQ(mailbox.GetInfo(n, InfoLength, &dwValue), static_cast<int>(strBlock.size()));
        // 0x41 was passed as the state. The status is the 0x40 that an append stores, so the two
        // fields are not mixed up.
        EXPECT_EQ(mailbox.GetInfo(n, InfoStatus, &dwValue), 0x40);
    }
    EXPECT_TRUE(mailbox.CheckDataCoverage(nullptr));

    // Message 1 has not been read before, so its text would need the data file, and the fields of
    // its record would need the index file. Both fail rather than give something from message 0.
    EXPECT_EQ(mailbox.GetBody(1), "");
    EXPECT_FALSE(mailbox.ReadMessageBlock(1, &strBlock));
    IndexRecord record;
    EXPECT_FALSE(mailbox.GetIndexRecord(1, &record));
}

TEST_F(MailboxTest, DeleteMailboxFilesStopsAtTheFirstMissingFile)
{
    for (const char* pszExt : {".qoc", ".qbx", ".qob"})
        m_dir.WriteFile(std::string("Inbox") + pszExt, "x");
    // There is no .qdb file, and the .qob file survives, so the deletion gave up after the first
    // two names instead of skipping the gap.
    EXPECT_FALSE(DeleteMailboxFiles(Base(), CEnv::Default()));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("Inbox.qoc")));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("Inbox.qbx")));
    EXPECT_TRUE(std::filesystem::exists(m_dir.Path("Inbox.qob")));

    for (const char* pszExt : {".qbx", ".qoc", ".qdb", ".qob"})
        m_dir.WriteFile(std::string("Sent") + pszExt, "x");
    EXPECT_TRUE(DeleteMailboxFiles(Base("Sent"), CEnv::Default()));
    // An empty path has nothing to delete and counts as success.
    EXPECT_TRUE(DeleteMailboxFiles("", CEnv::Default()));
}

// A pair whose index scan takes several reads: a record whose fixed fields
// straddle the first read's end, one behind it, a deleted one, and blocks
// that account for the data file exactly.
struct LargeIndexPair {
    std::string strIndex;
    std::string strData;
    // Bodies of the live records alone, in message order: body0, body1 and body3.
    std::vector<std::string> arrBodies;
};

LargeIndexPair MakeLargeIndexPair()
{
    LargeIndexPair pair;
    pair.strData = std::string(fmt::Signature);
    // These counts are already what a scan finds: three live records, all with status bit 0 clear.
    // Opening the pair for update therefore leaves its bytes unchanged, and a test can compare the
    // files exactly.
    pair.strIndex = IndexHeader(3, 3, 0);
    // A position of 0 means directly behind the record before. The second record starts 30 bytes
    // before the 1 MiB mark, so its marker lies before the mark and most of its 120 fixed bytes
    // behind it.
    const size_t positions[] = {0, (1u << 20) - 30, (1u << 20) + 5000, 0};
    const bool deleted[] = {false, false, true, false};
    for (size_t i = 0; i < 4; ++i) {
        const std::string strBody = "body" + std::to_string(i);
        const std::string strBlock = Block("Subject: s" + std::to_string(i), strBody);
        Record record;
        record.nDeleted = deleted[i] ? 1 : 0;
        record.dwOffset = static_cast<uint32_t>(pair.strData.size());
        record.dwLength = static_cast<uint32_t>(strBlock.size());
        record.strSubject = "s" + std::to_string(i);
        pair.strData += strBlock;
        if (!deleted[i])
            pair.arrBodies.push_back(strBody);
        if (pair.strIndex.size() < positions[i])
            pair.strIndex.append(positions[i] - pair.strIndex.size(), 'x');
        pair.strIndex += RecordBytes(record);
    }
    return pair;
}

TEST_F(MailboxTest, AFailedIndexReadNeverOpensAsFewerMessages)
{
    const LargeIndexPair pair = MakeLargeIndexPair();
    const int nMessages = static_cast<int>(pair.arrBodies.size());
    CFaultInjectionEnv env(CEnv::Default());
    const struct {
        MailboxAccess access;
        FaultKind kind;
    } plans[] = {{MailboxAccess::Update, FaultKind::Generic},
                 {MailboxAccess::Update, FaultKind::ShortReadReportedAsSuccess},
                 {MailboxAccess::Update, FaultKind::ShortReadReportedAsFailure},
                 {MailboxAccess::Inspect, FaultKind::Generic}};
    for (const auto& [access, kind] : plans) {
        {
            // Fails the first read of an opening, then the second, and so on. The loop ends when
            // an opening finishes before the read with that number comes up.
            for (uint64_t nCall = 1;; ++nCall) {
                SCOPED_TRACE("access " + std::to_string(static_cast<int>(access)) + ", kind " +
                             std::to_string(static_cast<int>(kind)) + ", read " + std::to_string(nCall));
                // Written afresh for each round, so that damage done in one round cannot carry
                // over into the next.
                m_dir.WriteFile("Inbox.qoc", pair.strIndex);
                m_dir.WriteFile("Inbox.qbx", pair.strData);
                env.Arm({nCall, false, kind, FaultScope::Reads});
                {
                    CRecordingReporter quiet;
                    CMailbox mailbox(Base(), TestServices(&env, &quiet), access);
                    ;
                    // Both questions about the fault come before Disarm, and Disarm comes before
                    // the checks, whose own reads have to work.
                    const bool bFired = env.HasFired();
                    const std::string strFailure = env.DescribeFirstFailure();
                    env.Disarm();
                    if (!bFired)
                        break;
                    SCOPED_TRACE(strFailure);
                    const int nCount = mailbox.GetMessageCount();
                    if (mailbox.IsOpen()) {
                        EXPECT_EQ(mailbox.GetOpenStatus().GetCause(), FileErrorCause::None);
                        // An opening that got past the failed read has to hold the whole mailbox.
                        // Two of three messages, with no error told, is the outcome that must not
                        // occur.
                        ASSERT_EQ(nCount, nMessages);
                        for (int n = 0; n < nCount; ++n)
                            EXPECT_EQ(mailbox.GetBody(n), pair.arrBodies[static_cast<size_t>(n)]);
                        EXPECT_TRUE(mailbox.CheckDataCoverage(nullptr));
                    } else {
                        EXPECT_NE(mailbox.GetOpenStatus().GetCause(), FileErrorCause::None);
                        // A data file that did not open leaves the index counted, whole.
                        EXPECT_TRUE(nCount == 0 || nCount == nMessages) << nCount;
                        EXPECT_EQ(mailbox.AddMessage("Subject: x", "b", {}, 0), -1);
                    }
                }
                // Read in one go: these files are large for a byte-wise reader.
                std::string strIndex, strData;
                ASSERT_TRUE(CEnv::Default()->ReadWholeFile(m_dir.Path("Inbox.qoc"), &strIndex));
                ASSERT_TRUE(CEnv::Default()->ReadWholeFile(m_dir.Path("Inbox.qbx"), &strData));
                // Compared inside EXPECT_TRUE, so that a mismatch does not print more than a
                // megabyte of index.
                EXPECT_TRUE(strIndex == pair.strIndex);
                EXPECT_TRUE(strData == pair.strData);
            }
        }
    }
}

TEST_F(MailboxTest, WhyAMailboxDidNotOpen)
{
    {
        CMailbox open(Base(), Svc());
        EXPECT_EQ(open.GetOpenStatus().GetCause(), FileErrorCause::None);
        EXPECT_EQ(open.GetErrorText(), "");
        CMailbox second(Base(), Svc());
        EXPECT_EQ(second.GetOpenStatus().GetCause(), FileErrorCause::SharingViolation);
    }
    EXPECT_EQ(CMailbox("", Svc()).GetOpenStatus().GetCause(), FileErrorCause::BadPath);

    std::filesystem::remove(m_dir.Path("Inbox.qbx"));
    // Inspect does not create what is missing. With Update the removed data file would be made
    // anew and the mailbox would open.
    CMailbox inspected(Base(), Svc(), MailboxAccess::Inspect);
    EXPECT_FALSE(inspected.IsOpen());
    EXPECT_EQ(inspected.GetOpenStatus().GetCause(), FileErrorCause::NotFound);
    EXPECT_EQ(inspected.GetErrorText(), Base() + ".qbx was not found.");

    m_dir.WriteFile("Broken.qoc", IndexHeader() + RecordBytes(Record()));
    m_dir.WriteFile("Broken.qbx", std::string(fmt::Signature));
    CFaultInjectionEnv env(CEnv::Default());
    env.AddRule(BrokenReads(".qoc"));
    CMailbox unreadable(Base("Broken"), Svc(&env));
    EXPECT_FALSE(unreadable.IsOpen());
    EXPECT_EQ(unreadable.GetOpenStatus().GetCause(), FileErrorCause::Generic);
    // The file does hold one record, as the last opener shows, but a scan that failed gives no
    // messages at all.
    EXPECT_EQ(unreadable.GetMessageCount(), 0);
    // Nothing held: another opener gets the mailbox.
    CMailbox after(Base("Broken"), Svc());
    EXPECT_TRUE(after.IsOpen());
    EXPECT_EQ(after.GetMessageCount(), 1);
}

TEST_F(MailboxTest, AFailedHeaderWriteOnANewFileDoesNotOpen)
{
    struct {
        const char* pszSuffix;
        int nErrno;
        FileErrorCause expected;
    } cases[] = {
        {".qoc", ENOSPC, FileErrorCause::DiskFull},
        {".qoc", EIO, FileErrorCause::Generic},
        {".qbx", EDQUOT, FileErrorCause::DiskFull},
        {".qbx", EIO, FileErrorCause::Generic},
    };
    // A full disk and a used-up quota both count as DiskFull, and another errno gives Generic.
    // Both files are tried, since each has a header of its own to write.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszSuffix) + " " + std::to_string(c.nErrno));
        std::filesystem::remove(m_dir.Path("Inbox.qoc"));
        std::filesystem::remove(m_dir.Path("Inbox.qbx"));
        CFaultInjectionEnv env(CEnv::Default());
        env.AddRule(BrokenWrite(c.pszSuffix, 0, c.nErrno));
        {
            CMailbox mailbox(Base(), Svc(&env));
            EXPECT_FALSE(mailbox.IsOpen());
            EXPECT_EQ(mailbox.GetOpenStatus().GetCause(), c.expected);
            EXPECT_EQ(mailbox.GetErrorText(), FileErrorText(c.expected, Base() + c.pszSuffix));
            EXPECT_EQ(mailbox.AddMessage("Subject: x", "b", {}, 0), -1);
        }
        // Half a header is not left for the next opener to trust.
        EXPECT_EQ(m_dir.ReadFile(std::string("Inbox") + c.pszSuffix), "");
        CMailbox mailbox(Base(), Svc());
        EXPECT_TRUE(mailbox.IsOpen());
        EXPECT_EQ(mailbox.AddMessage("Subject: x", "b", {}, 0), 0);
    }
    // These failures are told through GetOpenStatus and GetErrorText; the reporter handed to the
    // mailboxes gets no text.
    EXPECT_TRUE(m_reporter.m_arrTexts.empty());
}

TEST_F(MailboxTest, AnUnreadableRecordIsReportedNotShifted)
{
    Record first;
    first.dwState = 11;
    first.strFrom = "first sender";
    // Skipped bytes push From and Subject beyond the first read of the record.
    Record far;
    far.dwState = 22;
    far.dwFlags = 4;
    // 5000 bytes in the middle of the record make reading it take two reads, so the cases below
    // can fail the first or the second.
    far.strSkipped = std::string(5000, 's');
    far.strFrom = "far sender";
    far.strSubject = "far subject";
    WritePair({first, far}, {Block("h", "a"), Block("h", "b")});

    struct {
        uint64_t nCall;
        FaultKind kind;
    } cases[] = {{1, FaultKind::Generic},
                 {1, FaultKind::ShortReadReportedAsSuccess},
                 {2, FaultKind::Generic},
                 {2, FaultKind::ShortReadReportedAsFailure}};
    CFaultInjectionEnv env(CEnv::Default());
    CMailbox mailbox(Base(), Svc(&env));
    // Opening makes reads of its own, so the faults are armed after it and count just the reads of
    // the calls under test.
    ASSERT_EQ(mailbox.GetMessageCount(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nCall) + " " + std::to_string(static_cast<int>(c.kind)));
        env.Arm({c.nCall, false, c.kind, FaultScope::Reads});
        IndexRecord record;
        record.strFrom = "untouched";
        EXPECT_FALSE(mailbox.GetIndexRecord(1, &record));
        EXPECT_TRUE(env.HasFired());
        EXPECT_EQ(record.strFrom, "untouched");

        // Armed again because the fault was used up by the call above; GetInfo reads the record
        // anew.
        env.Arm({c.nCall, false, c.kind, FaultScope::Reads});
        uint32_t dwValue = 99;
        // A record that cannot be read gives 0, the same as a message number out of range, and 99
        // is left in place. The real state, 22, must not be replaced by a value taken from a
        // half-read record.
        EXPECT_EQ(mailbox.GetInfo(1, InfoState, &dwValue), 0);
        EXPECT_EQ(dwValue, 99u);
    }
    env.Disarm();
    IndexRecord record;
    ASSERT_TRUE(mailbox.GetIndexRecord(1, &record));
    EXPECT_EQ(record.dwState, 22u);
    EXPECT_EQ(record.strFrom, "far sender");
    EXPECT_EQ(record.strSubject, "far subject");
    uint32_t dwValue = 0;
    EXPECT_EQ(mailbox.GetInfo(1, InfoPriority, &dwValue), 4);
    EXPECT_EQ(mailbox.GetInfo(0, InfoState, &dwValue), 11);
}

TEST_F(MailboxTest, DataCoverage)
{
    const std::string strA = Block("h", "a");
    const std::string strB = Block("h", "bb");
    const uint32_t nA = 25;
    // The blocks are 81 and 82 bytes long, so the second starts at 106 and the data ends at 188.
    // Leaving off ten bytes of the first, for example, uncovers 96..105.
    const uint32_t nB = 25 + static_cast<uint32_t>(strA.size());
    const uint32_t nEnd = nB + static_cast<uint32_t>(strB.size());
    auto record = [](uint32_t dwOffset, uint32_t dwLength, unsigned char nDeleted = 0) {
        Record r;
        r.dwOffset = dwOffset;
        r.dwLength = dwLength;
        r.nDeleted = nDeleted;
        return RecordBytes(r);
    };
    const std::string strData = std::string(fmt::Signature) + strA + strB;
    auto bytes = [](uint32_t nFirst, uint32_t nLast) {
        return "bytes " + std::to_string(nFirst) + ".." + std::to_string(nLast) +
               " of the data file belong to no record";
    };
    // Empty records are allowed anywhere, even inside the signature or far behind the end, because
    // they claim no bytes, and deleted records still own their blocks. Record numbers in the texts
    // count from 0 in index order, deleted ones included.
    struct {
        const char* pszName;
        std::string strRecords;
        std::string strData;
        std::string strProblem; // "": covered
    } cases[] = {
        {"live and deleted, out of order, an empty one anywhere",
         record(nB, nEnd - nB, 1) + record(7, 0) + record(nA, nB - nA) + record(1u << 30, 0), strData, ""},
        {"no records, only the signature", "", std::string(fmt::Signature), ""},
        {"bytes behind the last block", record(nA, nB - nA), strData, bytes(nB, nEnd - 1)},
        {"a gap between blocks", record(nB, nEnd - nB) + record(nA, nB - nA - 10), strData, bytes(nB - 10, nB - 1)},
        {"a block inside another", record(nA, nEnd - nA) + record(nB, 5), strData, "record 1 overlaps record 0"},
        {"a block over the signature", record(20, nB - 20) + record(nB, nEnd - nB), strData,
         "record 0 overlaps the data file's signature"},
        {"a block past the end", record(nA, nB - nA) + record(nB, nEnd - nB + 1), strData,
         "record 1 points past the end of the data file"},
        {"a block far beyond the end", record(nA, nEnd - nA) + record(1u << 30, 10), strData,
         "record 1 points past the end of the data file"},
        {"a data file cut inside its signature", "", "1111", "the data file is shorter than its signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_dir.WriteFile("Inbox.qoc", IndexHeader() + c.strRecords);
        m_dir.WriteFile("Inbox.qbx", c.strData);
        // Inspect opens these pairs without changing them, so even a data file cut inside its
        // signature can be looked at as it is.
        CMailbox mailbox(Base(), Svc(), MailboxAccess::Inspect);
        ASSERT_TRUE(mailbox.IsOpen());
        std::string strProblem;
        EXPECT_EQ(mailbox.CheckDataCoverage(&strProblem), c.strProblem.empty());
        EXPECT_EQ(strProblem, c.strProblem);
    }
}

TEST_F(MailboxTest, AppendsKeepTheDataCovered)
{
    CMailbox mailbox(Base(), Svc());
    EXPECT_TRUE(mailbox.CheckDataCoverage(nullptr));
    ASSERT_EQ(mailbox.AddMessage("Subject: one", "1", {}, 0), 0);
    // The check has to count the waiting block as part of the data file, because its record is
    // already in the index.
    EXPECT_TRUE(mailbox.CheckDataCoverage(nullptr)); // still in memory
    ASSERT_TRUE(mailbox.Flush());
    // At 2 MiB this message is too large to wait in memory, so the coverage is checked once with a
    // waiting append and once after a direct write.
    ASSERT_EQ(mailbox.AddMessage("Subject: two", std::string(2 << 20, '2'), {}, 0), 1);
    EXPECT_TRUE(mailbox.CheckDataCoverage(nullptr));

    CMailbox missingData(m_dir.Path("nowhere/Box"), Svc());
    std::string strProblem;
    EXPECT_FALSE(missingData.CheckDataCoverage(&strProblem));
    EXPECT_EQ(strProblem, "the data file is not open");
}

TEST_F(MailboxTest, WholeBlocksAreToldApartFromEmptyAndUnreadableOnes)
{
    const std::string strWithNul = Block("Subject: nul", std::string("a\0b", 3), "", {"x"});
    const std::string strEmptySections = Block("", "");
    Record past;   // runs past the end of the data file
    Record beyond; // starts beyond it
    beyond.dwOffset = 1u << 30;
    beyond.dwLength = 10;
    Record empty; // zero length
    empty.dwOffset = 25;
    std::string strData = std::string(fmt::Signature) + strWithNul + strEmptySections;
    Record whole;
    whole.dwOffset = 25;
    whole.dwLength = static_cast<uint32_t>(strWithNul.size());
    Record sections;
    sections.dwOffset = whole.dwLength + 25;
    sections.dwLength = static_cast<uint32_t>(strEmptySections.size());
    past.dwOffset = sections.dwOffset;
    // Shares the place of the empty sections but claims one byte more than the file has, the
    // smallest overrun there can be.
    past.dwLength = sections.dwLength + 1;
    m_dir.WriteFile("Inbox.qoc", IndexHeader() + RecordBytes(whole) + RecordBytes(sections) + RecordBytes(empty) +
                                     RecordBytes(past) + RecordBytes(beyond));
    m_dir.WriteFile("Inbox.qbx", strData);

    CFaultInjectionEnv env(CEnv::Default());
    CMailbox mailbox(Base(), Svc(&env));
    ASSERT_EQ(mailbox.GetMessageCount(), 5);
    struct {
        int n;
        bool bWhole;
        std::string strBlock;
    } cases[] = {
        {0, true, strWithNul}, {1, true, strEmptySections}, {2, true, ""},       {3, false, "kept"},
        {4, false, "kept"},    {5, false, "kept"},          {-1, false, "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::string strBlock = "kept";
        // A zero-length record is a whole block that happens to be empty, so it succeeds and
        // clears the string. A block that runs past the end, or a number out of range, fails and
        // leaves "kept".
        EXPECT_EQ(mailbox.ReadMessageBlock(c.n, &strBlock), c.bWhole);
        EXPECT_EQ(strBlock, c.strBlock);
    }
    // An empty header section is an empty header, not an unreadable block.
    EXPECT_EQ(mailbox.GetHeader(1), "");
    EXPECT_EQ(mailbox.GetBody(1), "");
    // The lenient section reads still give what the file holds.
    EXPECT_EQ(mailbox.GetBody(3), "");
    EXPECT_EQ(mailbox.GetHeader(3), "");
    EXPECT_EQ(mailbox.GetBody(0), std::string("a\0b", 3));

    env.AddRule(BrokenReads(".qbx"));
    std::string strBlock = "kept";
    EXPECT_FALSE(mailbox.ReadMessageBlock(1, &strBlock));
    EXPECT_EQ(strBlock, "kept");
    // Message 0 gave its body a moment ago, but the failed read of message 1 came in between. The
    // earlier text is not kept across that, so the body would have to be read again.
    EXPECT_EQ(mailbox.GetBody(0), "");
    EXPECT_EQ(mailbox.GetHeader(1), "");

    std::filesystem::remove(m_dir.Path("Inbox.qbx"));
    CMailbox withoutData(Base(), Svc(), MailboxAccess::Inspect);
    // The first mailbox is still open for update here, so its hold on the index does not keep an
    // Inspect opener from counting the messages.
    EXPECT_EQ(withoutData.GetMessageCount(), 5);
    // Record 2 has zero length and was read whole above. Without a data file even that is refused.
    EXPECT_FALSE(withoutData.ReadMessageBlock(2, &strBlock));
}

TEST_F(MailboxTest, RecordValuesAreTheParsersOnTheStoredHeader)
{
    CScriptedIdentifiers ids;
    m_pIdentifiers = &ids;
    const char* headers[] = {
        "From: Ann\r\n\t<ann@example.org>\r\nSubject: Quarterly\r\n\tfigures\r\nX-Priority: 1\r\n",
        // Stamping adds the line end the last line lacked.
        "Subject: last line\r\nReceived: by relay; Tue, 15 Dec 2026 02:26:21 -0800",
        "  \r\nfrom: lower\r\nDelivery-Date: Tue 15 Dec 2026 02:26:21 EST\r\n\r\n",
        "",
        "X-Priority: 2 (High)\nFrom: bare line feeds\n",
    };
    CMailbox mailbox(Base(), Svc());
    for (const char* pszHeader : headers) {
        SCOPED_TRACE(pszHeader);
        const int n = mailbox.AddMessage(pszHeader, "b", {}, 0);
        ASSERT_GE(n, 0);
        // The parser gets the header as stored, after stamping, and not the text passed in.
        // Whoever rebuilds an index record from the data file then arrives at the same values.
        const CMessageParser parser(mailbox.GetHeader(n));
        IndexRecord record;
        ASSERT_TRUE(mailbox.GetIndexRecord(n, &record));
        EXPECT_EQ(record.strFrom, parser.GetFrom());
        EXPECT_EQ(record.strSubject, parser.GetSubject());
        // The index cuts the date to its fixed field, so the parser's value has to be cut in the
        // same way before comparing.
        EXPECT_EQ(record.strDate, parser.GetDate().substr(0, fmt::IndexRecord::DateSize));
        EXPECT_EQ((record.dwFlags & fmt::IndexRecord::FlagHighPriority) != 0, parser.IsHighPriority());
    }
    IndexRecord first;
    ASSERT_TRUE(mailbox.GetIndexRecord(0, &first));
    EXPECT_EQ(first.strFrom, "Ann <ann@example.org>");
    IndexRecord second;
    ASSERT_TRUE(mailbox.GetIndexRecord(1, &second));
    EXPECT_EQ(second.strDate, "15 Dec 2026 02:26:21");
}

TEST_F(MailboxTest, NotesAreReadByTheSectionRules)
{
    {
        CMailbox mailbox(Base("Appended"), Svc());
        CMailMessage message;
        message.SetHeader("Subject: with notes");
        message.SetNotes("remember " + std::string(3000, 'n'));
        ASSERT_EQ(mailbox.AppendMessage(&message, true), 0);
        ASSERT_EQ(mailbox.AddMessage("Subject: plain", "b", {}, 0), 1);
        EXPECT_EQ(mailbox.GetNotes(0), ("remember " + std::string(3000, 'n')).substr(0, fmt::MaxNotesWrite));
        EXPECT_EQ(mailbox.GetNotes(1), "");
        EXPECT_EQ(mailbox.GetNotes(2), "");
    }

    // The block has a header but no notes tags. GetNotes then gives the whole block, unlike the
    // appended message above, whose notes section is present but empty.
    const std::string strNoNotes = "\r\n" + std::string(fmt::RecordMarker) + "\r\n<qv-header>h<\\qv-header>";
    WritePair({Record()}, {strNoNotes});
    CMailbox written(Base(), Svc());
    EXPECT_EQ(written.GetNotes(0), strNoNotes); // a missing tag gives the whole block
}

TEST_F(MailboxTest, AMessageWithAnEmptyHeaderIsCopied)
{
    WritePair({Record()}, {Block("", "body only", "", {"att"})});
    CMailbox source(Base(), Svc(), MailboxAccess::Inspect);
    // Tells an empty header from an unreadable block before copying, since GetHeader gives an
    // empty string for both.
    ASSERT_TRUE(source.ReadMessageBlock(0, nullptr));
    std::vector<std::string> arrAttachments;
    source.GetAttachments(arrAttachments, 0);
    {
        CMailbox copy(Base("Copy"), Svc());
        ASSERT_EQ(copy.AddMessage(source.GetHeader(0), source.GetBody(0), arrAttachments, 0), 0);
        ASSERT_TRUE(copy.Flush());
    }
    CMailbox copy(Base("Copy"), Svc());
    std::string strBlock;
    ASSERT_TRUE(copy.ReadMessageBlock(0, &strBlock));
    // A blank header is not stamped, so the copy can match the source byte for byte.
    EXPECT_EQ(strBlock, Block("", "body only", "", {"att"}));
}

TEST_F(MailboxTest, NoFailedWriteIsReportedAsSuccess)
{
    // Every write of a run of appends fails in turn: when the appends and
    // Flush said yes, every message is there; otherwise the files hold the
    // first messages, each whole, and no byte that belongs to none.
    const std::vector<std::string> arrBodies = {"one", std::string(3 << 20, 'b'), "three"};
    CFaultInjectionEnv env(CEnv::Default());
    for (FaultKind kind : {FaultKind::Generic, FaultKind::ShortWrite, FaultKind::DiskFull}) {
        // Fails one write after another and stops after the first run in which the fault did not
        // fire, that is, when the run needed fewer writes than nCall.
        for (uint64_t nCall = 1;; ++nCall) {
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", write " + std::to_string(nCall));
            std::filesystem::remove(m_dir.Path("Inbox.qoc"));
            std::filesystem::remove(m_dir.Path("Inbox.qbx"));
            bool bAllTold = true;
            env.Arm({nCall, false, kind, FaultScope::Writes});
            {
                CRecordingReporter quiet;
                CMailbox mailbox(Base(), TestServices(&env, &quiet));
                ;
                // The call stands to the left of &&, so the later messages are still tried after
                // one was refused. An append that wrongly succeeded after a failure would show up
                // in the files.
                for (const std::string& strBody : arrBodies)
                    bAllTold = mailbox.AddMessage("Subject: s", strBody, {}, 0) >= 0 && bAllTold;
                bAllTold = mailbox.Flush() && bAllTold;
                if (!bAllTold) {
                    EXPECT_NE(mailbox.GetErrorText(), "");
                }
            }
            // Asked after the mailbox has closed, so that writes made while closing count as part
            // of the run too.
            const bool bFired = env.HasFired();
            env.Disarm();
            CMailbox reopened(Base(), Svc());
            // A failed flush of the disk's cache may still leave every message.
            if (bAllTold) {
                ASSERT_EQ(reopened.GetMessageCount(), 3);
            }
            // Comparing by position demands that the survivors are the first messages in order.
            // Keeping "one" and "three" without the large one between them would not pass.
            for (int n = 0; n < reopened.GetMessageCount(); ++n) {
                std::string strBlock;
                ASSERT_TRUE(reopened.ReadMessageBlock(n, &strBlock));
                EXPECT_EQ(reopened.GetBody(n), arrBodies[static_cast<size_t>(n)]);
            }
            std::string strProblem;
            EXPECT_TRUE(reopened.CheckDataCoverage(&strProblem)) << strProblem;
            if (!bFired)
                break;
        }
    }
}

// Data files whose first flush fails, as a disk that lost written bytes
// tells it: once, to whoever flushes first.
class CFirstFlushFailsEnv : public CEnvWrapper {
public:
    CFirstFlushFailsEnv() : CEnvWrapper(CEnv::Default()) {}

    std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) override
    {
        // A failed opening and files other than .qbx pass through unchanged, so the index keeps
        // its normal flushes.
        std::unique_ptr<CFile> pFile = CEnvWrapper::OpenFile(strPath, mode, pStatus);
        if (!pFile || !strPath.ends_with(".qbx"))
            return pFile;
        return std::make_unique<CFailingFile>(std::move(pFile));
    }

private:
    class CFailingFile : public CFileWrapper {
    public:
        using CFileWrapper::CFileWrapper;
        bool Sync() override
        {
            // Exchange reads and sets the flag in one step. The flush behind the writer and the
            // one made by Flush may run on different threads, and still exactly one of them sees
            // false and fails.
            if (!m_bFailed.exchange(true)) {
                errno = EIO;
                return false;
            }
            return CFileWrapper::Sync();
        }

    private:
        std::atomic<bool> m_bFailed = false;
    };
};

// Appends of many megabytes are flushed behind the writer; a failure met
// there must fail Flush, though the flush Flush makes itself succeeds.
TEST_F(MailboxTest, AFlushThatFailedBehindTheAppendsFailsFlush)
{
    CFirstFlushFailsEnv env;
    CMailbox mailbox(Base(), Svc(&env));
    ASSERT_TRUE(mailbox.IsOpen());
    const std::string strBody(1 << 20, 'b');
    // Appends at least twice the step in bodies alone, enough for a flush to be started before
    // Flush is called. That one uses up the single failure, so Flush has to remember it.
    for (uint64_t n = 0; n < 2 * CBackgroundFlush::DefaultStep; n += strBody.size())
        ASSERT_GE(mailbox.AddMessage("Subject: big", strBody, {}, 0), 0);
    EXPECT_FALSE(mailbox.Flush());
    EXPECT_EQ(mailbox.GetErrorText(), "An unknown error occurred while accessing " + Base() + ".qbx.");
}

TEST_F(MailboxTest, FlushSaysNoWhileTheCountsAreNotWritten)
{
    CFaultInjectionEnv env(CEnv::Default());
    // A new file's header goes out in a write that starts at 0, so this rule lets the opening
    // through and hits the later update of the counts.
    env.AddRule(BrokenWrite(".qoc", fmt::IndexHeader::RecordCountOffset, EIO));
    CMailbox mailbox(Base(), Svc(&env));
    ASSERT_TRUE(mailbox.IsOpen());
    // The message itself lands; only the header's counts do not.
    ASSERT_EQ(mailbox.AddMessage("Subject: s", "b", {}, 0), 0);
    EXPECT_FALSE(mailbox.Flush());
    EXPECT_EQ(mailbox.GetErrorText(), "An unknown error occurred while accessing " + Base() + ".qoc.");
    // With the fault gone a second Flush writes the counts and succeeds.
    env.Disarm();
    EXPECT_TRUE(mailbox.Flush());
    EXPECT_EQ(ReadU32(Index(), fmt::IndexHeader::RecordCountOffset), 1u);
    // Unlike a failed write of messages, failed counts do not close the mailbox to further
    // appends.
    EXPECT_EQ(mailbox.AddMessage("Subject: s", "b", {}, 0), 1);
}

} // namespace

namespace {

// A large block is written straight from the message's texts, behind the
// appends still waiting: a write that fails anywhere in it, or in the
// records behind it, leaves both files as they were.
TEST_F(MailboxTest, AFailureInsideALargeBlockLeavesBothFilesAsTheyWere)
{
    const std::string strBig(300 << 10, 'b');
    const std::string strWaiting = Block("Subject: waiting", "w");
    struct {
        const char* pszSuffix;
        size_t nBudget;
    } cases[] = {
        {".qbx", 10},                                    // in the appends that waited
        {".qbx", strWaiting.size() + 100},               // in the large block's leading parts
        {".qbx", strWaiting.size() + (200 << 10)},       // in its body
        {".qbx", strWaiting.size() + (300 << 10) + 120}, // in its closing parts
        {".qoc", 200},                                   // in the records behind it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszSuffix) + " after " + std::to_string(c.nBudget) + " bytes");
        std::filesystem::remove(m_dir.Path("Inbox.qoc"));
        std::filesystem::remove(m_dir.Path("Inbox.qbx"));
        {
            CMailbox mailbox(Base(), Svc());
            ASSERT_EQ(mailbox.AddMessage("Subject: kept", "one", {}, 0), 0);
        }
        const std::string strIndexBefore = Index();
        const std::string strDataBefore = Data();
        CFaultInjectionEnv env(CEnv::Default());
        env.AddRule(FullAfter(c.pszSuffix, c.nBudget));
        {
            CMailbox mailbox(Base(), Svc(&env));
            ASSERT_TRUE(mailbox.IsOpen());
            // The small message waits in memory and gets number 1. The large one behind it sets
            // off the writing of both, so its failure takes back the waiting message as well and
            // the count returns to 1.
            ASSERT_EQ(mailbox.AddMessage("Subject: waiting", "w", {}, 0), 1);
            EXPECT_EQ(mailbox.AddMessage("Subject: large", strBig, {std::string(1000, 'a')}, 0), -1);
            EXPECT_FALSE(mailbox.Flush());
            EXPECT_EQ(mailbox.GetMessageCount(), 1);
            EXPECT_NE(mailbox.GetErrorText(), "");
        }
        EXPECT_EQ(Data(), strDataBefore);
        EXPECT_EQ(Index().size(), strIndexBefore.size());
        CMailbox mailbox(Base(), Svc());
        EXPECT_EQ(mailbox.GetMessageCount(), 1);
        // Bytes of the failed write left in the data file would belong to no record, and this
        // check would name them.
        EXPECT_TRUE(mailbox.CheckDataCoverage(nullptr));
    }
}

TEST_F(MailboxTest, ALargeBlockIsStoredByteForByteBetweenSmallOnes)
{
    CScriptedIdentifiers ids;
    m_pIdentifiers = &ids;
    const std::string strBig(400 << 10, 'b');
    {
        CMailbox mailbox(Base(), Svc());
        ASSERT_EQ(mailbox.AddMessage("Subject: before", "1", {}, 0), 0);
        CMailMessage large;
        large.SetHeader("Subject: large");
        large.SetBody(strBig);
        large.SetNotes("n");
        large.SetAttachments({std::string(70 << 10, 'a'), "small"});
        // Appended unstamped, so it takes no identifier from the script. The message after it
        // therefore gets the second identifier, not the third.
        ASSERT_EQ(mailbox.AppendMessage(&large, false), 1);
        ASSERT_EQ(mailbox.AddMessage("Subject: after", "3", {}, 0), 2);
        EXPECT_TRUE(mailbox.GetBody(1) == strBig);
        ASSERT_TRUE(mailbox.Flush());
    }
    const std::string strExpected =
        std::string(fmt::Signature) +
        Block("Subject: before\r\nZVL-UIDL:0000000A-BBBB-CCCC-DDDD-000000000001\r\n\r\n", "1") +
        Block("Subject: large", strBig, "n", {std::string(70 << 10, 'a'), "small"}) +
        Block("Subject: after\r\nZVL-UIDL:0000000A-BBBB-CCCC-DDDD-000000000002\r\n\r\n", "3");
    // Order matters here as much as content: the first message was still waiting when the large
    // one was written directly, and it has to end up in front of it.
    EXPECT_TRUE(Data() == strExpected);
    CMailbox mailbox(Base(), Svc());
    ASSERT_EQ(mailbox.GetMessageCount(), 3);
    EXPECT_TRUE(mailbox.CheckDataCoverage(nullptr));
    IndexRecord record;
    ASSERT_TRUE(mailbox.GetIndexRecord(1, &record));
    EXPECT_EQ(record.strSubject, "large");
    EXPECT_EQ(record.dwFlags, fmt::IndexRecord::FlagHasAttachment);
}

// ViewMessage reads ahead in large pieces; what it shows is what the
// section getters show, whether a block lies inside one piece, across two,
// beyond the piece size, or still waits to be written.
TEST_F(MailboxTest, ViewedMessagesAreTheSectionsOfEachBlock)
{
    CScriptedIdentifiers ids;
    m_pIdentifiers = &ids;
    CMailbox mailbox(Base(), Svc());
    ASSERT_TRUE(mailbox.IsOpen());
    for (int i = 0; i < 6000; ++i) {
        std::vector<std::string> arrAttachments;
        // The second attachment is empty, so a view that leaves out empty sections would give one
        // entry where the getter gives two.
        if (i % 7 == 0)
            arrAttachments = {"att" + std::to_string(i), ""};
        const std::string strBody = i == 2500 ? std::string(3 << 20, 'x') : std::string(100 + i % 300, 'b');
        ASSERT_EQ(mailbox.AddMessage("Subject: " + std::to_string(i), strBody, arrAttachments, 0), i);
    }
    ASSERT_TRUE(mailbox.Flush());
    CMailMessage waiting;
    waiting.SetHeader("Subject: waiting");
    waiting.SetNotes("kept notes");
    // Appended after the flush, so this is the one message a view has to serve from memory and not
    // from the file.
    ASSERT_EQ(mailbox.AppendMessage(&waiting, false), 6000);

    BlockTexts texts;
    for (int n = 0; n <= 6000; ++n) {
        ASSERT_TRUE(mailbox.ViewMessage(n, &texts)) << n;
        const std::string strHeader(texts.strHeader);
        const std::string strBody(texts.strBody);
        const std::string strNotes(texts.strNotes);
        const std::vector<std::string> arrViewed(texts.arrAttachments.begin(), texts.arrAttachments.end());
        std::vector<std::string> arrAttachments;
        mailbox.GetAttachments(arrAttachments, n);
        ASSERT_EQ(strHeader, mailbox.GetHeader(n)) << n;
        ASSERT_EQ(strBody, mailbox.GetBody(n)) << n;
        ASSERT_EQ(strNotes, mailbox.GetNotes(n)) << n;
        ASSERT_EQ(arrViewed, arrAttachments) << n;
        // The stamp of a stored message is part of its header, so a view has no separate stamp
        // line to give.
        ASSERT_TRUE(texts.strStampLine.empty());
    }
    // The last round leaves the view of message 6000 in texts, the message that was not flushed.
    EXPECT_EQ(texts.strNotes, "kept notes");
    EXPECT_FALSE(mailbox.ViewMessage(6001, &texts));
    EXPECT_FALSE(mailbox.ViewMessage(-1, &texts));
}

TEST_F(MailboxTest, AViewOfABlockThatCannotBeReadFails)
{
    {
        CMailbox mailbox(Base(), Svc());
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(mailbox.AddMessage("Subject: s", "body", {}, 0), i);
    }
    // A block the data file does not hold whole.
    std::filesystem::resize_file(m_dir.Path("Inbox.qbx"), Data().size() - 5);
    CFaultInjectionEnv env(CEnv::Default());
    CMailbox mailbox(Base(), Svc(&env));
    ASSERT_TRUE(mailbox.IsOpen());
    BlockTexts texts;
    EXPECT_FALSE(mailbox.ViewMessage(2, &texts));
    // A data file that cannot be read at all.
    env.AddRule(BrokenReads(".qbx"));
    // Messages 0 and 1 are whole in the file, so it is the failing read that makes their views
    // fail, not their places.
    EXPECT_FALSE(mailbox.ViewMessage(0, &texts));
    EXPECT_FALSE(mailbox.ViewMessage(1, &texts));
}

} // namespace
