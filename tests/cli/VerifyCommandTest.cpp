// "pelloquin verify" on mailboxes written byte by byte: every way an index
// and its data file can disagree is told, a sound mailbox is called
// consistent, and nothing is ever changed.
#include "CommandRunner.h"
#include "TempDir.h"
#include "maintenance/MailboxVerifier.h"
#include "store/MailboxFiles.h"
#include "store/MarkerScanner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

namespace {

using namespace MailboxFiles;
namespace fmt = MailboxFormat;

// Runs the built program's verify command over mailboxes whose index and data bytes are put
// together by hand, and judges it by its exit code, its JSON report, its text and the files it
// leaves. Each test writes index and data pairs into a temporary work directory first, then starts
// the program and reads what it printed. The parameterised cases share one pair of blocks and vary
// the records or bytes around them. The two read-edge tests instead size the first block so that
// the second one's marker falls at a chosen distance from the end of a read.
class VerifyCommandTest : public testing::Test {
protected:
    // The trailing slash matters: the lock file's path is later made by appending its name
    // straight to m_strWorkDir.
    VerifyCommandTest() : m_strWorkDir(m_dir.Path("wd/")) { m_dir.MakeDir("wd"); }

    // Puts the work directory option in front of the given arguments, so tests pass just the
    // subcommand and what follows it. The configuration and state directories point into the
    // temporary directory, which keeps the settings of whoever runs the tests out of the result.
    CommandResult Run(std::vector<std::string> arrArgs)
    {
        arrArgs.insert(arrArgs.begin(), {"--workdir", m_strWorkDir});
        return RunCommand(PELLOQUIN_BINARY, arrArgs,
                          {{"PELLOQUIN_ZVL_WORKDIR", ""},
                           {"XDG_CONFIG_HOME", m_dir.Path("config")},
                           {"XDG_STATE_HOME", m_dir.Path("state")}});
    }

    // Lays down the two files that make up one mailbox, the index as .qoc and the data as .qbx.
    // The name may hold a folder, as in "Mail/Bad", and is what the report later gives as the
    // mailbox's path.
    void Write(const std::string& strName, const std::string& strIndex, const std::string& strData)
    {
        m_dir.WriteFile("wd/" + strName + ".qoc", strIndex);
        m_dir.WriteFile("wd/" + strName + ".qbx", strData);
    }

    // Writes a copy of one mailbox for each case, under the case's name and
    // with a '#' at its nBrokenAt (nothing broken at 0), runs "verify --json"
    // over them all, and gives each mailbox's report by its name.
    template <class Cases>
    std::map<std::string, nlohmann::json> VerifyBrokenCopies(const std::string& strIndex, const std::string& strData,
                                                             const Cases& cases)
    {
        // Case names become file names and then map keys, so they must differ within one table, or
        // one copy would replace another.
        for (const auto& c : cases) {
            std::string strBroken = strData;
            // Offset 0 stands for "leave it sound", so the very first byte cannot be the broken
            // one. The offset must lie inside the data, as the index operator does not check it,
            // and the byte there must not be '#' already.
            if (c.nBrokenAt > 0)
                strBroken[c.nBrokenAt] = '#';
            Write(c.pszName, strIndex, strBroken);
        }
        // One run covers all the copies. Its exit code is not handed on, since it speaks for the
        // whole batch; callers judge each mailbox by its own report.
        const CommandResult result = Run({"verify", "--json"});
        const nlohmann::json report = nlohmann::json::parse(result.strOut);
        std::map<std::string, nlohmann::json> mapBoxes;
        for (const nlohmann::json& box : report["mailboxes"])
            mapBoxes[box["path"].get<std::string>()] = box;
        return mapBoxes;
    }

    // Declared before m_strWorkDir because members are built in that order and the path is taken
    // from this directory.
    CTempDir m_dir;
    std::string m_strWorkDir;
};

// Builds an index record from the fields these tests care about: where the block starts, how long
// it is, and whether it is deleted. The block covers dwOffset up to, but not including, dwOffset +
// dwLength.
Record At(uint32_t dwOffset, uint32_t dwLength, unsigned char nDeleted = 0)
{
    Record r;
    r.dwOffset = dwOffset;
    r.dwLength = dwLength;
    r.nDeleted = nDeleted;
    return r;
}

// The shared data file is the signature, then BlockA, then BlockB, with no gap. These constants
// build on one another from top to bottom, so their order must be kept.
const std::string BlockA = Block("Subject: a", "aaaa");
const std::string BlockB = Block("Subject: b", "bb", "", {"att"});
// The length of the signature, and so the first offset a block may have: a record at 20 overlaps
// the signature by five bytes.
const uint32_t OffsetA = 25;
const uint32_t OffsetB = OffsetA + static_cast<uint32_t>(BlockA.size());
// One past the last byte, so a range told with its last byte included ends at DataEnd - 1.
const uint32_t DataEnd = OffsetB + static_cast<uint32_t>(BlockB.size());
const std::string Data = std::string(fmt::Signature) + BlockA + BlockB;
// Both records live with the written status: the first counter counts both.
const std::string Header2 = IndexHeader(2, 2, 0);

// One mailbox and the words expected about it. strProblem needs to be just a part of one told
// problem, not the whole of it.
struct CorruptionCase {
    const char* pszName;
    std::string strIndex;
    std::string strData;
    std::string strProblem; // "" for a consistent mailbox
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CorruptionCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const CorruptionCase& c, std::ostream* os)
{
    *os << c.pszName;
}

// Adds the parameter to the common fixture, so that TEST_P cases and the plain TEST_F tests share
// the same helpers.
class VerifyCorruptionTest : public VerifyCommandTest, public testing::WithParamInterface<CorruptionCase> {};

// Runs each case once for JSON and once for text and holds the two to the same verdict. A sound
// mailbox must exit with 0 and list no problems; any other must exit with 1, name the expected
// problem and tell what a repair would rebuild.
TEST_P(VerifyCorruptionTest, EachDisagreementIsToldAndNothingChanges)
{
    const CorruptionCase& c = GetParam();
    Write("Box", c.strIndex, c.strData);

    CommandResult result = Run({"verify", "--json", "Box"});
    CommandResult text = Run({"verify", "Box"});

    const bool bConsistent = c.strProblem.empty();
    EXPECT_EQ(result.nExitCode, bConsistent ? 0 : 1) << result.strErr;
    EXPECT_EQ(text.nExitCode, result.nExitCode);
    const nlohmann::json report = nlohmann::json::parse(result.strOut);
    // An ASSERT, since the next line takes element 0 and the test must stop if there is none.
    ASSERT_EQ(report["mailboxes"].size(), 1u);
    const nlohmann::json& box = report["mailboxes"][0];
    EXPECT_EQ(box["consistent"], bConsistent);
    EXPECT_EQ(report["inconsistent"], bConsistent ? 0 : 1);
    if (bConsistent) {
        EXPECT_EQ(box["problems"].size(), 0u);
        // rfind with position 0 can match only at the start, which makes this a "starts with"
        // check.
        EXPECT_EQ(text.strOut.rfind("Box: consistent", 0), 0u) << text.strOut;
    } else {
        // One wrong record can upset more than one rule, so the expected words may stand in any
        // entry. The line break between entries keeps a match from running across two of them.
        std::string strProblems;
        for (const auto& problem : box["problems"])
            strProblems += problem.get<std::string>() + "\n";
        EXPECT_NE(strProblems.find(c.strProblem), std::string::npos) << strProblems;
        EXPECT_NE(text.strOut.find("Box: NOT consistent"), std::string::npos) << text.strOut;
        EXPECT_NE(text.strOut.find("  - " + box["problems"][0].get<std::string>()), std::string::npos);
        EXPECT_NE(text.strOut.find("a repair would rebuild "), std::string::npos) << text.strOut;
    }
    // Both files are compared byte for byte after both runs, and no lock file may be left in the
    // work directory.
    EXPECT_EQ(m_dir.ReadFile("wd/Box.qoc"), c.strIndex);
    EXPECT_EQ(m_dir.ReadFile("wd/Box.qbx"), c.strData);
    EXPECT_FALSE(std::filesystem::exists(m_strWorkDir + ".pelloquin.lock"));
}

// The message for bytes no record covers, with both ends included: five stray bytes behind the
// data are DataEnd..DataEnd + 4.
std::string Bytes(uint32_t nFirst, uint32_t nLast)
{
    return "bytes " + std::to_string(nFirst) + ".." + std::to_string(nLast) + " of the data file belong to no record";
}

// Most cases keep the data and bend the records. Moving the boundary three bytes on makes message
// 1 start past its marker; moving it one byte back cuts the last byte of message 0's closing tag,
// so that message ends at OffsetB - 2. Both still cover the file without a gap, so no uncovered
// bytes hide the point. The misspelt header tag replaces the first 24 bytes of BlockA (2 + 8 + 2 +
// 11 + 1) with 24 others, so the block keeps its length and its record still fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyCorruptionTest,
    testing::Values(
        CorruptionCase{"Sound",
                       Header2 + RecordBytes(At(OffsetA, OffsetB - OffsetA)) +
                           RecordBytes(At(OffsetB, DataEnd - OffsetB)),
                       Data, ""},
        CorruptionCase{"SoundWithADeletedMessage",
                       IndexHeader(1, 1, 0) + RecordBytes(At(OffsetA, OffsetB - OffsetA)) +
                           RecordBytes(At(OffsetB, DataEnd - OffsetB, 1)),
                       Data, ""},
        CorruptionCase{"EmptyMailbox", IndexHeader(), std::string(fmt::Signature), ""},
        CorruptionCase{"BytesBehindTheLastBlock",
                       Header2 + RecordBytes(At(OffsetA, OffsetB - OffsetA)) +
                           RecordBytes(At(OffsetB, DataEnd - OffsetB)),
                       Data + "stray", Bytes(DataEnd, DataEnd + 4)},
        CorruptionCase{"ABlockTheIndexDoesNotReach", IndexHeader(1, 1, 0) + RecordBytes(At(OffsetA, OffsetB - OffsetA)),
                       Data, Bytes(OffsetB, DataEnd - 1)},
        CorruptionCase{"ABlockInsideAnother",
                       Header2 + RecordBytes(At(OffsetA, DataEnd - OffsetA)) + RecordBytes(At(OffsetB, 5)), Data,
                       "record 1 overlaps record 0"},
        CorruptionCase{"ABlockOverTheSignature",
                       Header2 + RecordBytes(At(20, OffsetB - 20)) + RecordBytes(At(OffsetB, DataEnd - OffsetB)), Data,
                       "record 0 overlaps the data file's signature"},
        CorruptionCase{"ABlockPastTheEnd",
                       Header2 + RecordBytes(At(OffsetA, OffsetB - OffsetA)) +
                           RecordBytes(At(OffsetB, DataEnd - OffsetB + 1)),
                       Data, "record 1 points past the end of the data file"},
        CorruptionCase{"ADataFileCutInsideItsSignature", IndexHeader(), "1111",
                       "the data file is shorter than its signature"},
        // The blocks cover the file, but the boundary between them is off.
        CorruptionCase{"ABoundaryOffItsMarker",
                       Header2 + RecordBytes(At(OffsetA, OffsetB - OffsetA + 3)) +
                           RecordBytes(At(OffsetB + 3, DataEnd - OffsetB - 3)),
                       Data,
                       "message 1 (bytes " + std::to_string(OffsetB + 3) + ".." + std::to_string(DataEnd - 1) +
                           " of the data file) does not start with a record marker"},
        CorruptionCase{"ABlockWithoutItsClosingTag",
                       Header2 + RecordBytes(At(OffsetA, OffsetB - OffsetA - 1)) +
                           RecordBytes(At(OffsetB - 1, DataEnd - OffsetB + 1)),
                       Data,
                       "message 0 (bytes 25.." + std::to_string(OffsetB - 2) +
                           " of the data file) does not end with a closing section tag"},
        CorruptionCase{"AMarkerWithoutItsHeaderTag", IndexHeader(1, 1, 0) + RecordBytes(At(OffsetA, OffsetB - OffsetA)),
                       std::string(fmt::Signature) + "\r\n" + std::string(fmt::RecordMarker) + "\r\n<qv-hedaer>x" +
                           BlockA.substr(2 + 8 + 2 + 11 + 1, OffsetB - OffsetA - 24),
                       "lacks the line breaks or header tag around its record marker"},
        CorruptionCase{"NoDataFile", Header2 + RecordBytes(At(OffsetA, OffsetB - OffsetA)), "",
                       "points past the end of the data file"}),
    [](const testing::TestParamInfo<CorruptionCase>& info) { return info.param.pszName; });

// Marking a message deleted leaves the index header's count and counters as
// they were; no reader trusts them and the next opening for writing rewrites
// them. Such a mailbox is consistent (a repair would bring the deleted
// message back); the stale figures are notes in the JSON and with -v, and
// no news otherwise: a fresh installation verifies silently.
TEST_F(VerifyCommandTest, AStaleHeaderIsToldButIsNoDisagreement)
{
    // The header still says 2 messages with counters 2 and 0, while the second record is marked
    // deleted and leaves 1 live.
    const std::string strIndex =
        Header2 + RecordBytes(At(OffsetA, OffsetB - OffsetA)) + RecordBytes(At(OffsetB, DataEnd - OffsetB, 1));
    Write("Box", strIndex, Data);

    CommandResult result = Run({"verify", "--json"});
    CommandResult text = Run({"verify", "-v"});
    // Without -v the same mailbox must show no note at all, though its count is already the true
    // one, 1 message.
    CommandResult plain = Run({"verify"});

    EXPECT_EQ(result.nExitCode, 0) << result.strErr;
    EXPECT_EQ(plain.nExitCode, 0) << plain.strErr;
    EXPECT_EQ(plain.strOut.rfind("Box: consistent, 1 message,", 0), 0u) << plain.strOut;
    EXPECT_EQ(plain.strOut.find("note"), std::string::npos) << plain.strOut;
    EXPECT_EQ(text.nExitCode, 0) << text.strErr;
    const nlohmann::json report = nlohmann::json::parse(result.strOut);
    EXPECT_EQ(report["schema"], 1);
    const nlohmann::json& box = report["mailboxes"][0];
    EXPECT_EQ(box["consistent"], true);
    EXPECT_EQ(box["problems"].size(), 0u);
    // Compares the whole array, so the wording, the number and the order of the notes are all held
    // fixed.
    EXPECT_EQ(box["notes"], nlohmann::json({"its index header counts 2 messages, but the index holds 1 (the next "
                                            "opening for writing puts it right)",
                                            "its index header's status counters read 2 and 0, but the records give 1 "
                                            "and 0 (the next opening for writing puts them right)"}));
    EXPECT_EQ(text.strOut.rfind("Box: consistent, 1 message,", 0), 0u) << text.strOut;
    EXPECT_NE(text.strOut.find("  note: its index header counts 2 messages"), std::string::npos) << text.strOut;
    // A repair would bring back the deleted message here, but the text speaks of a repair only for
    // a mailbox that is not consistent.
    EXPECT_EQ(text.strOut.find("a repair would"), std::string::npos) << text.strOut;
    EXPECT_EQ(m_dir.ReadFile("wd/Box.qoc"), strIndex);
}

TEST_F(VerifyCommandTest, ItTellsWhatARepairWouldBringBack)
{
    // The second message is deleted in the index, and a third block in the
    // data file is reached by no record: a repair rebuilds all three.
    const std::string strBlockC = Block("Subject: c", "cc");
    // A is live, B is deleted, and C lies behind the last record. C's uncovered bytes alone make
    // the mailbox inconsistent; the deleted B would not.
    Write("Box",
          IndexHeader(1, 1, 0) + RecordBytes(At(OffsetA, OffsetB - OffsetA)) +
              RecordBytes(At(OffsetB, DataEnd - OffsetB, 1)),
          Data + strBlockC);

    CommandResult result = Run({"verify", "--json"});

    EXPECT_EQ(result.nExitCode, 1) << result.strErr;
    const nlohmann::json box = nlohmann::json::parse(result.strOut)["mailboxes"][0];
    EXPECT_EQ(box["path"], "Box");
    EXPECT_EQ(box["live"], 1);
    EXPECT_EQ(box["repair"]["messages"], 3);
    // Three blocks rebuilt less the one live now gives two that come back: the deleted one and the
    // one without a record.
    EXPECT_EQ(box["repair"]["come_back"], 2);
    // Each rebuilt block holds its whole piece again as the header, plus its
    // body and an identifier line: bigger than the data file now.
    EXPECT_GT(box["repair"]["size_after"].get<uint64_t>(), (Data + strBlockC).size());
    CommandResult text = Run({"verify", "Box"});
    EXPECT_NE(text.strOut.find("a repair would rebuild 3 messages, 2 of them not live now"), std::string::npos)
        << text.strOut;
}

TEST_F(VerifyCommandTest, EveryMailboxByDefaultAndOnlyTheSelectedOnesWhenNamed)
{
    const std::string strSound =
        Header2 + RecordBytes(At(OffsetA, OffsetB - OffsetA)) + RecordBytes(At(OffsetB, DataEnd - OffsetB));
    Write("Good", strSound, Data);
    Write("Mail/AlsoGood", strSound, Data);
    // A single byte behind the last block is enough to make this one inconsistent.
    Write("Mail/Bad", strSound, Data + "x");

    // One bad mailbox among three makes the whole run exit with 1.
    CommandResult all = Run({"verify"});
    EXPECT_EQ(all.nExitCode, 1);
    EXPECT_NE(all.strOut.find("2 consistent, 1 not consistent\n"), std::string::npos) << all.strOut;

    CommandResult quiet = Run({"verify", "-q"});
    // "Good" is also part of "Mail/AlsoGood", so this one search shows that both sound mailboxes
    // are left out.
    EXPECT_EQ(quiet.strOut.find("Good"), std::string::npos) << quiet.strOut;
    EXPECT_NE(quiet.strOut.find("Mail/Bad: NOT consistent"), std::string::npos) << quiet.strOut;

    // The pattern takes in Mail/AlsoGood but not Mail/Bad, so the bad mailbox no longer counts and
    // the run exits with 0.
    CommandResult good = Run({"verify", "Good", "Mail/Also*"});
    EXPECT_EQ(good.nExitCode, 0) << good.strOut;
    EXPECT_NE(good.strOut.find("2 consistent, 0 not consistent\n"), std::string::npos) << good.strOut;

    // A name that matches no mailbox gives 2, kept apart from the 1 of an inconsistent one.
    EXPECT_EQ(Run({"verify", "Nowhere"}).nExitCode, 2);
}

TEST_F(VerifyCommandTest, AMailboxWrittenByTheStoreIsConsistentAcrossReadBoundaries)
{
    // Blocks larger than one read of the scan, so markers and closing tags
    // fall on every side of a read's edge.
    std::string strIndex = IndexHeader(3, 3, 0);
    std::string strData(fmt::Signature);
    // The bodies are 4194264, 3 and 5242880 bytes long, so a tiny block sits between two large
    // ones.
    for (size_t nBody : {size_t(4 << 20) - 40, size_t(3), size_t(5 << 20)}) {
        const std::string strBlock = Block("Subject: big", std::string(nBody, 'x'));
        // The record must be added before the block: strData's size is the block's offset only
        // until the block is appended. The first one is thus 25.
        strIndex += RecordBytes(At(static_cast<uint32_t>(strData.size()), static_cast<uint32_t>(strBlock.size())));
        strData += strBlock;
    }
    Write("Big", strIndex, strData);

    CommandResult result = Run({"verify", "--json"});

    EXPECT_EQ(result.nExitCode, 0) << result.strOut;
    const nlohmann::json box = nlohmann::json::parse(result.strOut)["mailboxes"][0];
    EXPECT_EQ(box["repair"]["messages"], 3);
    EXPECT_EQ(box["repair"]["come_back"], 0);
}

// The data file is read in pieces of DefaultReadSize. The second block's
// line break, marker and header tag, and the first block's closing tag, are
// put across a piece's edge at many offsets; a sound mailbox stays sound, and
// a broken byte beside the edge is still told.
TEST_F(VerifyCommandTest, EveryByteAroundAMarkerIsJudgedWhereverAReadEnds)
{
    // Signed, because the shifts added to it run below zero.
    const int64_t nEdge = static_cast<int64_t>(CMarkerScanner::DefaultReadSize);
    const std::string strEmptyBlock = Block("Subject: a", "");
    const std::string strSecond = Block("Subject: b", "bb");
    // The shift is where the marker starts, counted from the edge. At -8 the eight-byte marker
    // ends exactly at the edge, at 0 it starts there, and at 1 the edge splits the line break
    // before it. At -21 the marker, its line break and the 11-byte header tag all end at the edge;
    // from 3 on the edge falls inside the first block.
    for (int64_t nShift : {-21, -15, -10, -9, -8, -7, -4, -1, 0, 1, 3, 7, 10, 12}) {
        SCOPED_TRACE("second block's marker " + std::to_string(nShift) + " bytes from the edge");
        // The second block starts two bytes before its marker.
        const uint64_t nSecondAt = static_cast<uint64_t>(nEdge + nShift - 2);
        // Fills the first block so that it ends just before nSecondAt: the room left after the
        // 25-byte signature, less what a block takes with an empty body.
        const std::string strFirst = Block("Subject: a", std::string(nSecondAt - 25 - strEmptyBlock.size(), 'a'));
        const std::string strData = std::string(fmt::Signature) + strFirst + strSecond;
        // Everything below relies on this offset; were it off, the broken bytes would land
        // somewhere other than beside the edge.
        ASSERT_EQ(strData.size() - strSecond.size(), nSecondAt);
        const std::string strIndex =
            Header2 + RecordBytes(At(25, static_cast<uint32_t>(strFirst.size()))) +
            RecordBytes(At(static_cast<uint32_t>(nSecondAt), static_cast<uint32_t>(strSecond.size())));
        const std::string strFirstRange = "bytes 25.." + std::to_string(nSecondAt - 1);
        const std::string strSecondRange =
            "bytes " + std::to_string(nSecondAt) + ".." + std::to_string(strData.size() - 1);

        // The breaks hit the second byte of the line break, the fourth byte of the header tag, and
        // the last byte of the first block. None touches the marker itself.
        const struct {
            const char* pszName;
            size_t nBrokenAt; // 0: nothing broken
            std::string strProblem;
        } cases[] = {
            {"Sound", 0, ""},
            {"LineBreakBeforeTheMarker", nSecondAt + 1,
             "message 1 (" + strSecondRange + " of the data file) lacks the line breaks or header tag"},
            {"HeaderTagBehindTheMarker", nSecondAt + 2 + fmt::MarkerSize + 2 + 3,
             "message 1 (" + strSecondRange + " of the data file) lacks the line breaks or header tag"},
            {"ClosingTagOfTheFirstBlock", nSecondAt - 1,
             "message 0 (" + strFirstRange + " of the data file) does not end with a closing section tag"},
        };
        std::map<std::string, nlohmann::json> mapBoxes = VerifyBrokenCopies(strIndex, strData, cases);

        for (const auto& c : cases) {
            SCOPED_TRACE(c.pszName);
            const nlohmann::json& box = mapBoxes[c.pszName];
            EXPECT_EQ(box["consistent"], c.strProblem.empty()) << box.dump();
            // Holds for the broken copies too: damage beside a marker does not change how many
            // messages a repair would rebuild.
            EXPECT_EQ(box["repair"]["messages"], 2);
            if (!c.strProblem.empty()) {
                // Exactly one problem: a break is told for the block it belongs to and not for its
                // neighbour as well.
                ASSERT_EQ(box["problems"].size(), 1u) << box.dump();
                EXPECT_EQ(box["problems"][0].get<std::string>().rfind(c.strProblem, 0), 0u) << box.dump();
            }
        }
    }
}

// verify reads the data file in pieces of VerifyReadSize: a block's marker
// and the closing tag of the block before it are put across such an edge,
// and a broken byte beside the edge is still told.
TEST_F(VerifyCommandTest, BytesAroundAMarkerAreJudgedAcrossTheEdgeOfVerifysOwnReads)
{
    // The same layout as in the test before, but around the read size of verify itself instead of
    // the marker scanner's.
    const uint64_t nEdge = VerifyReadSize;
    const std::string strEmptyBlock = Block("Subject: a", "");
    const std::string strSecond = Block("Subject: b", "bb");
    for (int64_t nShift : {-15, -9, -8, -1, 0, 1, 7, 12}) {
        SCOPED_TRACE("second block's marker " + std::to_string(nShift) + " bytes from the edge");
        // The block starts two bytes before its marker, so at shift 1 it starts one byte before
        // the edge and its line break is split.
        const uint64_t nSecondAt = static_cast<uint64_t>(static_cast<int64_t>(nEdge) + nShift - 2);
        const std::string strFirst = Block("Subject: a", std::string(nSecondAt - 25 - strEmptyBlock.size(), 'a'));
        const std::string strData = std::string(fmt::Signature) + strFirst + strSecond;
        const std::string strIndex =
            Header2 + RecordBytes(At(25, static_cast<uint32_t>(strFirst.size()))) +
            RecordBytes(At(static_cast<uint32_t>(nSecondAt), static_cast<uint32_t>(strSecond.size())));
        const struct {
            const char* pszName;
            size_t nBrokenAt; // 0: nothing broken
            const char* pszProblem;
        } cases[] = {
            {"Sound", 0, ""},
            {"LineBreakBeforeTheMarker", nSecondAt + 1, "lacks the line breaks or header tag"},
            {"ClosingTagOfTheFirstBlock", nSecondAt - 1, "does not end with a closing section tag"},
        };
        std::map<std::string, nlohmann::json> mapBoxes = VerifyBrokenCopies(strIndex, strData, cases);

        for (const auto& c : cases) {
            SCOPED_TRACE(c.pszName);
            const nlohmann::json& box = mapBoxes[c.pszName];
            EXPECT_EQ(box["repair"]["messages"], 2);
            // The count is asserted first because the check below takes element 0 of the problems.
            ASSERT_EQ(box["problems"].size(), *c.pszProblem ? 1u : 0u) << box.dump();
            if (*c.pszProblem) {
                EXPECT_NE(box["problems"][0].get<std::string>().find(c.pszProblem), std::string::npos) << box.dump();
            }
        }
    }
}

} // namespace
