#include "FaultInjectionEnv.h"
#include "TempDir.h"

#include "platform/Env.h"
#include "store/MailboxFormat.h"
#include "store/MarkerScanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fmt = MailboxFormat;

namespace {

const std::string Marker(fmt::RecordMarker);

// Writes down what a scan hands on: bytes as one text per piece, each
// marker as its offset.
class CRecordingListener : public CMarkerScanner::CListener {
public:
    bool OnRead(uint64_t nOffset) override
    {
        m_arrReads.push_back(nOffset);
        return m_nHaltAtRead == 0 || m_arrReads.size() < m_nHaltAtRead;
    }
    bool OnBytes(std::string_view strBytes) override
    {
        EXPECT_FALSE(strBytes.empty());
        m_arrPieces.back() += strBytes;
        return true;
    }
    bool OnMarker(uint64_t nOffset) override
    {
        m_arrMarkers.push_back(nOffset);
        m_arrPieces.emplace_back();
        return m_nHaltAtMarker == 0 || m_arrMarkers.size() < m_nHaltAtMarker;
    }

    std::vector<uint64_t> m_arrReads;
    std::vector<std::string> m_arrPieces = {""};
    std::vector<uint64_t> m_arrMarkers;
    size_t m_nHaltAtRead = 0;
    size_t m_nHaltAtMarker = 0;
};

class MarkerScannerTest : public ::testing::Test {
protected:
    std::unique_ptr<CFile> Open(const std::string& strBytes)
    {
        m_dir.WriteFile("scanned", strBytes);
        return CEnv::Default()->OpenFile(m_dir.Path("scanned"), FileOpenMode::Read, nullptr);
    }

    CTempDir m_dir;
};

// Markers at the start, at the end and back to back; a run of seventeen
// marker bytes makes two markers and leaves one byte; runs shorter than a
// marker make none.
const std::string MixedFile = Marker + "one" + Marker + Marker + "two\xB1t" + std::string(17, '\xB1') + "three" +
                              std::string(7, '\xB1') + "x" + Marker;
const std::vector<std::string> MixedPieces = {"", "one", "", "two\xB1t", "", "\xB1three" + std::string(7, '\xB1') + "x",
                                              ""};
const std::vector<uint64_t> MixedMarkers = {0, 11, 19, 32, 40, 62};

TEST_F(MarkerScannerTest, MarkersAreFoundWhereverTheReadsEnd)
{
    const std::string& strFile = MixedFile;
    std::unique_ptr<CFile> pFile = Open(strFile);
    ASSERT_TRUE(pFile);
    for (size_t nReadSize : {size_t{0}, size_t{1}, size_t{5}, size_t{7}, size_t{8}, size_t{9}, size_t{13},
                             strFile.size() - 1, size_t{1} << 20}) {
        SCOPED_TRACE("read size " + std::to_string(nReadSize));
        CRecordingListener listener;
        EXPECT_EQ(CMarkerScanner(*pFile, strFile.size(), nReadSize).Scan(listener), CMarkerScanner::Outcome::Finished);
        EXPECT_EQ(listener.m_arrPieces, MixedPieces);
        EXPECT_EQ(listener.m_arrMarkers, MixedMarkers);
        // Reads follow each other without a gap or an overlap.
        const size_t nStep = std::max<size_t>(nReadSize, 1);
        ASSERT_FALSE(listener.m_arrReads.empty());
        for (size_t i = 0; i < listener.m_arrReads.size(); ++i)
            EXPECT_EQ(listener.m_arrReads[i], i * nStep);
        EXPECT_GE(listener.m_arrReads.back() + nStep, strFile.size());
    }
}

// A scan started right behind any marker hands on exactly what the scan of
// the whole file hands on from there, offsets included.
TEST_F(MarkerScannerTest, AScanStartedBehindAMarkerGoesOnAsTheWholeScanDoes)
{
    std::unique_ptr<CFile> pFile = Open(MixedFile);
    ASSERT_TRUE(pFile);
    for (size_t i = 0; i < MixedMarkers.size(); ++i) {
        const uint64_t nStart = MixedMarkers[i] + fmt::MarkerSize;
        for (size_t nReadSize : {size_t{1}, size_t{5}, size_t{9}, size_t{1} << 20}) {
            SCOPED_TRACE("behind marker " + std::to_string(i) + ", read size " + std::to_string(nReadSize));
            CRecordingListener listener;
            CMarkerScanner scanner(*pFile, MixedFile.size(), nReadSize);
            scanner.StartAt(nStart);
            EXPECT_EQ(scanner.Scan(listener), CMarkerScanner::Outcome::Finished);
            EXPECT_EQ(listener.m_arrMarkers, std::vector<uint64_t>(MixedMarkers.begin() + i + 1, MixedMarkers.end()));
            EXPECT_EQ(listener.m_arrPieces, std::vector<std::string>(MixedPieces.begin() + i + 1, MixedPieces.end()));
            if (nStart < MixedFile.size()) {
                ASSERT_FALSE(listener.m_arrReads.empty());
                EXPECT_EQ(listener.m_arrReads.front(), nStart);
            } else {
                EXPECT_TRUE(listener.m_arrReads.empty());
            }
        }
    }
}

TEST_F(MarkerScannerTest, OnlyTheGivenEndIsScanned)
{
    std::unique_ptr<CFile> pFile = Open("ab" + Marker + "cd" + Marker);
    CRecordingListener listener;
    EXPECT_EQ(CMarkerScanner(*pFile, 2 + 8 + 2 + 4, 3).Scan(listener), CMarkerScanner::Outcome::Finished);
    EXPECT_EQ(listener.m_arrPieces, (std::vector<std::string>{"ab", "cd\xB1\xB1\xB1\xB1"}));

    CRecordingListener empty;
    EXPECT_EQ(CMarkerScanner(*pFile, 0).Scan(empty), CMarkerScanner::Outcome::Finished);
    EXPECT_TRUE(empty.m_arrReads.empty());
    EXPECT_EQ(empty.m_arrPieces, (std::vector<std::string>{""}));
}

TEST_F(MarkerScannerTest, AListenerHaltsTheScanAtOnce)
{
    std::unique_ptr<CFile> pFile = Open("a" + Marker + "b" + Marker + "c");
    CRecordingListener atMarker;
    atMarker.m_nHaltAtMarker = 1;
    EXPECT_EQ(CMarkerScanner(*pFile, 19, 4).Scan(atMarker), CMarkerScanner::Outcome::Halted);
    EXPECT_EQ(atMarker.m_arrMarkers, (std::vector<uint64_t>{1}));
    EXPECT_EQ(atMarker.m_arrPieces, (std::vector<std::string>{"a", ""}));

    CRecordingListener atRead;
    atRead.m_nHaltAtRead = 3;
    EXPECT_EQ(CMarkerScanner(*pFile, 19, 4).Scan(atRead), CMarkerScanner::Outcome::Halted);
    EXPECT_EQ(atRead.m_arrReads.size(), 3u);
    // Only what the first two reads could tell was handed on: the bytes that
    // may begin a marker wait for the next read.
    EXPECT_EQ(atRead.m_arrPieces, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(atRead.m_arrMarkers.empty());
}

// Keeps the views it is handed, uncopied, and reads them only when their
// read ends; a marker is written down as "|".
class CViewKeepingListener : public CMarkerScanner::CListener {
public:
    bool OnBytes(std::string_view strBytes) override
    {
        m_arrKept.push_back(strBytes);
        return true;
    }
    bool OnMarker(uint64_t) override
    {
        m_arrKept.push_back("|");
        return true;
    }
    bool OnReadEnd() override
    {
        for (std::string_view strKept : m_arrKept)
            m_strSeen += strKept;
        m_arrKept.clear();
        ++m_nReadEnds;
        return m_nReadEnds != m_nHaltAtReadEnd;
    }

    std::vector<std::string_view> m_arrKept;
    std::string m_strSeen;
    size_t m_nReadEnds = 0;
    size_t m_nHaltAtReadEnd = 0;
};

TEST_F(MarkerScannerTest, ViewsStayWholeUntilTheirReadEnds)
{
    // Marker bytes held back at a read's end are moved before the next read:
    // views of that read must not be overwritten before it ends.
    const std::string strFile = "abcdefg" + Marker + "hij\xB1\xB1\xB1x" + Marker + "klmnopqrstu\xB1\xB1x" + Marker;
    const std::string strExpected = "abcdefg|hij\xB1\xB1\xB1x|klmnopqrstu\xB1\xB1x|";
    std::unique_ptr<CFile> pFile = Open(strFile);
    for (size_t nReadSize : {size_t{1}, size_t{3}, size_t{9}, size_t{10}, size_t{12}, strFile.size()}) {
        SCOPED_TRACE("read size " + std::to_string(nReadSize));
        CViewKeepingListener listener;
        EXPECT_EQ(CMarkerScanner(*pFile, strFile.size(), nReadSize).Scan(listener), CMarkerScanner::Outcome::Finished);
        EXPECT_EQ(listener.m_strSeen, strExpected);
        EXPECT_TRUE(listener.m_arrKept.empty()) << "the last read ends too";
    }

    CViewKeepingListener halting;
    halting.m_nHaltAtReadEnd = 1;
    EXPECT_EQ(CMarkerScanner(*pFile, strFile.size(), 10).Scan(halting), CMarkerScanner::Outcome::Halted);
    EXPECT_EQ(halting.m_nReadEnds, 1u);
}

// Every read that reaches byte 16 or beyond brings half of what it asked,
// and says it failed or, as a short read a file system may give, succeeded.
TEST_F(MarkerScannerTest, AFailedOrShortReadEndsTheScan)
{
    const std::string strFile = "aaaa" + Marker + "bbbb" + Marker + "cccc";
    m_dir.WriteFile("scanned", strFile);
    for (FaultAction action : {FaultAction::ShortTransfer, FaultAction::ShortReadToldAsSuccess}) {
        SCOPED_TRACE(action == FaultAction::ShortTransfer ? "failure" : "short read told as success");
        CFaultInjectionEnv env(CEnv::Default());
        env.AddRule({.strCall = "ReadAt",
                     .pfnRange = [](uint64_t nOffset, size_t nLength) { return nOffset + nLength > 16; },
                     .action = action});
        std::unique_ptr<CFile> pFile = env.OpenFile(m_dir.Path("scanned"), FileOpenMode::Read, nullptr);
        ASSERT_TRUE(pFile);
        CRecordingListener listener;
        EXPECT_EQ(CMarkerScanner(*pFile, strFile.size(), 8).Scan(listener), CMarkerScanner::Outcome::ReadFailed);
        // Nothing of the failed read is handed on.
        EXPECT_EQ(listener.m_arrMarkers, (std::vector<uint64_t>{4}));
        EXPECT_EQ(listener.m_arrPieces, (std::vector<std::string>{"aaaa", ""}));
    }
}

} // namespace
