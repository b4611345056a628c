// A large data file is verified as ranges read side by side. Wherever the
// ranges are cut, and whatever bytes lie at the cut, the verdict is the one a
// single pass gives; a read that fails in any range is told; and a data file
// that is no longer the same file when a range opens it is read in one pass.
#include "maintenance/MailboxVerifier.h"
#include "TempDir.h"
#include "TestServices.h"
#include "platform/EnvWrapper.h"
#include "platform/FileWrapper.h"
#include "store/MailboxFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace MailboxFiles;
namespace fmt = MailboxFormat;

const std::string Marker(fmt::RecordMarker);

std::string MarkerBytes(size_t nCount)
{
    return std::string(nCount, static_cast<char>(fmt::MarkerByte));
}

// Every figure of a verdict, as one text to compare.
std::string Describe(const MailboxVerdict& verdict)
{
    std::string strText = verdict.bConsistent ? "consistent" : "NOT consistent";
    for (const std::string& strProblem : verdict.arrProblems)
        strText += "\nproblem: " + strProblem;
    for (const std::string& strNote : verdict.arrNotes)
        strText += "\nnote: " + strNote;
    return strText + "\nlive " + std::to_string(verdict.nLive) + ", size " + std::to_string(verdict.nSizeBefore) +
           ", repair " + std::to_string(verdict.nRepairMessages) + " back " + std::to_string(verdict.nWouldComeBack) +
           " size " + std::to_string(verdict.nSizeAfterRepair);
}

// A mailbox with every kind of bytes a cut can fall on or beside: runs of
// marker bytes shorter and longer than a marker, a block inside a body, an
// empty body, an attachment, markers back to back, a broken line break
// before a marker and a broken tag behind one, a record that stops short of
// its block's end, a deleted record, a block no record reaches and bytes
// behind the last block. Blocks of nFrontPad and nBackPad bytes of body
// stand before and behind them.
struct MixedMailbox {
    explicit MixedMailbox(size_t nFrontPad, size_t nBackPad = 0)
    {
        strData = fmt::Signature;
        Add(Block("Subject: front", std::string(nFrontPad, 'p')));
        Add(Block("Subject: runs", "a" + MarkerBytes(9) + "b" + MarkerBytes(17) + "c\r\n" + Marker +
                                       "\r\n<qv-header>inner" + MarkerBytes(7)));
        Add(Block("Subject: empty", ""));
        Add(Block("Subject: attached", "x", "notes", {"attachment"}));
        std::string strNoLead = Block("Subject: no lead", "y");
        strNoLead[1] = '#';
        Add(strNoLead);
        std::string strNoTag = Block("Subject: no tag", "z");
        strNoTag[2 + fmt::MarkerSize + 2 + 3] = '#';
        Add(strNoTag);
        Add(Block("Subject: short", "w"), 3);
        Add(Block("Subject: deleted", "d"), 0, 1);
        strData += "\r\n" + Marker + Marker + "\r\n<qv-header>twice<\\qv-header>";
        Add(Block("Subject: last", MarkerBytes(16) + "l"));
        Add(Block("Subject: back", std::string(nBackPad, 'p')));
        strData += "stray";
        strIndex = IndexHeader(static_cast<uint32_t>(nLive), static_cast<uint32_t>(nLive), 0) + strRecords;
    }

    void Add(const std::string& strBlock, uint32_t dwShortBy = 0, unsigned char nDeleted = 0)
    {
        Record record;
        record.dwOffset = static_cast<uint32_t>(strData.size());
        record.dwLength = static_cast<uint32_t>(strBlock.size()) - dwShortBy;
        record.nDeleted = nDeleted;
        strRecords += RecordBytes(record);
        nLive += nDeleted ? 0 : 1;
        strData += strBlock;
    }

    std::string strIndex;
    std::string strData;
    std::string strRecords;
    int nLive = 0;
};

// A file of the real disk that tells its env about its reads, and fails
// those that cover the env's chosen byte.
class CWatchedFile;

// The real disk, with the data file's reads watched: whether any was made
// on a thread other than the one that made the env, and a failure for every
// read that covers one chosen byte. Opens of the data file beyond a chosen
// number open another file instead, as when the file is replaced between
// them. Calls may come from several threads.
class CDataFileEnv final : public CEnvWrapper {
public:
    CDataFileEnv() : CEnvWrapper(CEnv::Default()) {}

    std::unique_ptr<CFile> OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus) override;

    // Every open of the data file after the first nOpens opens strOther.
    void ReplaceAfter(size_t nOpens, const std::string& strOther)
    {
        std::lock_guard lock(m_mutex);
        m_nOpensBeforeReplacement = nOpens;
        m_strReplacement = strOther;
    }
    size_t DataOpens()
    {
        std::lock_guard lock(m_mutex);
        return m_nDataOpens;
    }

    std::atomic<uint64_t> m_nFailingByte{std::numeric_limits<uint64_t>::max()};
    std::atomic<bool> m_bReadOnAnotherThread{false};
    const std::thread::id m_ownThread = std::this_thread::get_id();

private:
    std::mutex m_mutex;
    size_t m_nDataOpens = 0;
    size_t m_nOpensBeforeReplacement = 0;
    std::string m_strReplacement;
};

class CWatchedFile final : public CFileWrapper {
public:
    CWatchedFile(std::unique_ptr<CFile> pTarget, CDataFileEnv& env) : CFileWrapper(std::move(pTarget)), m_env(env) {}

    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nLength, size_t* pnRead) override
    {
        if (std::this_thread::get_id() != m_env.m_ownThread)
            m_env.m_bReadOnAnotherThread = true;
        const uint64_t nFailing = m_env.m_nFailingByte;
        if (nFailing >= nOffset && nFailing - nOffset < nLength) {
            if (pnRead)
                *pnRead = 0;
            return false;
        }
        return CFileWrapper::ReadAt(nOffset, pBuffer, nLength, pnRead);
    }

private:
    CDataFileEnv& m_env;
};

std::unique_ptr<CFile> CDataFileEnv::OpenFile(const std::string& strPath, FileOpenMode mode, CStatus* pStatus)
{
    if (!strPath.ends_with(fmt::DataExtension))
        return Target()->OpenFile(strPath, mode, pStatus);
    std::string strOpened = strPath;
    {
        std::lock_guard lock(m_mutex);
        if (++m_nDataOpens > m_nOpensBeforeReplacement && !m_strReplacement.empty())
            strOpened = m_strReplacement;
    }
    std::unique_ptr<CFile> pFile = Target()->OpenFile(strOpened, mode, pStatus);
    return pFile ? std::make_unique<CWatchedFile>(std::move(pFile), *this) : nullptr;
}

class MailboxVerifierTest : public testing::Test {
protected:
    std::string Write(const std::string& strName, const MixedMailbox& mailbox)
    {
        m_dir.WriteFile(strName + std::string(fmt::IndexExtension), mailbox.strIndex);
        m_dir.WriteFile(strName + std::string(fmt::DataExtension), mailbox.strData);
        return m_dir.Path(strName);
    }

    MailboxVerdict Verify(const std::string& strBase, size_t nRanges)
    {
        return CMailboxVerifier(TestServices(&m_env), VerifyRanges{.nMaxRanges = nRanges, .nMinRangeBytes = 1})
            .Verify(strBase);
    }

    CTempDir m_dir;
    CDataFileEnv m_env;
};

TEST_F(MailboxVerifierTest, RangesCutAnywhereGiveTheVerdictOfOnePass)
{
    // The first block, then the last, grows byte by byte, so the places
    // the ranges are sought from pass over every byte between them.
    const size_t nSpan = MixedMailbox(0).strData.size();
    for (bool bFront : {true, false}) {
        for (size_t nPad = 0; nPad <= nSpan; ++nPad) {
            const std::string strBase = Write("Box", bFront ? MixedMailbox(nPad) : MixedMailbox(0, nPad));
            const std::string strOnePass = Describe(Verify(strBase, 1));
            for (size_t nRanges : {2, 3}) {
                SCOPED_TRACE((bFront ? "first body " : "last body ") + std::to_string(nPad) + " bytes, " +
                             std::to_string(nRanges) + " ranges");
                ASSERT_EQ(Describe(Verify(strBase, nRanges)), strOnePass);
            }
        }
    }
    // The sweep did read ranges side by side, and the mailbox holds what it
    // was made to hold.
    EXPECT_TRUE(m_env.m_bReadOnAnotherThread);
    const MailboxVerdict verdict = Verify(Write("Box", MixedMailbox(100)), 4);
    EXPECT_FALSE(verdict.bConsistent);
    EXPECT_EQ(verdict.nLive, 9);
    EXPECT_NE(Describe(verdict).find("lacks the line breaks or header tag around its record marker"), std::string::npos)
        << Describe(verdict);
}

TEST_F(MailboxVerifierTest, AReadThatFailsInAnyRangeIsTold)
{
    const std::string strBase = Write("Box", MixedMailbox(3000));
    const uint64_t nSize = MixedMailbox(3000).strData.size();
    for (uint64_t nFailing : {uint64_t{0}, nSize / 4 + 1, nSize / 2 + 1, nSize * 3 / 4 + 1, nSize - 1}) {
        SCOPED_TRACE("failing byte " + std::to_string(nFailing));
        m_env.m_nFailingByte = nFailing;
        const MailboxVerdict verdict = Verify(strBase, 4);
        EXPECT_FALSE(verdict.bConsistent);
        ASSERT_FALSE(verdict.arrProblems.empty());
        EXPECT_EQ(verdict.arrProblems.back().rfind("it cannot be read: ", 0), 0u) << Describe(verdict);
    }
    EXPECT_TRUE(m_env.m_bReadOnAnotherThread);
}

TEST_F(MailboxVerifierTest, ADataFileReplacedBeforeARangeOpensItIsReadInOnePass)
{
    const std::string strBase = Write("Box", MixedMailbox(2000));
    const std::string strOnePass = Describe(Verify(strBase, 1));
    const size_t nOnePassOpens = m_env.DataOpens();
    // Another mailbox's data file stands where the ranges open theirs.
    const std::string strOther = Write("Other", MixedMailbox(2100));
    m_env.ReplaceAfter(2 * nOnePassOpens, strOther + std::string(fmt::DataExtension));

    EXPECT_EQ(Describe(Verify(strBase, 4)), strOnePass);
    EXPECT_GT(m_env.DataOpens(), 2 * nOnePassOpens) << "no range opened the data file";
}

} // namespace
