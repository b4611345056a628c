/*
 * Runs the command-line program on mailboxes in a temporary folder and checks its exit code, its
 * two output streams and the files it leaves. The mailboxes come from the add command, from
 * CMailbox in the test's own process, or from index (.qoc) and data (.qbx) bytes written by hand,
 * which allows damaged pairs. JSON output is read as one object per line. Exit code 2 stands for
 * arguments the program cannot use, 1 for work that failed, and 0 also for a list with unreadable
 * rows in it.
 */
#include "CommandRunner.h"
#include "TempDir.h"
#include "TestServices.h"
#include "store/MailboxFiles.h"

#include "store/Mailbox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// Undoes the byte-to-code-point mapping of the JSON output.
std::string JsonTextToBytes(const std::string& strUtf8)
{
    // Each byte was written as the code point of the same value, so bytes from 0x80 up arrive as
    // two UTF-8 bytes and are folded back into one here.
    std::string strBytes;
    for (size_t i = 0; i < strUtf8.size(); ++i) {
        auto b = static_cast<unsigned char>(strUtf8[i]);
        if (b < 0x80) {
            strBytes.push_back(static_cast<char>(b));
        } else {
            // U+0080 to U+00FF have no other lead bytes than these two. Anything else means that
            // the output did not map byte to code point.
            EXPECT_TRUE(b == 0xC2 || b == 0xC3) << "code point above U+00FF";
            // Five bits of the lead byte and six of the next: C3 A9 gives 0xC0 | 0x29 = 0xE9. The
            // ++i takes the second byte, so the loop does not see it again.
            strBytes.push_back(
                static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(strUtf8[++i]) & 0x3F)));
        }
    }
    return strBytes;
}

// GoogleTest builds a new fixture object for each test, so every test starts with a temporary
// folder of its own.
class StoreCommandsTest : public ::testing::Test {
protected:
    CommandResult Run(const std::vector<std::string>& arrArgs) { return RunCommand(PELLOQUIN_BINARY, arrArgs); }
    CTempDir m_dir;
};

TEST_F(StoreCommandsTest, AddedMessagesComeBackByteForByteAsJson)
{
    // Latin-1 bytes that are not valid UTF-8: they would not survive being taken for text on the
    // way to JSON.
    const std::string strHeader = "From: J\xE9r\xF4me <j@example.org>\r\nSubject: caf\xE9\r\n";
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    const std::string strAttachment("\x00\x01\xFF\xB1 raw", 8);
    m_dir.WriteFile("h", strHeader);
    m_dir.WriteFile("b", "line one\r\nline two");
    m_dir.WriteFile("a", strAttachment);
    const std::string strBase = m_dir.Path("box/Inbox");
    m_dir.MakeDir("box");

    CommandResult first = Run({"add", strBase, "--header", m_dir.Path("h"), "--body", m_dir.Path("b"), "--attach",
                               m_dir.Path("a"), "--attach", m_dir.Path("b"), "--state", "5"});
    ASSERT_EQ(first.nExitCode, 0) << first.strErr;
    // add prints the new message's number, counted from 0, as its whole output.
    EXPECT_EQ(first.strOut, "0\n");
    m_dir.WriteFile("h2", strHeader + "Date: Tue, 15 Dec 2026 01:26:21 +0100\r\n");
    CommandResult second = Run({"add", strBase, "--header", m_dir.Path("h2"), "--body", m_dir.Path("b")});
    EXPECT_EQ(second.strOut, "1\n");

    CommandResult shown = Run({"show", strBase, "--json"});
    ASSERT_EQ(shown.nExitCode, 0) << shown.strErr;
    std::vector<nlohmann::json> arrLines;
    std::istringstream lines(shown.strOut);
    for (std::string strLine; std::getline(lines, strLine);)
        arrLines.push_back(nlohmann::json::parse(strLine));
    // Has to stop the test on failure, since both lines are indexed below.
    ASSERT_EQ(arrLines.size(), 2u);
    EXPECT_EQ(arrLines[0]["schema"], 1);

    // Opened after both adds have ended, to inspect. The expected header and length come from the
    // store's own reading and not from the input files.
    CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
    const nlohmann::json& message = arrLines[0];
    EXPECT_EQ(message["number"], 0);
    // The first block lies right behind the 25-byte signature that opens the data file.
    EXPECT_EQ(message["offset"], 25);
    EXPECT_EQ(message["state"], 5);
    EXPECT_EQ(message["flags"], 8);
    EXPECT_EQ(message["status"], 0x40);
    EXPECT_EQ(JsonTextToBytes(message["from"]), "J\xE9r\xF4me <j@example.org>");
    EXPECT_EQ(JsonTextToBytes(message["subject"]), "caf\xE9");
    EXPECT_EQ(JsonTextToBytes(message["header"]), mailbox.GetHeader(0));
    EXPECT_EQ(JsonTextToBytes(message["body"]), "line one\r\nline two");
    ASSERT_EQ(message["attachments"].size(), 2u);
    EXPECT_EQ(JsonTextToBytes(message["attachments"][0]), strAttachment);
    uint32_t dwLength = 0;
    mailbox.GetInfo(1, InfoLength, &dwLength);
    EXPECT_EQ(arrLines[1]["length"], dwLength);
    EXPECT_EQ(arrLines[1]["attachments"].size(), 0u);
    // The index's date has no zone; the header's date keeps it.
    EXPECT_TRUE(message["date_zoned"].is_null());
    EXPECT_EQ(arrLines[1]["date"], "15 Dec 2026 01:26:21");
    EXPECT_EQ(arrLines[1]["date_zoned"], "2026-12-15T01:26:21+01:00");
}

TEST_F(StoreCommandsTest, ShowNeverCreatesAMailbox)
{
    CommandResult result = Run({"show", m_dir.Path("Nothing")});
    EXPECT_EQ(result.nExitCode, 2);
    EXPECT_NE(result.strErr.find("Nothing.qoc"), std::string::npos);
    // A mistyped name must not leave an empty pair behind, so the folder is checked as well as the
    // message.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Root()));
}

TEST_F(StoreCommandsTest, ShowReadsAMailboxHeldByAnotherOpener)
{
    // Stays open in this process while the command runs, so show has to get by without sole
    // access. The add command in the same position is refused, as AddToAHeldMailboxSaysWhyOnce
    // checks.
    CMailbox holder(m_dir.Path("Held"), TestServices());
    ASSERT_EQ(holder.AddMessage("Subject: held", "b", {}, 0), 0);
    // Another process sees what has reached the files, not what this object still holds in memory.
    ASSERT_TRUE(holder.Flush());
    CommandResult result = Run({"show", m_dir.Path("Held")});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_NE(result.strOut.find("held"), std::string::npos);
}

TEST_F(StoreCommandsTest, UsageErrorsAndFailures)
{
    m_dir.WriteFile("h", "Subject: x");
    // Wrong or unreadable arguments end in 2, a mailbox that cannot be opened in 1. Asking for
    // help is a success, with or without a command.
    struct {
        std::vector<std::string> arrArgs;
        int nExitCode;
    } cases[] = {
        {{}, 2},
        {{"show"}, 2},
        {{"frobnicate"}, 2},
        {{"add", m_dir.Path("A"), "--body", m_dir.Path("h")}, 2},
        {{"add", m_dir.Path("A"), "--header", m_dir.Path("missing"), "--body", m_dir.Path("h")}, 2},
        {{"add", m_dir.Path("A"), "--header", m_dir.Path("h"), "--body", m_dir.Path("h"), "--state", "x"}, 2},
        // The index cannot be opened: no folder there.
        {{"add", m_dir.Path("no/A"), "--header", m_dir.Path("h"), "--body", m_dir.Path("h")}, 1},
        {{"--help"}, 0},
        {{"add", "--help"}, 0},
    };
    for (const auto& c : cases) {
        CommandResult result = Run(c.arrArgs);
        EXPECT_EQ(result.nExitCode, c.nExitCode) << ::testing::PrintToString(c.arrArgs) << result.strErr;
    }
    // Three of the cases name mailbox A with faulty arguments. Those must be found before the
    // mailbox is opened, or an index would stand here.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("A.qoc")));
}

// While it lives, files written by this process and the programs it starts
// cannot grow beyond nBytes: a write past that fails as on a full disk
// (EFBIG, with the signal that would kill the writer ignored).
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t nBytes)
    {
        // Ignored before the limit is lowered, so there is no moment in which a long write kills
        // the process. A started program inherits both the ignored signal and the limit, and its
        // write fails with EFBIG.
        m_pPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // The soft limit alone is lowered. The hard one stays, as an unprivileged process could
        // not raise it again in the destructor.
        limit.rlim_cur = nBytes;
        m_bSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undone in reverse order: the old limit is back before the signal gets its old handling.
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_pPreviousHandler);
    }
    // A copy would put the limit and the handler back a second time, perhaps while another limit
    // is in force.
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    bool IsSet() const { return m_bSet; }

private:
    rlimit m_previous{};
    void (*m_pPreviousHandler)(int);
    bool m_bSet = false;
};

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t CountOf(const std::string& strText, const std::string& strPart)
{
    size_t nCount = 0;
    for (size_t nPos = strText.find(strPart); nPos != std::string::npos; nPos = strText.find(strPart, nPos + 1))
        ++nCount;
    return nCount;
}

TEST_F(StoreCommandsTest, AddOnAFullDiskFailsAndPrintsNoNumber)
{
    m_dir.WriteFile("h", "Subject: big");
    // 64 KiB of body against a limit of 16 KiB, so the data file cannot take the message whole.
    m_dir.WriteFile("b", std::string(64 << 10, 'b'));
    const std::string strBase = m_dir.Path("Inbox");
    // Declared outside the block so that the limit ends with the command. The checks and the
    // reopened mailbox below then run without it.
    CommandResult result;
    {
        CFileSizeLimit limit(16 << 10);
        ASSERT_TRUE(limit.IsSet());
        result = Run({"add", strBase, "--header", m_dir.Path("h"), "--body", m_dir.Path("b")});
    }
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr, "pelloquin: the message could not be added to " + strBase +
                                 ": Disk full while accessing " + strBase + ".qbx.\n");
    // The failed add must leave a pair that still opens, holds no message and passes the coverage
    // check: no half-written block may remain counted.
    CMailbox mailbox(strBase, TestServices());
    EXPECT_EQ(mailbox.GetMessageCount(), 0);
    EXPECT_TRUE(mailbox.CheckDataCoverage(nullptr));
}

TEST_F(StoreCommandsTest, AddToAHeldMailboxSaysWhyOnce)
{
    m_dir.WriteFile("h", "Subject: x");
    CMailbox holder(m_dir.Path("Held"), TestServices());
    // Without a holder the add would succeed and the checks below would say nothing about sharing.
    ASSERT_TRUE(holder.IsOpen());
    CommandResult result = Run({"add", m_dir.Path("Held"), "--header", m_dir.Path("h"), "--body", m_dir.Path("h")});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strOut, "");
    // The whole error output is compared, so a second report of the same failure would show up
    // here.
    EXPECT_EQ(result.strErr,
              "pelloquin: A sharing violation occurred while accessing " + m_dir.Path("Held") + ".qoc.\n");
}

TEST_F(StoreCommandsTest, ShowFailsNamingWhatCannotBeRead)
{
    using namespace MailboxFiles;
    const std::string strBlock = Block("Subject: one", "first");
    MailboxFiles::Record readable;
    readable.dwOffset = 25;
    readable.dwLength = static_cast<uint32_t>(strBlock.size());
    readable.strSubject = "one";
    MailboxFiles::Record pastTheEnd = readable;
    // Starts at the first byte behind the end of the data file, which holds 25 bytes of signature
    // and the one block. None of its 10 bytes exist.
    pastTheEnd.dwOffset = 25 + readable.dwLength;
    pastTheEnd.dwLength = 10;
    pastTheEnd.strSubject = "two";
    const std::string strIndex = IndexHeader() + RecordBytes(readable) + RecordBytes(pastTheEnd);
    const std::string strData = std::string(MailboxFormat::Signature) + strBlock;
    m_dir.WriteFile("Box.qoc", strIndex);
    m_dir.WriteFile("Box.qbx", strData);
    // An index without a data file.
    m_dir.WriteFile("NoData.qoc", strIndex);
    // A folder in the place of the index exists but cannot be read as a file, hence "denied" and
    // not "not found".
    m_dir.MakeDir("Folder.qoc");
    m_dir.WriteFile("Folder.qbx", strData);
    // Both ends of the told range belong to it, hence the - 1.
    const std::string strPastEnd =
        std::to_string(pastTheEnd.dwOffset) + ".." + std::to_string(pastTheEnd.dwOffset + pastTheEnd.dwLength - 1);

    struct {
        const char* pszBase;
        std::string strErr;
        // The line for the readable message is still printed although the command fails on the
        // next one.
        size_t nLinesOut;
    } cases[] = {
        {"Box",
         "pelloquin: message 1: its block (bytes " + strPastEnd + ") cannot be read whole from " +
             m_dir.Path("Box.qbx") + "\n",
         1},
        {"NoData", "pelloquin: " + m_dir.Path("NoData.qbx") + " was not found.\n", 0},
        {"Folder", "pelloquin: Access to " + m_dir.Path("Folder.qoc") + " was denied.\n", 0},
    };
    for (const auto& c : cases) {
        for (const char* pszMode : {"", "--json"}) {
            SCOPED_TRACE(std::string(c.pszBase) + " " + pszMode);
            std::vector<std::string> arrArgs = {"show", m_dir.Path(c.pszBase)};
            // An empty mode must add nothing: passed on, it would be an argument of its own.
            if (*pszMode)
                arrArgs.push_back(pszMode);
            CommandResult result = Run(arrArgs);
            EXPECT_EQ(result.nExitCode, 1);
            EXPECT_EQ(result.strErr, c.strErr);
            EXPECT_EQ(CountOf(result.strOut, "\n"), c.nLinesOut);
        }
    }
    // Showing a damaged mailbox must not mend it or write to it in any other way.
    EXPECT_EQ(m_dir.ReadFile("Box.qoc"), strIndex);
    EXPECT_EQ(m_dir.ReadFile("Box.qbx"), strData);
}

TEST_F(StoreCommandsTest, RecordsSharingOneBlockShowItOnce)
{
    using namespace MailboxFiles;
    // A corrupt index: every record points at the one large block, or into it.
    const std::string strBlock = Block("Subject: big", std::string(256 << 10, 'x'));
    std::string strIndex = IndexHeader();
    constexpr int nRecords = 200;
    for (int i = 0; i < nRecords; ++i) {
        MailboxFiles::Record record;
        // Even records cover the whole block, odd ones start 100 bytes into it and are 100
        // shorter. They all end on the same byte, so the overlap has to be found for equal and for
        // unequal starts.
        record.dwOffset = 25 + (i % 2 ? 100 : 0);
        record.dwLength = static_cast<uint32_t>(strBlock.size()) - (i % 2 ? 100 : 0);
        strIndex += RecordBytes(record);
    }
    m_dir.WriteFile("Box.qoc", strIndex);
    m_dir.WriteFile("Box.qbx", std::string(MailboxFormat::Signature) + strBlock);
    CommandResult result = Run({"show", m_dir.Path("Box"), "--json"});
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(CountOf(result.strOut, "\n"), 1u);
    // 200 copies of a 256 KiB block would make about 50 MiB. Twice the block leaves room for the
    // JSON around a single copy.
    EXPECT_LT(result.strOut.size(), 2 * strBlock.size());
    EXPECT_EQ(CountOf(result.strErr, "overlaps a block already shown; not shown again\n"),
              static_cast<size_t>(nRecords - 1));
    // Message 1 is an odd record: it starts at 25 + 100 = 125 and ends with the block, whose last
    // byte is at 25 + its size - 1.
    EXPECT_NE(result.strErr.find("pelloquin: message 1: its block (bytes 125.." +
                                 std::to_string(25 + strBlock.size() - 1) + " of " + m_dir.Path("Box.qbx") + ")"),
              std::string::npos);
}

// "list" on an installation large enough to be measured on several threads:
// every mailbox's own figures land in its own row, and each folder's row and
// the root's sum the rows below them.
TEST_F(StoreCommandsTest, ListGivesEachOfManyMailboxesItsOwnFiguresAndSumsThem)
{
    using namespace MailboxFiles;
    constexpr int MailboxCount = 300;
    constexpr uint32_t BlockSize = 100;
    struct Expected {
        int nLive = 0;
        int nDeleted = 0;
        uint64_t nSize = 0;
        uint64_t nReclaimable = 0;
    };
    std::map<std::string, Expected> mapExpected;
    for (int k = 0; k < MailboxCount; ++k) {
        const std::string strFolder = "wd/F" + std::to_string(k % 3);
        m_dir.MakeDir(strFolder);
        Expected expected;
        // Live and deleted counts run in cycles of 5 and 3, so neighbours differ: mailbox 7 lies
        // in F1 with 2 live messages and 1 deleted.
        expected.nLive = k % 5;
        expected.nDeleted = k % 3;
        uint32_t dwBlocksEnd = 0;
        const std::string strIndex = IndexOverBlocks(expected.nLive, expected.nDeleted, BlockSize, &dwBlocksEnd);
        // k bytes behind the blocks make every mailbox's figures its own.
        expected.nSize = dwBlocksEnd + static_cast<uint64_t>(k);
        // What neither the signature nor a live block needs. Mailbox 7 has three blocks, ending at
        // 325, and 7 bytes more: 332 - 25 - 200 = 107, the deleted block and the tail.
        expected.nReclaimable = expected.nSize - 25 - uint64_t{BlockSize} * static_cast<uint64_t>(expected.nLive);
        const std::string strName = "F" + std::to_string(k % 3) + "/Box" + std::to_string(k);
        m_dir.WriteFile("wd/" + strName + ".qoc", strIndex);
        m_dir.WriteFile("wd/" + strName + ".qbx", std::string(expected.nSize, 'x'));
        mapExpected[strName] = expected;
    }

    CommandResult result = Run({"list", "--workdir", m_dir.Path("wd"), "--json"});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    std::map<std::string, Expected> mapSums;
    size_t nMailboxes = 0;
    std::istringstream lines(result.strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        const nlohmann::json row = nlohmann::json::parse(strLine);
        // Every line says which layout it has.
        EXPECT_EQ(row["schema"], 1);
        const std::string strPath = row["path"];
        if (row["kind"] != "mailbox") {
            // Rows of folders and of the root are kept aside and compared after the loop, when the
            // mailbox rows have been added up. The test so does not depend on the order of the
            // rows.
            mapSums[strPath] = {row["live"], row["deleted"], row["data_size"], row["reclaimable"]};
            continue;
        }
        ++nMailboxes;
        SCOPED_TRACE(strPath);
        // at() throws for a path that was not written, so an invented row fails the test instead
        // of being compared with zeros.
        const Expected& expected = mapExpected.at(strPath);
        EXPECT_EQ(row["live"], expected.nLive);
        EXPECT_EQ(row["deleted"], expected.nDeleted);
        EXPECT_EQ(row["data_size"], expected.nSize);
        EXPECT_EQ(row["size"], row["data_size"].get<uint64_t>() + row["index_size"].get<uint64_t>());
        EXPECT_EQ(row["reclaimable"], expected.nReclaimable);
        // Each mailbox counts towards the root, whose path is empty, and towards its folder, the
        // first two characters of its path ("F1/Box7" gives "F1").
        for (const std::string& strSum : {std::string(), strPath.substr(0, 2)}) {
            // The prefix keeps the sums apart from the mailboxes in the same map. A new sum starts
            // at zero, and std::map leaves the reference expected valid when an entry is added.
            Expected& sum = mapExpected["sum of " + strSum];
            sum.nLive += expected.nLive;
            sum.nDeleted += expected.nDeleted;
            sum.nSize += expected.nSize;
            sum.nReclaimable += expected.nReclaimable;
        }
    }
    EXPECT_EQ(nMailboxes, static_cast<size_t>(MailboxCount));
    ASSERT_EQ(mapSums.size(), 4u) << "the root and three folders";
    for (const auto& [strPath, sum] : mapSums) {
        SCOPED_TRACE("row " + strPath);
        const Expected& expected = mapExpected.at("sum of " + strPath);
        EXPECT_EQ(sum.nLive, expected.nLive);
        EXPECT_EQ(sum.nDeleted, expected.nDeleted);
        EXPECT_EQ(sum.nSize, expected.nSize);
        EXPECT_EQ(sum.nReclaimable, expected.nReclaimable);
    }
}

// An index that is no regular file is told as unreadable on its row, without
// waiting on it, and the other mailboxes are listed as ever.
TEST_F(StoreCommandsTest, ListTellsAnIndexItCannotReadAndGoesOn)
{
    using namespace MailboxFiles;
    m_dir.MakeDir("wd");
    // One live message of 10 bytes at offset 25, which the 35 bytes of the data file just cover.
    m_dir.WriteFile("wd/Good.qoc", IndexHeader(1) + RecordBytes([] {
                                       Record record;
                                       record.dwOffset = 25;
                                       record.dwLength = 10;
                                       return record;
                                   }()));
    m_dir.WriteFile("wd/Good.qbx", std::string(35, 'x'));
    // Opening a pipe for reading blocks until someone writes to it, and nobody does here. A list
    // that opened it like a file would hang.
    ASSERT_EQ(::mkfifo(m_dir.Path("wd/Pipe.qoc").c_str(), 0600), 0);
    m_dir.WriteFile("wd/Pipe.qbx", std::string(50, 'x'));

    CommandResult json = Run({"list", "--workdir", m_dir.Path("wd"), "--json"});
    CommandResult text = Run({"list", "--workdir", m_dir.Path("wd"), "--bytes"});

    ASSERT_EQ(json.nExitCode, 0) << json.strErr;
    EXPECT_EQ(text.nExitCode, 0) << text.strErr;
    std::map<std::string, nlohmann::json> mapRows;
    std::istringstream lines(json.strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        const nlohmann::json row = nlohmann::json::parse(strLine);
        mapRows[row["path"]] = row;
    }
    EXPECT_EQ(mapRows["Good"]["live"], 1);
    EXPECT_FALSE(mapRows["Good"].contains("problem"));
    // No counts can come from an unreadable index, but the size of the data file is still told.
    EXPECT_EQ(mapRows["Pipe"]["live"], 0);
    EXPECT_EQ(mapRows["Pipe"]["data_size"], 50);
    ASSERT_TRUE(mapRows["Pipe"].contains("problem")) << json.strOut;
    EXPECT_NE(mapRows["Pipe"]["problem"].get<std::string>().find("Pipe.qoc"), std::string::npos);
    // The root's sum goes on without the unreadable mailbox.
    EXPECT_EQ(mapRows[""]["live"], 1);
    // The text output must give the same reason as the JSON row.
    EXPECT_NE(text.strOut.find("unreadable: " + mapRows["Pipe"]["problem"].get<std::string>()), std::string::npos)
        << text.strOut;
}

} // namespace

namespace {

// A pair whose index is no mailbox index is not taken for an empty mailbox:
// show fails with the reason, list marks it unreadable, verify names it.
// An emptied pair (two files of 0 bytes) is a mailbox with no messages.
TEST_F(StoreCommandsTest, APairThatIsNoMailboxIsToldAsSuch)
{
    m_dir.MakeDir("wd");
    m_dir.WriteFile("wd/Junk.qoc", "garbage, not an index of any mailbox");
    m_dir.WriteFile("wd/Junk.qbx", "hello, not a mailbox either");
    m_dir.WriteFile("wd/Emptied.qoc", "");
    m_dir.WriteFile("wd/Emptied.qbx", "");
    // The same reason is expected from show, list and verify; what differs is the text around it
    // and the exit code, as list alone still ends in 0.
    const std::string strReason =
        "its index file " + m_dir.Path("wd/Junk.qoc") + " does not begin with a mailbox signature";

    CommandResult show = Run({"show", m_dir.Path("wd/Junk")});
    EXPECT_EQ(show.nExitCode, 1);
    EXPECT_EQ(show.strOut, "");
    EXPECT_EQ(show.strErr, "pelloquin: no mailbox at " + m_dir.Path("wd/Junk") + ": " + strReason + "\n");

    CommandResult list = Run({"list", "--workdir", m_dir.Path("wd")});
    EXPECT_EQ(list.nExitCode, 0) << list.strErr;
    EXPECT_NE(list.strOut.find("unreadable: " + strReason), std::string::npos) << list.strOut;

    CommandResult emptied = Run({"verify", "--workdir", m_dir.Path("wd"), "Emptied"});
    EXPECT_EQ(emptied.nExitCode, 0) << emptied.strOut;
    // Compared as a prefix, so that verify may say more after the count.
    EXPECT_EQ(emptied.strOut.rfind("Emptied: consistent, 0 messages", 0), 0u) << emptied.strOut;
    CommandResult junk = Run({"verify", "--workdir", m_dir.Path("wd"), "Junk"});
    EXPECT_EQ(junk.nExitCode, 1);
    EXPECT_NE(junk.strOut.find(strReason), std::string::npos) << junk.strOut;
    EXPECT_EQ(Run({"show", m_dir.Path("wd/Emptied")}).nExitCode, 0);
}

// list takes each mailbox's sizes and links from its folder's listing, not
// from a look at each path: what it shows must still be what a look at each
// path says, for every kind of file that may stand where a mailbox's file
// belongs.
TEST_F(StoreCommandsTest, ListShowsWhatALookAtEachPathSays)
{
    namespace fs = std::filesystem;
    using namespace MailboxFiles;
    uint32_t dwDataEnd = 0;
    const std::string strIndex = IndexOverBlocks(2, 1, 100, &dwDataEnd);
    m_dir.MakeDir("wd");
    // 60 bytes behind the blocks here, but 5 in the files under wd, so the size shows which file
    // was measured. The folder lies outside wd, so its files get no rows.
    m_dir.WriteFile("outside/Data.qbx", std::string(dwDataEnd + 60, 'x'));
    m_dir.WriteFile("outside/Index.qoc", strIndex);
    const struct {
        const char* pszName;
        // What stands at the data file's place: "file", "link" (to a file
        // outside), "dangling" (a link to nothing), "folder" or "none".
        const char* pszData;
        bool bIndexLinked;
    } cases[] = {
        {"Plain", "file", false},  {"DataLinked", "link", false},   {"DataDangling", "dangling", false},
        {"NoData", "none", false}, {"DataFolder", "folder", false}, {"IndexLinked", "file", true},
    };
    for (const auto& c : cases) {
        const std::string strBase = m_dir.Path("wd/") + c.pszName;
        // The link's target is a good index, so the row has real counts to show.
        if (c.bIndexLinked)
            fs::create_symlink(m_dir.Path("outside/Index.qoc"), strBase + ".qoc");
        else
            m_dir.WriteFile(std::string("wd/") + c.pszName + ".qoc", strIndex);
        const std::string strData = c.pszData;
        if (strData == "file")
            m_dir.WriteFile(std::string("wd/") + c.pszName + ".qbx", std::string(dwDataEnd + 5, 'x'));
        else if (strData == "link")
            fs::create_symlink(m_dir.Path("outside/Data.qbx"), strBase + ".qbx");
        else if (strData == "dangling")
            fs::create_symlink(m_dir.Path("outside/Nothing.qbx"), strBase + ".qbx");
        else if (strData == "folder")
            m_dir.MakeDir(std::string("wd/") + c.pszName + ".qbx");
    }

    CommandResult result = Run({"list", "--workdir", m_dir.Path("wd"), "--json"});

    ASSERT_EQ(result.nExitCode, 0) << result.strErr;
    std::map<std::string, nlohmann::json> mapRows;
    std::istringstream lines(result.strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        const nlohmann::json row = nlohmann::json::parse(strLine);
        mapRows[row["path"]] = row;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strBase = m_dir.Path("wd/") + c.pszName;
        // Checked before the lookup below, as operator[] would add an empty row for a missing
        // name.
        ASSERT_TRUE(mapRows.count(c.pszName)) << result.strOut;
        const nlohmann::json& row = mapRows[c.pszName];
        // Both calls follow links: the linked data file counts with its target's size. A dangling
        // link, a folder and a missing file count as 0.
        const uint64_t nDataSize = fs::is_regular_file(strBase + ".qbx") ? fs::file_size(strBase + ".qbx") : 0;
        EXPECT_EQ(row["data_size"], nDataSize);
        EXPECT_EQ(row["index_size"], fs::file_size(strBase + ".qoc"));
        EXPECT_EQ(row["live"], 2);
        EXPECT_EQ(row["deleted"], 1);
        // dwDataEnd - 100 is the signature and the two live blocks, 225 bytes. Plain has 330, so
        // 105 can be reclaimed. Without data the difference would wrap around below zero, hence
        // the 0.
        EXPECT_EQ(row["reclaimable"], nDataSize > dwDataEnd - 100 ? nDataSize - (dwDataEnd - 100) : 0);
        std::string strRefused;
        // is_symlink looks at the link itself, so the dangling one is told as a link too and not
        // as a missing file.
        if (fs::is_symlink(strBase + ".qbx"))
            strRefused = "its data file " + strBase + ".qbx is a symbolic link";
        else if (fs::is_symlink(strBase + ".qoc"))
            strRefused = "its index file " + strBase + ".qoc is a symbolic link";
        EXPECT_EQ(row.value("refused", ""), strRefused);
        // A link is reported as refused, not as a problem: the index was read, and the row keeps
        // its counts.
        EXPECT_FALSE(row.contains("problem")) << row.dump();
    }
}

} // namespace
