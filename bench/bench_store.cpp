// Speed of the mailbox store against what its work cannot avoid:
//  - opening an index of 1,000,000 records vs reading that index file once;
//  - appending 100,000 messages of about 10 KB to a new mailbox vs writing
//    the same number of bytes sequentially;
//  - appending one 200 MiB piece without record markers the way repair
//    does (the whole piece as header, its body section as body) vs writing
//    the resulting block sequentially; its label gives the peak memory of
//    the process against the piece's size.
// PELLOQUIN_BENCH_SCALE (default 1) scales the record and message counts.
#include "BenchServices.h"
#include "RatioReporter.h"

#include "maintenance/MailboxRewriter.h"
#include "store/Mailbox.h"
#include "store/MailboxFormat.h"
#include "store/MessageBlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
namespace fmt = MailboxFormat;

namespace {

// An unset variable gives 1.0. Text that atof cannot read gives 0.0, which makes every count
// derived from it zero. A value of 0.01 means 10,000 index records and 1,000 appended messages.
double Scale()
{
    const char* pszScale = std::getenv("PELLOQUIN_BENCH_SCALE");
    return pszScale ? std::atof(pszScale) : 1.0;
}

const fs::path& WorkDir()
{
    // The lambda runs once, at the first call, and clears what an interrupted run may have left.
    // Later calls must only return the path: wiping again would delete mailboxes that other
    // benchmarks still share.
    static const fs::path s_dir = [] {
        fs::path dir = fs::current_path() / "bench-store-data";
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }();
    return s_dir;
}

// Shifting the value out byte by byte puts the lowest byte first whatever the machine's own byte
// order: 1000 (0x3E8) becomes E8 03 00 00.
void AppendU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An index written directly, record by record, as the host program leaves it.
std::string MakeLargeIndex(int nRecords)
{
    const fs::path base = WorkDir() / "Large";
    std::ofstream index(base.string() + ".qoc", std::ios::binary | std::ios::trunc);
    std::string strOut(fmt::Signature);
    // Everything in the index header after the signature stays zero; the padding brings it to its
    // full size, so that the first record starts at the right place.
    strOut.append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
    for (int i = 0; i < nRecords; ++i) {
        strOut.append(fmt::RecordMarker);
        // Records 0, 10, 20 and so on get a 1 here, the others a 0: 100,000 of 1,000,000 records.
        strOut.push_back(i % 10 == 0 ? 1 : 0);
        // Steps by the same 1000 that is written next: 25 for record 0, 1025 for record 1,
        // 999,999,025 for the last of a million. The sum is 32 bits wide, so it wraps from about
        // 4.29 million records on.
        AppendU32(strOut, 25u + static_cast<uint32_t>(i) * 1000u);
        AppendU32(strOut, 1000);
        std::string strDate = "15 Dec 2026 02:26:21";
        // The date is 20 characters long and its field has a fixed 50 bytes, so 30 zero bytes
        // follow it.
        strDate.resize(50, '\0');
        strOut += strDate;
        AppendU32(strOut, 0);
        AppendU32(strOut, 0);
        AppendU32(strOut, 0x40);
        strOut.append(fmt::Signature);
        AppendU32(strOut, 0);
        AppendU32(strOut, 0);
        const std::string strFrom = "Sender Name <sender" + std::to_string(i % 97) + "@example.org>";
        const std::string strSubject = "Subject line of message number " + std::to_string(i);
        // Sender and subject vary in length, so each is preceded by its byte count and has no
        // terminator. The sender with number 5 takes 33 bytes. There are 97 different senders,
        // while each subject is unique.
        AppendU32(strOut, static_cast<uint32_t>(strFrom.size()));
        strOut += strFrom;
        AppendU32(strOut, static_cast<uint32_t>(strSubject.size()));
        strOut += strSubject;
        // Writes out whenever more than 1 MiB has gathered, which keeps memory small for any
        // record count. The write after the loop puts out the rest, and also the header when there
        // are too few records to get here.
        if (strOut.size() > (1 << 20)) {
            index.write(strOut.data(), static_cast<std::streamsize>(strOut.size()));
            strOut.clear();
        }
    }
    index.write(strOut.data(), static_cast<std::streamsize>(strOut.size()));
    // The data file gets its signature but no messages, so this mailbox serves for opening and
    // counting, not for reading a message. The temporary stream closes the file at the end of this
    // statement.
    std::ofstream(base.string() + ".qbx", std::ios::binary | std::ios::trunc) << fmt::Signature;
    return base.string();
}

const std::string& LargeIndexBase()
{
    // Built by whichever index benchmark asks first. Both ask before their timed loop, so the
    // building is not measured.
    static const std::string s_strBase = MakeLargeIndex(static_cast<int>(1000000 * Scale()));
    return s_strBase;
}

void ReadFileOnce(const std::string& strPath)
{
    int nFd = ::open(strPath.c_str(), O_RDONLY);
    if (nFd < 0)
        throw std::runtime_error("cannot open " + strPath);
    // Static, so that only the first call pays for allocating the buffer and later repetitions
    // measure reading alone.
    static std::string s_buffer(1 << 20, '\0');
    while (::read(nFd, s_buffer.data(), s_buffer.size()) > 0) {
    }
    ::close(nFd);
}

void BM_OpenIndexFloor(benchmark::State& state)
{
    const std::string strIndex = LargeIndexBase() + ".qoc";
    for (auto _ : state)
        ReadFileOnce(strIndex);
    state.SetLabel(std::to_string(fs::file_size(strIndex) >> 20) + " MiB index");
}

// The mailbox is created and destroyed inside the loop, so closing it counts towards the time as
// well as opening it.
void BM_OpenIndex(benchmark::State& state)
{
    const std::string& strBase = LargeIndexBase();
    int nCount = 0;
    for (auto _ : state) {
        CMailbox mailbox(strBase, BenchServices());
        nCount = mailbox.GetMessageCount();
        benchmark::DoNotOptimize(nCount);
    }
    state.SetLabel(std::to_string(nCount) + " live records");
}

int AppendCount()
{
    return static_cast<int>(100000 * Scale());
}

const std::string& MessageHeader()
{
    static const std::string s_strHeader =
        "Received: from relay.example.org by mx.example.net; Tue, 15 Dec 2026 02:26:21 -0800\r\n"
        "From: Customer Name <customer@example.org>\r\n"
        "To: support@example.net\r\n"
        "Subject: Question about my order and its delivery date\r\n"
        "Date: Tue, 15 Dec 2026 02:25:00 -0800\r\n"
        "X-Priority: 3 (Normal)\r\n";
    return s_strHeader;
}

const std::string& MessageBody()
{
    static const std::string s_strBody = [] {
        std::string strBody;
        // Whole lines of 63 bytes are added until 10,000 is reached: 159 lines, 10,017 bytes.
        while (strBody.size() < 10000)
            strBody += "The quick brown fox jumps over the lazy dog, again and again.\r\n";
        return strBody;
    }();
    return s_strBody;
}

// Size of index and data file together after BM_Append, which is registered before its floor so
// that the floor can write exactly as much. Zero means BM_Append has not run, for example because
// a filter left it out.
uint64_t g_nAppendedBytes = 0;

void BM_Append(benchmark::State& state)
{
    const std::string strBase = (WorkDir() / "Appended").string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(strBase + ".qoc");
        fs::remove(strBase + ".qbx");
        state.ResumeTiming();
        {
            // The inner scope destroys the mailbox while the clock still runs, so closing is
            // timed, and the file sizes are read only after it.
            CMailbox mailbox(strBase, BenchServices());
            for (int i = 0; i < AppendCount(); ++i) {
                if (mailbox.AddMessage(MessageHeader(), MessageBody(), {}, 0) < 0)
                    state.SkipWithError("append failed");
            }
        }
        state.PauseTiming();
        g_nAppendedBytes = fs::file_size(strBase + ".qoc") + fs::file_size(strBase + ".qbx");
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(AppendCount()) + " messages, " + std::to_string(g_nAppendedBytes >> 20) + " MiB");
}

void BM_AppendFloor(benchmark::State& state)
{
    const std::string strPath = (WorkDir() / "Sequential").string();
    // Same byte count as the appends produce (measured by a first pass when
    // the append benchmark has not run yet).
    if (g_nAppendedBytes == 0) {
        const uint64_t nPerMessage = fmt::BlockFixedSize + MessageHeader().size() + 50 + MessageBody().size() +
                                     fmt::IndexRecord::MinimumSize + 80;
        g_nAppendedBytes = nPerMessage * static_cast<uint64_t>(AppendCount());
    }
    static const std::string s_chunk(1 << 20, 'x');
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(strPath);
        state.ResumeTiming();
        int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (uint64_t nLeft = g_nAppendedBytes; nLeft > 0;) {
            // The last chunk is cut to what is left: 2.5 MiB go out as 1, 1 and 0.5 MiB. If the
            // file could not be opened, the write fails too and the run is marked as failed.
            const size_t nWrite = static_cast<size_t>(std::min<uint64_t>(nLeft, s_chunk.size()));
            if (::write(nFd, s_chunk.data(), nWrite) != static_cast<ssize_t>(nWrite))
                state.SkipWithError("write failed");
            nLeft -= nWrite;
        }
        ::close(nFd);
    }
    fs::remove(strPath);
}

// 209,715,200 bytes at scale 1.
uint64_t PieceSize()
{
    return static_cast<uint64_t>(200.0 * Scale() * (1 << 20));
}

// The resident-set figures of this process, in bytes: the current size and
// the peak since the last ResetPeakMemory.
uint64_t StatusFigure(const char* pszKey)
{
    // Finds the line that starts with the key. strtoull skips the blanks before the number and
    // stops at the unit; the kernel reports kB, hence the factor 1024: "VmRSS: 2048 kB" gives
    // 2,097,152.
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);) {
        if (strLine.rfind(pszKey, 0) == 0)
            return std::strtoull(strLine.c_str() + std::strlen(pszKey), nullptr, 10) * 1024;
    }
    throw std::runtime_error(std::string("no ") + pszKey + " in /proc/self/status");
}

// Writing 5 sets the kernel's high-water mark (VmHWM) back to the present resident size. Without
// it, the peak of an earlier benchmark would be counted here.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A block as the host program writes it, without its leading marker, whose
// body holds nearly all of nSize bytes of text and no marker.
std::string MakeMarkerlessPiece(uint64_t nSize)
{
    std::string strPiece = std::string(fmt::LineBreak) + std::string(fmt::HeaderStart) + MessageHeader() +
                           std::string(fmt::HeaderEnd) + std::string(fmt::LineBreak) + std::string(fmt::BodyStart);
    // Built before the filling starts, because its length must be subtracted from the room for the
    // body.
    const std::string strTail = std::string(fmt::BodyEnd) + std::string(fmt::LineBreak) + std::string(fmt::NotesStart) +
                                std::string(fmt::NotesEnd);
    // Reserved at once: a string growing step by step holds its old and new buffer together while
    // it moves, and that would show up in the peak measured by BM_AppendPiece.
    strPiece.reserve(static_cast<size_t>(nSize));
    const std::string& strLines = MessageBody();
    while (strPiece.size() + strTail.size() < nSize) {
        // Cuts the last portion so that the piece ends at exactly nSize: with 4,000 bytes of room
        // left, the first 4,000 of the body text are taken. The loop condition keeps the
        // subtraction above zero. If nSize is too small for the tags and header, nothing is filled
        // in and the piece is longer than nSize.
        const size_t nTake =
            std::min<size_t>(strLines.size(), static_cast<size_t>(nSize) - strPiece.size() - strTail.size());
        strPiece.append(strLines, 0, nTake);
    }
    strPiece += strTail;
    return strPiece;
}

// Size of the whole data file after BM_AppendPiece, for its floor to write; zero until that
// benchmark has run.
uint64_t g_nPieceBlockBytes = 0;

void BM_AppendPiece(benchmark::State& state)
{
    const std::string strBase = (WorkDir() / "Piece").string();
    double dPeakRatio = 0;
    double dAppendRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(strBase + ".qoc");
        fs::remove(strBase + ".qbx");
        // Taken before the piece exists, so the peak ratio includes the piece itself.
        // nBeforeAppend is taken once piece and texts are ready, so the second ratio shows what
        // the append adds. With 10 MiB before, 410 before the append and a peak of 810, a 200 MiB
        // piece gives 4.00 and 2.00.
        const uint64_t nBefore = StatusFigure("VmRSS:");
        ResetPeakMemory();
        std::string strPiece = MakeMarkerlessPiece(PieceSize());
        state.ResumeTiming();
        {
            // What repair does with each piece it cuts from a data file.
            CMailbox mailbox(strBase, BenchServices());
            BlockTexts texts;
            texts.strHeader = strPiece;
            texts.strBody = CMessageBlock::SectionOf(strPiece, CMessageBlock::Section::Body);
            const uint64_t nBeforeAppend = StatusFigure("VmRSS:");
            // Flush is part of the timed work, as fsync is in WriteSequentially; it is called only
            // if the append succeeded.
            if (mailbox.AppendTexts(texts, RepairedMessageState, 0, true) < 0 || !mailbox.Flush())
                state.SkipWithError("append failed");
            // Stops the clock while the status file is read. It runs again before the scope ends,
            // so destroying the mailbox is timed.
            state.PauseTiming();
            const uint64_t nPeak = StatusFigure("VmHWM:");
            dPeakRatio = static_cast<double>(nPeak - nBefore) / static_cast<double>(PieceSize());
            dAppendRatio = static_cast<double>(nPeak - nBeforeAppend) / static_cast<double>(PieceSize());
            state.ResumeTiming();
        }
        state.PauseTiming();
        // Must come after the mailbox is closed and before its files are removed.
        g_nPieceBlockBytes = fs::file_size(strBase + ".qbx");
        fs::remove(strBase + ".qoc");
        fs::remove(strBase + ".qbx");
        state.ResumeTiming();
    }
    char szLabel[160];
    std::snprintf(szLabel, sizeof szLabel, "%llu MiB piece: peak memory %.2fx the piece, %.2fx of it in the append",
                  static_cast<unsigned long long>(PieceSize() >> 20), dPeakRatio, dAppendRatio);
    state.SetLabel(szLabel);
    state.counters["peak_per_piece"] = dPeakRatio;
}

void WriteSequentially(const std::string& strPath, uint64_t nBytes, benchmark::State& state)
{
    static const std::string s_chunk(1 << 20, 'x');
    int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t nLeft = nBytes; nLeft > 0;) {
        const size_t nWrite = static_cast<size_t>(std::min<uint64_t>(nLeft, s_chunk.size()));
        if (::write(nFd, s_chunk.data(), nWrite) != static_cast<ssize_t>(nWrite))
            state.SkipWithError("write failed");
        nLeft -= nWrite;
    }
    ::fsync(nFd);
    ::close(nFd);
}

void BM_AppendPieceFloor(benchmark::State& state)
{
    const std::string strPath = (WorkDir() / "PieceSequential").string();
    // The block holds the piece twice: once as header, once as body.
    const uint64_t nBytes = g_nPieceBlockBytes ? g_nPieceBlockBytes : 2 * PieceSize();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(strPath);
        state.ResumeTiming();
        WriteSequentially(strPath, nBytes, state);
    }
    fs::remove(strPath);
}

int TinyCount()
{
    return static_cast<int>(200000 * Scale());
}

// A mailbox of many messages of about 200 bytes, and where each block lies.
struct TinyMailbox {
    std::string strBase;
    // Offset in the data file and length of each block; entry i belongs to message i.
    std::vector<std::pair<uint64_t, uint32_t>> arrBlocks;
};

const TinyMailbox& Tiny()
{
    static const TinyMailbox s_tiny = [] {
        TinyMailbox tiny{(WorkDir() / "Tiny").string(), {}};
        {
            CMailbox mailbox(tiny.strBase, BenchServices());
            for (int i = 0; i < TinyCount(); ++i)
                mailbox.AddMessage("From: a@example.org\r\nSubject: tiny " + std::to_string(i), "short body", {}, 0);
            // Adds up the lengths to find each block, which relies on blocks lying in message
            // order without gaps, as in this newly filled mailbox. If the first two are 180 and
            // 190 bytes long, the third starts 370 bytes after the data header.
            uint64_t nOffset = fmt::DataHeaderSize;
            for (int i = 0; i < TinyCount(); ++i) {
                uint32_t dwLength = 0;
                mailbox.GetInfo(i, InfoLength, &dwLength);
                tiny.arrBlocks.emplace_back(nOffset, dwLength);
                nOffset += dwLength;
            }
        }
        return tiny;
    }();
    return s_tiny;
}

void BM_ReadTinyMessages(benchmark::State& state)
{
    const TinyMailbox& tiny = Tiny();
    size_t nBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Opened while the clock is stopped, so that only the reading and the closing are
        // measured.
        CMailbox mailbox(tiny.strBase, BenchServices());
        state.ResumeTiming();
        std::vector<std::string> arrAttachments;
        for (int i = 0; i < mailbox.GetMessageCount(); ++i) {
            nBytes += mailbox.GetHeader(i).size() + mailbox.GetBody(i).size();
            mailbox.GetAttachments(arrAttachments, i);
            uint32_t dwStatus = 0;
            mailbox.GetInfo(i, InfoStatus, &dwStatus);
        }
    }
    benchmark::DoNotOptimize(nBytes);
    state.SetLabel(std::to_string(tiny.arrBlocks.size()) + " messages");
}

void BM_ReadTinyMessagesFloor(benchmark::State& state)
{
    const TinyMailbox& tiny = Tiny();
    // Must hold the longest block, since pread below is given the block's length and not the
    // buffer's. Raise it if the messages made in Tiny() grow.
    std::string strBuffer(4096, '\0');
    for (auto _ : state) {
        int nFd = ::open((tiny.strBase + ".qbx").c_str(), O_RDONLY);
        for (const auto& [nOffset, dwLength] : tiny.arrBlocks) {
            if (::pread(nFd, strBuffer.data(), dwLength, static_cast<off_t>(nOffset)) != static_cast<ssize_t>(dwLength))
                state.SkipWithError("read failed");
        }
        ::close(nFd);
    }
}

int TinyOpenCount()
{
    return static_cast<int>(20000 * Scale());
}

const std::string& OneMessageBase()
{
    static const std::string s_strBase = [] {
        const std::string strBase = (WorkDir() / "One").string();
        // The temporary mailbox is destroyed at the end of this statement, so it is closed before
        // any benchmark opens the same files.
        CMailbox(strBase, BenchServices()).AddMessage(MessageHeader(), "short body", {}, 0);
        return strBase;
    }();
    return s_strBase;
}

void BM_OpenTinyMailbox(benchmark::State& state)
{
    const std::string& strBase = OneMessageBase();
    for (auto _ : state) {
        for (int i = 0; i < TinyOpenCount(); ++i) {
            CMailbox mailbox(strBase, BenchServices());
            if (mailbox.GetMessageCount() != 1)
                state.SkipWithError("open failed");
        }
    }
    state.SetLabel(std::to_string(TinyOpenCount()) + " opens");
}

// Makes bare system calls on the two files: open, lock, stat, read, a small write and close.
// Closing the descriptors also drops the locks, so the next round can take them again.
void BM_OpenTinyMailboxFloor(benchmark::State& state)
{
    const std::string& strBase = OneMessageBase();
    char buffer[4096];
    for (auto _ : state) {
        for (int i = 0; i < TinyOpenCount(); ++i) {
            int nIndex = ::open((strBase + ".qoc").c_str(), O_RDWR);
            int nData = ::open((strBase + ".qbx").c_str(), O_RDWR);
            ::flock(nIndex, LOCK_EX | LOCK_NB);
            ::flock(nData, LOCK_EX | LOCK_NB);
            struct stat st {};
            ::fstat(nIndex, &st);
            // Writes bytes 25 to 36 back just as they were read, so the cost of a write is
            // included but the index stays the same for later rounds.
            if (::pread(nIndex, buffer, sizeof buffer, 0) <= 0 || ::pwrite(nIndex, buffer + 25, 12, 25) != 12)
                state.SkipWithError("read failed");
            ::fstat(nData, &st);
            ::close(nData);
            ::close(nIndex);
        }
    }
}

} // namespace

BENCHMARK(BM_OpenIndexFloor)->Name("OpenIndex/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OpenIndex)->Name("OpenIndex")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
// Keep this ahead of its floor, which uses the byte count measured here; AppendPiece and its floor
// depend on their order in the same way.
BENCHMARK(BM_Append)->Name("Append")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_AppendFloor)->Name("Append/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_AppendPiece)->Name("AppendPiece")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_AppendPieceFloor)->Name("AppendPiece/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

BENCHMARK(BM_ReadTinyMessages)->Name("ReadTinyMessages")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ReadTinyMessagesFloor)
    ->Name("ReadTinyMessages/floor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_OpenTinyMailbox)->Name("OpenTinyMailbox")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OpenTinyMailboxFloor)
    ->Name("OpenTinyMailbox/floor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

int main(int argc, char** argv)
{
    int nResult = CRatioReporter::RunAll(argc, argv, {{"OpenIndex", 3.0}, {"Append", 3.0}});
    // Only after all benchmarks have run, since they share mailboxes that are built once and not
    // made again.
    fs::remove_all(WorkDir());
    return nResult;
}
