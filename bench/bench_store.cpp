// Speed of the mailbox store against what its work cannot avoid:
//  - opening an index of 1,000,000 records vs reading that index file once;
//  - appending 100,000 messages of about 10 KB to a new mailbox vs writing
//    the same number of bytes sequentially.
// PELLOQUIN_BENCH_SCALE (default 1) scales the record and message counts.
#include "RatioReporter.h"

#include "store/Mailbox.h"
#include "store/MailboxFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
namespace fmt = MailboxFormat;

namespace {

double Scale()
{
    const char* pszScale = std::getenv("PELLOQUIN_BENCH_SCALE");
    return pszScale ? std::atof(pszScale) : 1.0;
}

const fs::path& WorkDir()
{
    static const fs::path s_dir = [] {
        fs::path dir = fs::current_path() / "bench-store-data";
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }();
    return s_dir;
}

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
    strOut.append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
    for (int i = 0; i < nRecords; ++i) {
        strOut.append(fmt::RecordMarker);
        strOut.push_back(i % 10 == 0 ? 1 : 0);
        AppendU32(strOut, 25u + static_cast<uint32_t>(i) * 1000u);
        AppendU32(strOut, 1000);
        std::string strDate = "15 Dec 2026 02:26:21";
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
        AppendU32(strOut, static_cast<uint32_t>(strFrom.size()));
        strOut += strFrom;
        AppendU32(strOut, static_cast<uint32_t>(strSubject.size()));
        strOut += strSubject;
        if (strOut.size() > (1 << 20)) {
            index.write(strOut.data(), static_cast<std::streamsize>(strOut.size()));
            strOut.clear();
        }
    }
    index.write(strOut.data(), static_cast<std::streamsize>(strOut.size()));
    std::ofstream(base.string() + ".qbx", std::ios::binary | std::ios::trunc) << fmt::Signature;
    return base.string();
}

const std::string& LargeIndexBase()
{
    static const std::string s_strBase = MakeLargeIndex(static_cast<int>(1000000 * Scale()));
    return s_strBase;
}

void ReadFileOnce(const std::string& strPath)
{
    int nFd = ::open(strPath.c_str(), O_RDONLY);
    if (nFd < 0)
        throw std::runtime_error("cannot open " + strPath);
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

void BM_OpenIndex(benchmark::State& state)
{
    const std::string& strBase = LargeIndexBase();
    int nCount = 0;
    for (auto _ : state) {
        CMailbox mailbox(strBase);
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
        while (strBody.size() < 10000)
            strBody += "The quick brown fox jumps over the lazy dog, again and again.\r\n";
        return strBody;
    }();
    return s_strBody;
}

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
            CMailbox mailbox(strBase);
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
            const size_t nWrite = static_cast<size_t>(std::min<uint64_t>(nLeft, s_chunk.size()));
            if (::write(nFd, s_chunk.data(), nWrite) != static_cast<ssize_t>(nWrite))
                state.SkipWithError("write failed");
            nLeft -= nWrite;
        }
        ::close(nFd);
    }
    fs::remove(strPath);
}

} // namespace

BENCHMARK(BM_OpenIndexFloor)->Name("OpenIndex/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OpenIndex)->Name("OpenIndex")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Append)->Name("Append")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_AppendFloor)->Name("Append/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    int nResult = CRatioReporter::RunAll(argc, argv, {{"OpenIndex", 3.0}, {"Append", 3.0}});
    fs::remove_all(WorkDir());
    return nResult;
}
