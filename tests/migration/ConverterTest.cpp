// The converter stand-in's work, run directly with chosen chunk sizes and
// failing environments.

#include "MigrationTestSupport.h"
#include "TestServices.h"

#include "converter/MailboxConverter.h"
#include "platform/EnvWrapper.h"
#include "platform/FileWrapper.h"
#include "store/Mailbox.h"

#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Exercises the mailbox converter end to end: a test writes an old data file with Old(), runs
// Convert() into a working directory, and reads the new mailbox back through the store with
// ReadMailbox(). Convert() collects the progress callbacks as Report values in m_arrReports and
// leaves the new mailbox's path in m_strNewBase, so the checks must come after it. The reports
// pile up across calls within a test, which is why loops clear them before converting again. The
// failure tests put a wrapping or fault-injecting environment under the converter, then check the
// result code and that MigratedFiles() finds nothing left behind.
struct Report {
    int nCurrent;
    int nTotal;
    bool operator==(const Report&) const = default;
};

// What a converted mailbox holds, read back through the store.
struct ReadBack {
    std::string strHeader;
    std::string strBody;
    std::vector<std::string> arrAttachments;
    uint32_t dwState = 0;
};

// Takes its own services rather than the environment the conversion ran with, so faults set up for
// a conversion do not disturb the reading back, and these reads do not show up among that
// environment's recorded calls. The mailbox is closed again on return.
std::vector<ReadBack> ReadMailbox(const std::string& strBase)
{
    std::vector<ReadBack> arrMessages;
    CMailbox mailbox(strBase, TestServices(), MailboxAccess::Inspect);
    for (int i = 0; i < mailbox.GetMessageCount(); ++i) {
        ReadBack message;
        message.strHeader = mailbox.GetHeader(i);
        message.strBody = mailbox.GetBody(i);
        mailbox.GetAttachments(message.arrAttachments, i);
        mailbox.GetInfo(i, InfoState, &message.dwState);
        arrMessages.push_back(std::move(message));
    }
    return arrMessages;
}

// The header as the store stamps it: trimmed, then an identifier line.
void ExpectStampedHeader(const std::string& strStored, const std::string& strOriginal)
{
    // The original needs at least one character besides line breaks; otherwise nFirst is npos and
    // substr throws. Line breaks inside the header stay: "A\r\nB\r\n" is trimmed to "A\r\nB".
    const size_t nFirst = strOriginal.find_first_not_of("\r\n");
    const std::string strTrimmed = strOriginal.substr(nFirst, strOriginal.find_last_not_of("\r\n") + 1 - nFirst);
    // A fatal failure here leaves this helper, not the test that called it, so the caller goes on
    // with its next check.
    ASSERT_GE(strStored.size(), strTrimmed.size());
    // 11 is the length of the line break (2) plus "ZVL-UIDL:" (9). The identifier's value after
    // the colon is left unchecked.
    EXPECT_EQ(strStored.substr(0, strTrimmed.size() + 11), strTrimmed + "\r\nZVL-UIDL:");
    EXPECT_EQ(strStored.substr(strStored.size() - 4), "\r\n\r\n");
}

// The fields are header, body, notes and attachments. The three messages cover different edges:
// notes with two attachments, a line break inside the body with no attachment, and an empty body
// with one attachment that is an empty string. That last one must come back as a list of one
// entry, not as an empty list.
const std::vector<OldMessage> SampleMessages = {
    {"From: ann@example.org\r\nSubject: Report\r\n",
     "Please find it attached.",
     "call back",
     {"report.pdf\r\nPDF-bytes", "notes.txt\r\nplain"}},
    {"From: bob@example.org\r\nSubject: No attachment\r\n", "Line 1\r\nLine 2", "", {}},
    {"From: cy@example.org\r\nSubject: Empty body\r\n", "", "", {""}},
};

// The test framework makes a new fixture for each test, so the temporary folder, the reports and
// the new base path start fresh there, but not between two conversions within one test.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing separator matters to the tests, which append "UserFolders/..." directly to
        // m_strWorkDir. The one test that removes it adds the separator itself in what it expects.
        m_dir.MakeDir("work");
        m_strWorkDir = m_dir.Path("work") + "/";
    }

    // Old files live in "old", beside the working directory rather than in it, so they do not mix
    // with what a conversion creates. Loops reuse one name here to replace the previous case's
    // file.
    std::string Old(const std::string& strName, const std::string& strBytes)
    {
        m_dir.WriteFile("old/" + strName, strBytes);
        return m_dir.Path("old/" + strName);
    }

    // Returns the converter's own result. With nStopAt above 0, the callback answers 1 at that
    // message number, which asks the converter to stop; reports count from 1, so the default 0
    // lets the conversion run through.
    ConversionResult Convert(const std::string& strPath, CEnv* pEnv = CEnv::Default(), size_t nChunk = 4096,
                             int nStopAt = 0)
    {
        CMailboxConverter converter(TestServices(pEnv), nChunk);
        return converter.Convert(
            m_strWorkDir, strPath,
            [&](int nCurrent, int nTotal) {
                // Recorded before the answer is given, so the report that stops a conversion is in
                // the list too.
                m_arrReports.push_back({nCurrent, nTotal});
                return nCurrent == nStopAt ? 1 : 0;
            },
            &m_strNewBase);
    }

    // An empty result covers both a missing folder and an empty one; tests that need the folder
    // itself to be absent check "UserFolders" directly.
    std::vector<std::string> MigratedFiles()
    {
        std::vector<std::string> arrNames;
        const std::string strFolder = m_strWorkDir + "UserFolders/Migrated";
        if (std::filesystem::exists(strFolder)) {
            for (const auto& entry : std::filesystem::directory_iterator(strFolder))
                arrNames.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted to give callers a
        // stable list.
        std::sort(arrNames.begin(), arrNames.end());
        return arrNames;
    }

    CTempDir m_dir;
    std::string m_strWorkDir;
    std::vector<Report> m_arrReports;
    std::string m_strNewBase;
};

TEST_F(ConverterTest, EveryBlockBecomesOneMessageWithItsSections)
{
    const std::string strOld = Old("Inbox.qbx", OldDataFile(SampleMessages));

    ASSERT_EQ(Convert(strOld), ConversionResult::Converted);

    // The new mailbox takes the old file's name without its extension.
    EXPECT_EQ(m_strNewBase, m_strWorkDir + "UserFolders/Migrated/Inbox");
    std::vector<ReadBack> arrMessages = ReadMailbox(m_strNewBase);
    ASSERT_EQ(arrMessages.size(), SampleMessages.size());
    for (size_t i = 0; i < arrMessages.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        ExpectStampedHeader(arrMessages[i].strHeader, SampleMessages[i].strHeader);
        EXPECT_EQ(arrMessages[i].strBody, SampleMessages[i].strBody);
        EXPECT_EQ(arrMessages[i].arrAttachments, SampleMessages[i].arrAttachments);
        EXPECT_EQ(arrMessages[i].dwState, MigratedMessageState);
    }
    // The notes travel with their message; the old signature piece is no
    // message of its own.
    const std::string strData = m_dir.ReadFile("work/UserFolders/Migrated/Inbox.qbx");
    // ReadBack carries no notes, so they are looked for in the raw bytes of the new data file.
    EXPECT_NE(strData.find("<qv-notes>call back<\\qv-notes>"), std::string::npos);
    // The total is already 3 in the first report, so the messages have to be counted before the
    // first one is converted.
    EXPECT_EQ(m_arrReports, (std::vector<Report>{{1, 3}, {2, 3}, {3, 3}}));
    // The old file is only read.
    EXPECT_EQ(m_dir.ReadFile("old/Inbox.qbx"), OldDataFile(SampleMessages));
}

// Markers cut by chunk boundaries at every possible place still separate
// the same messages.
TEST_F(ConverterTest, ChunkSizeDoesNotChangeTheResult)
{
    const std::string strOld = Old("Inbox.qbx", OldDataFile(SampleMessages));
    // The sizes sit just below, at and above the lengths that matter: 7, 8 and 9 around the run of
    // eight marker bytes, and 25 for the signature. Size 1 cuts every marker between all its
    // bytes, while 1 << 20 takes the whole file in one read.
    for (size_t nChunk : {1, 2, 3, 7, 8, 9, 15, 16, 17, 25, 33, 100, 1 << 20}) {
        SCOPED_TRACE("chunk " + std::to_string(nChunk));
        m_arrReports.clear();
        ASSERT_EQ(Convert(strOld, CEnv::Default(), nChunk), ConversionResult::Converted);
        // Earlier rounds leave their mailboxes in place, so each round gets a new name and has to
        // be read through m_strNewBase rather than a fixed path.
        std::vector<ReadBack> arrMessages = ReadMailbox(m_strNewBase);
        ASSERT_EQ(arrMessages.size(), SampleMessages.size());
        for (size_t i = 0; i < arrMessages.size(); ++i) {
            EXPECT_EQ(arrMessages[i].strBody, SampleMessages[i].strBody);
            EXPECT_EQ(arrMessages[i].arrAttachments, SampleMessages[i].arrAttachments);
        }
        EXPECT_EQ(m_arrReports, (std::vector<Report>{{1, 3}, {2, 3}, {3, 3}}));
    }
}

TEST_F(ConverterTest, ReadsInBoundedChunks)
{
    // Each body of 5000 bytes is several times the 1024-byte chunk used below, so a message has to
    // be put together from about five reads.
    std::vector<OldMessage> arrMessages(40, OldMessage{"Subject: x\r\n", std::string(5000, 'b'), "", {}});
    const std::string strOld = Old("Big.qbx", OldDataFile(arrMessages));

    CFaultInjectionEnv env(CEnv::Default());

    ASSERT_EQ(Convert(strOld, &env, 1024), ConversionResult::Converted);
    EXPECT_EQ(ReadMailbox(m_strNewBase).size(), 40u);
    // The largest read of a file opened for reading only.
    std::set<std::string> setReadOnly;
    size_t nLargestRead = 0;
    // The calls are walked in the order they were made: an open for reading puts its path into the
    // set, and later reads of that path count toward the maximum. Files opened for writing stay
    // out unless they are also opened for reading.
    for (const FaultCall& call : env.GetCalls()) {
        if (call.strName == "OpenFile" && !call.bWrite)
            setReadOnly.insert(call.strPath);
        if (call.strName == "ReadAt" && setReadOnly.count(call.strPath))
            nLargestRead = std::max(nLargestRead, call.nLength);
    }
    // Without this the size check could pass emptily, since nLargestRead stays 0 when no read was
    // matched.
    EXPECT_TRUE(setReadOnly.count(strOld));
    EXPECT_LE(nLargestRead, 1024u);
}

TEST_F(ConverterTest, SectionsAreTakenApartNotNested)
{
    // Tags out of their usual order, a body end before the body start, and a
    // block with no header tags at all.
    const std::string strMarker = "\r\n" + std::string(8, '\xB1') + "\r\n";
    // The first block has its body ahead of its header. In the second, the body's end tag comes
    // before its start tag, so no body can be taken and "x" must not turn up as one. The third has
    // no tags. The first marker follows the signature directly, so three markers give three
    // messages.
    const std::string strOld =
        Old("Odd.qbx", std::string(25, '1') + strMarker +
                           "<qv-body>B<\\qv-body>\r\n<qv-header>Subject: h\r\n<\\qv-header>" + strMarker +
                           "<qv-header>Subject: g\r\n<\\qv-header><\\qv-body>x<qv-body>" + strMarker +
                           "Subject: loose\r\n");

    ASSERT_EQ(Convert(strOld), ConversionResult::Converted);

    std::vector<ReadBack> arrMessages = ReadMailbox(m_strNewBase);
    ASSERT_EQ(arrMessages.size(), 3u);
    ExpectStampedHeader(arrMessages[0].strHeader, "Subject: h");
    EXPECT_EQ(arrMessages[0].strBody, "B");
    EXPECT_EQ(arrMessages[1].strBody, "");
    // Without tags the header section is the whole block, as every reader of
    // the format takes it.
    ExpectStampedHeader(arrMessages[2].strHeader, "Subject: loose");
}

TEST_F(ConverterTest, BlankBlocksAreReportedButNotAdded)
{
    const std::string strMarker = "\r\n" + std::string(8, '\xB1') + "\r\n";
    // The marker placed here is followed at once by the one OldBlock brings, which leaves an empty
    // block between them. It counts in the total, hence {1, 2} and {2, 2}, though one message is
    // stored.
    const std::string strOld = Old("Gaps.qbx", std::string(25, '1') + strMarker + OldBlock(SampleMessages[1]));

    ASSERT_EQ(Convert(strOld), ConversionResult::Converted);

    EXPECT_EQ(ReadMailbox(m_strNewBase).size(), 1u);
    EXPECT_EQ(m_arrReports, (std::vector<Report>{{1, 2}, {2, 2}}));
}

// The index file of a mailbox holding one message, as the store writes it.
std::string IndexFileBytes(const CTempDir& dir)
{
    // The inner scope closes the mailbox before its index file is read, so the bytes returned are
    // those of a finished file.
    dir.MakeDir("index");
    {
        CMailbox mailbox(dir.Path("index/Inbox"), TestServices());
        EXPECT_GE(mailbox.AddMessage("Subject: in the index\r\n", "body", {}, 0), 0);
        EXPECT_TRUE(mailbox.Flush());
    }
    return dir.ReadFile("index/Inbox.qoc");
}

TEST_F(ConverterTest, NothingToConvertMakesNoMailbox)
{
    struct Case {
        const char* pszName;
        std::string strBytes;
        ConversionResult expected;
    };
    const std::string strIndex = IndexFileBytes(m_dir);
    // The signature is 25 bytes, so 24 are refused while 25 without text are accepted but hold
    // nothing. The foreign file contains a complete old block and is still refused, because
    // markers do not make up for a wrong beginning. The index header ends at byte 77, and cutting
    // at 80 leaves three bytes of what follows.
    const std::vector<Case> arrCases = {
        {"empty file", "", ConversionResult::NothingToConvert},
        {"signature only", std::string(25, '1'), ConversionResult::NothingToConvert},
        {"signature and a line break", std::string(25, '1') + "\r\n", ConversionResult::NothingToConvert},
        {"short signature", std::string(24, '1'), ConversionResult::NotAnOldMailbox},
        {"foreign file with markers", "MZ\x90" + std::string(30, '\xB1') + OldBlock(SampleMessages[0]),
         ConversionResult::NotAnOldMailbox},
        {"text file", std::string(10000, 'x'), ConversionResult::NotAnOldMailbox},
        {"index file with a record", strIndex, ConversionResult::NotAnOldMailbox},
        {"index file without records", strIndex.substr(0, 77), ConversionResult::NotAnOldMailbox},
        {"index file cut inside its first marker", strIndex.substr(0, 80), ConversionResult::NotAnOldMailbox},
    };
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.pszName);
        m_arrReports.clear();
        EXPECT_EQ(Convert(Old("x.qbx", testCase.strBytes)), testCase.expected);
        EXPECT_TRUE(m_arrReports.empty());
        EXPECT_TRUE(MigratedFiles().empty());
    }
    // Stronger than the check in the loop: not even the parent folder may be made before there is
    // something to convert.
    EXPECT_FALSE(std::filesystem::exists(m_strWorkDir + "UserFolders"));
}

// Text between the signature and the first marker is a message whose marker
// was lost, not part of the signature; a block without any tags is kept
// whole, once.
TEST_F(ConverterTest, TextBeforeTheFirstMarkerIsAMessage)
{
    struct Expected {
        std::string strHeader; // before stamping
        std::string strBody;
    };
    struct Case {
        const char* pszName;
        std::string strBytes;
        std::vector<Expected> arrMessages;
    };
    const std::string strSignature(25, '1');
    // The first two cases have no marker at all, the third has text in front of one. Each puts
    // text directly or after a line break behind the signature; a line break alone would count as
    // nothing to convert.
    const std::vector<Case> arrCases = {
        {"marker-less message",
         strSignature + "\r\n<qv-header>Subject: lost\r\n<\\qv-header>\r\n<qv-body>the text<\\qv-body>\r\n"
                        "<qv-notes><\\qv-notes>",
         {{"Subject: lost", "the text"}}},
        {"marker-less text without tags",
         strSignature + "Subject: plain\r\nonly-once-7f3a",
         {{"Subject: plain\r\nonly-once-7f3a", ""}}},
        {"stray text before a block",
         strSignature + "Subject: stray\r\n" + OldBlock(SampleMessages[1]),
         {{"Subject: stray", ""}, {SampleMessages[1].strHeader, SampleMessages[1].strBody}}},
    };
    for (const Case& testCase : arrCases) {
        SCOPED_TRACE(testCase.pszName);
        // Frees the name "Inbox" for every case, which the fixed path read after the loop depends
        // on.
        std::filesystem::remove_all(m_strWorkDir + "UserFolders");
        m_arrReports.clear();

        // 25 is not a multiple of 7, so the end of the signature does not fall on a chunk
        // boundary.
        ASSERT_EQ(Convert(Old("Inbox.qbx", testCase.strBytes), CEnv::Default(), 7), ConversionResult::Converted);

        std::vector<ReadBack> arrMessages = ReadMailbox(m_strNewBase);
        ASSERT_EQ(arrMessages.size(), testCase.arrMessages.size());
        std::vector<Report> arrReports;
        for (size_t i = 0; i < arrMessages.size(); ++i) {
            ExpectStampedHeader(arrMessages[i].strHeader, testCase.arrMessages[i].strHeader);
            EXPECT_EQ(arrMessages[i].strBody, testCase.arrMessages[i].strBody);
            arrReports.push_back({static_cast<int>(i) + 1, static_cast<int>(arrMessages.size())});
        }
        EXPECT_EQ(m_arrReports, arrReports);
    }
    // The block without tags was not written a second time as its body.
    const std::string strData = m_dir.ReadFile("work/UserFolders/Migrated/Inbox.qbx");
    // The file on disk is that of the last case, the stray text. First and last occurrence being
    // the same place means the text is there once; that it exists at all was checked in the loop.
    EXPECT_EQ(strData.find("Subject: stray"), strData.rfind("Subject: stray"));
}

// The conversion needs ConversionMemoryFactor times its largest piece; when
// the allocator cannot give that, the file is refused before anything is
// made or reported.
TEST_F(ConverterTest, FileIsRefusedWhenItsLargestPieceCannotGetTheMemory)
{
    const std::string strPiece = "\r\n<qv-header>Subject: big<\\qv-header>\r\n<qv-body>" + std::string(5000, 'b') +
                                 "<\\qv-body>\r\n<qv-notes><\\qv-notes>";
    const std::string strOld = Old("Big.qbx", OldDataFile({SampleMessages[1]}) + std::string(8, '\xB1') + strPiece +
                                                  OldBlock(SampleMessages[2]));
    // A piece is measured from the end of one marker run to the start of the next, so the line
    // breaks on both sides belong to it.
    const uint64_t nLargest = strPiece.size() + 2; // and the line break before the next marker

    // One byte short of three times the piece, then nothing at all. Together with the exact amount
    // accepted further down, this pins the limit to the byte. The 3 is written out, so a change of
    // ConversionMemoryFactor has to be followed here.
    for (uint64_t nAvailable : {3 * nLargest - 1, uint64_t{0}}) {
        SCOPED_TRACE(nAvailable);
        m_arrReports.clear();
        CMailboxConverter converter(TestServices(), 64, [&](uint64_t nBytes) { return nBytes <= nAvailable; });
        EXPECT_EQ(converter.Convert(m_strWorkDir, strOld,
                                    [&](int nCurrent, int nTotal) {
                                        m_arrReports.push_back({nCurrent, nTotal});
                                        return 0;
                                    }),
                  ConversionResult::OutOfMemory);
        EXPECT_TRUE(m_arrReports.empty());
        EXPECT_FALSE(std::filesystem::exists(m_strWorkDir + "UserFolders"));
    }

    // Also covers a conversion with an empty progress callback.
    CMailboxConverter enough(TestServices(), 64, [&](uint64_t nBytes) { return nBytes <= 3 * nLargest; });
    std::string strNewBase;
    ASSERT_EQ(enough.Convert(m_strWorkDir, strOld, {}, &strNewBase), ConversionResult::Converted);
    std::vector<ReadBack> arrMessages = ReadMailbox(strNewBase);
    ASSERT_EQ(arrMessages.size(), 3u);
    EXPECT_EQ(arrMessages[1].strBody, std::string(5000, 'b'));
}

// Running out of memory in the middle of a conversion, wherever it happens,
// is a failed file: nothing is left and nothing escapes.
TEST_F(ConverterTest, AllocationFailureMidwayLeavesNothing)
{
    class CExhaustedEnv : public CEnvWrapper {
    public:
        using CEnvWrapper::CEnvWrapper;
        std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) override
        {
            class CWrappedFile : public CFileWrapper {
            public:
                // The environment is borrowed, not owned, and must outlive the files it opens. The
                // count of starts is kept there rather than in the file, so it carries on when a
                // later pass opens the file anew.
                CWrappedFile(std::unique_ptr<CFile> pFile, CExhaustedEnv* pEnv)
                    : CFileWrapper(std::move(pFile)), m_pEnv(pEnv)
                {
                }
                bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
                {
                    // A read at offset 0 is taken as the beginning of a new pass, as the later
                    // chunks of a pass have higher offsets.
                    if (nOffset == 0)
                        ++m_pEnv->m_nStarts;
                    // The converting pass, the third read to start at the top
                    // (after the look at the signature and the counting pass),
                    // runs out of memory halfway.
                    if (m_pEnv->m_nStarts >= 3 && nOffset >= m_pEnv->m_nThrowAt)
                        throw std::bad_alloc();
                    return CFileWrapper::ReadAt(nOffset, pBuffer, nLength, pnRead);
                }
                CExhaustedEnv* m_pEnv;
            };
            auto pFile = CEnvWrapper::OpenFile(strPath, mode, pStatus);
            // A failed open is handed back unwrapped, and files opened for writing keep working
            // normally.
            if (pFile && mode == FileOpenMode::Read && strPath.ends_with("Inbox.qbx"))
                return std::make_unique<CWrappedFile>(std::move(pFile), this);
            return pFile;
        }
        uint64_t m_nThrowAt = 0;
        int m_nStarts = 0;
    };
    std::vector<OldMessage> arrMessages(20, SampleMessages[0]);
    const std::string strOld = Old("Inbox.qbx", OldDataFile(arrMessages));
    CExhaustedEnv env(CEnv::Default());
    // Half of a file of 20 equal messages lies near the tenth message, far from both limits
    // checked below.
    env.m_nThrowAt = OldDataFile(arrMessages).size() / 2;

    EXPECT_EQ(Convert(strOld, &env, 64), ConversionResult::OutOfMemory);

    // More than 5 reports show that the conversion was well under way and not refused at the
    // start; fewer than 20 show that it did not finish.
    EXPECT_GT(m_arrReports.size(), 5u);
    EXPECT_LT(m_arrReports.size(), 20u);
    EXPECT_TRUE(MigratedFiles().empty());
}

// A disk that takes the index records without keeping them: the store says
// all went well, but the mailbox read back lacks its messages.
TEST_F(ConverterTest, MailboxThatDoesNotReadBackWholeIsNotConverted)
{
    CFaultInjectionEnv env(CEnv::Default());
    // The header and its counts are kept, the records are not.
    env.AddRule({.strCall = "WriteAt",
                 .pfnPath = FaultPathEndsWith(".qoc"),
                 .pfnRange = [](uint64_t nOffset, size_t) { return nOffset >= 77; },
                 .action = FaultAction::Drop});

    EXPECT_EQ(Convert(Old("Inbox.qbx", OldDataFile(SampleMessages)), &env), ConversionResult::WriteFailed);
    EXPECT_TRUE(MigratedFiles().empty());
}

TEST_F(ConverterTest, UnreadableFileFailsWithoutLeavingAMailbox)
{
    // A file that cannot be opened is a failure, not a file of the wrong kind or one with nothing
    // in it.
    EXPECT_EQ(Convert(m_dir.Path("old/missing.qbx")), ConversionResult::Failed);

    // Reading breaks in the middle of the converting pass, the third that
    // starts at the file's beginning (after the signature check and the
    // counting pass).
    class CBreakingEnv : public CEnvWrapper {
    public:
        CBreakingEnv(CEnv* pTarget, uint64_t nBreakAt) : CEnvWrapper(pTarget), m_nBreakAt(nBreakAt) {}
        std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) override
        {
            class CWrappedFile : public CFileWrapper {
            public:
                CWrappedFile(std::unique_ptr<CFile> pFile, CBreakingEnv* pEnv)
                    : CFileWrapper(std::move(pFile)), m_pEnv(pEnv)
                {
                }
                bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
                {
                    if (nOffset == 0)
                        ++m_pEnv->m_nStarts;
                    // Once the third pass has begun, reads from the break onward keep failing, so
                    // trying again does not help.
                    if (m_pEnv->m_nStarts >= 3 && nOffset >= m_pEnv->m_nBreakAt) {
                        *pnRead = 0;
                        return false;
                    }
                    return CFileWrapper::ReadAt(nOffset, pBuffer, nLength, pnRead);
                }
                CBreakingEnv* m_pEnv;
            };
            auto pFile = CEnvWrapper::OpenFile(strPath, mode, pStatus);
            if (pFile && mode == FileOpenMode::Read)
                return std::make_unique<CWrappedFile>(std::move(pFile), this);
            return pFile;
        }
        uint64_t m_nBreakAt;
        int m_nStarts = 0;
    };
    std::vector<OldMessage> arrMessages(20, SampleMessages[1]);
    const std::string strOld = Old("Inbox.qbx", OldDataFile(arrMessages));
    CBreakingEnv env(CEnv::Default(), OldDataFile(arrMessages).size() / 2);

    EXPECT_EQ(Convert(strOld, &env, 64), ConversionResult::Failed);
    // Exactly three starts place the failure in the converting pass and show that reading was not
    // begun again afterwards.
    EXPECT_EQ(env.m_nStarts, 3);
    EXPECT_GT(m_arrReports.size(), 5u);
    EXPECT_LT(m_arrReports.size(), 20u);
    EXPECT_TRUE(MigratedFiles().empty());
}

TEST_F(ConverterTest, StoppingRemovesWhatWasWritten)
{
    const std::string strOld = Old("Inbox.qbx", OldDataFile(SampleMessages));

    // Stops at the last of three messages, the latest moment a report can do so: by then the
    // earlier messages have been handled, and the mailbox must still go.
    EXPECT_EQ(Convert(strOld, CEnv::Default(), 4096, 3), ConversionResult::Stopped);

    EXPECT_EQ(m_arrReports, (std::vector<Report>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_TRUE(MigratedFiles().empty());
    EXPECT_EQ(m_dir.ReadFile("old/Inbox.qbx"), OldDataFile(SampleMessages));
}

TEST_F(ConverterTest, WriteFailureRemovesWhatWasWritten)
{
    CFaultInjectionEnv env(CEnv::Default());
    // Room for the new file's header, not for a message.
    env.AddRule({.strCall = "WriteAt",
                 .pfnRange = [](uint64_t nOffset, size_t nLength) { return nOffset + nLength > 80; },
                 .nErrno = ENOSPC});

    EXPECT_EQ(Convert(Old("Inbox.qbx", OldDataFile(SampleMessages)), &env), ConversionResult::WriteFailed);
    EXPECT_TRUE(MigratedFiles().empty());
}

TEST_F(ConverterTest, NewNameNeverMeetsAnExistingMailbox)
{
    // Any file of a mailbox's set holds its name.
    m_dir.WriteFile("work/UserFolders/Migrated/Inbox.qoc", "x");
    m_dir.WriteFile("work/UserFolders/Migrated/Inbox1.qdb", "y");
    const std::string strOld = Old("Inbox.qbx", OldDataFile(SampleMessages));

    ASSERT_EQ(Convert(strOld), ConversionResult::Converted);
    // "Inbox" is taken by an index file and "Inbox1" by a file with another extension, so 2 is the
    // first free number. The next conversion finds that one taken too and moves on to 3.
    EXPECT_EQ(m_strNewBase, m_strWorkDir + "UserFolders/Migrated/Inbox2");
    ASSERT_EQ(Convert(strOld), ConversionResult::Converted);
    EXPECT_EQ(m_strNewBase, m_strWorkDir + "UserFolders/Migrated/Inbox3");
    EXPECT_EQ(m_dir.ReadFile("work/UserFolders/Migrated/Inbox.qoc"), "x");
    EXPECT_EQ(ReadMailbox(m_strNewBase).size(), SampleMessages.size());
}

TEST_F(ConverterTest, WorkingDirectoryWithoutSeparatorAndNamelessFile)
{
    m_strWorkDir.pop_back();
    // Without its extension this name is empty, so the new mailbox falls back to the name
    // "Migrated" inside the folder of the same name.
    const std::string strOld = Old(".qbx", OldDataFile(SampleMessages));

    ASSERT_EQ(Convert(strOld), ConversionResult::Converted);
    EXPECT_EQ(m_strNewBase, m_strWorkDir + "/UserFolders/Migrated/Migrated");
}

} // namespace
