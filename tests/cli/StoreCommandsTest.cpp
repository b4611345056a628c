#include "CommandRunner.h"
#include "TempDir.h"

#include "store/Mailbox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

// Undoes the byte-to-code-point mapping of the JSON output.
std::string JsonTextToBytes(const std::string& strUtf8)
{
    std::string strBytes;
    for (size_t i = 0; i < strUtf8.size(); ++i) {
        auto b = static_cast<unsigned char>(strUtf8[i]);
        if (b < 0x80) {
            strBytes.push_back(static_cast<char>(b));
        } else {
            EXPECT_TRUE(b == 0xC2 || b == 0xC3) << "code point above U+00FF";
            strBytes.push_back(static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(strUtf8[++i]) & 0x3F)));
        }
    }
    return strBytes;
}

class StoreCommandsTest : public ::testing::Test {
protected:
    CommandResult Run(const std::vector<std::string>& arrArgs) { return RunCommand(PELLOQUIN_BINARY, arrArgs); }
    CTempDir m_dir;
};

TEST_F(StoreCommandsTest, AddedMessagesComeBackByteForByteAsJson)
{
    const std::string strHeader = "From: J\xE9r\xF4me <j@example.org>\r\nSubject: caf\xE9\r\n";
    const std::string strAttachment("\x00\x01\xFF\xB1 raw", 8);
    m_dir.WriteFile("h", strHeader);
    m_dir.WriteFile("b", "line one\r\nline two");
    m_dir.WriteFile("a", strAttachment);
    const std::string strBase = m_dir.Path("box/Inbox");
    m_dir.MakeDir("box");

    CommandResult first = Run({"add", strBase, "--header", m_dir.Path("h"), "--body", m_dir.Path("b"), "--attach",
                               m_dir.Path("a"), "--attach", m_dir.Path("b"), "--state", "5"});
    ASSERT_EQ(first.nExitCode, 0) << first.strErr;
    EXPECT_EQ(first.strOut, "0\n");
    CommandResult second = Run({"add", strBase, "--header", m_dir.Path("h"), "--body", m_dir.Path("b")});
    EXPECT_EQ(second.strOut, "1\n");

    CommandResult shown = Run({"show", strBase, "--json"});
    ASSERT_EQ(shown.nExitCode, 0) << shown.strErr;
    std::vector<nlohmann::json> arrLines;
    std::istringstream lines(shown.strOut);
    for (std::string strLine; std::getline(lines, strLine);)
        arrLines.push_back(nlohmann::json::parse(strLine));
    ASSERT_EQ(arrLines.size(), 2u);

    CMailbox mailbox(strBase, CEnv::Default(), MailboxAccess::Inspect);
    const nlohmann::json& message = arrLines[0];
    EXPECT_EQ(message["number"], 0);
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
}

TEST_F(StoreCommandsTest, ShowNeverCreatesAMailbox)
{
    CommandResult result = Run({"show", m_dir.Path("Nothing")});
    EXPECT_EQ(result.nExitCode, 2);
    EXPECT_NE(result.strErr.find("Nothing.qoc"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.Root()));
}

TEST_F(StoreCommandsTest, ShowReadsAMailboxHeldByAnotherOpener)
{
    CMailbox holder(m_dir.Path("Held"));
    ASSERT_EQ(holder.AddMessage("Subject: held", "b", {}, 0), 0);
    ASSERT_TRUE(holder.Flush());
    CommandResult result = Run({"show", m_dir.Path("Held")});
    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_NE(result.strOut.find("held"), std::string::npos);
}

TEST_F(StoreCommandsTest, UsageErrorsAndFailures)
{
    m_dir.WriteFile("h", "Subject: x");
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
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path("A.qoc")));
}

} // namespace
