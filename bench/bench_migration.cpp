// Memory and speed of converting an old mailbox whose one message is a piece
// of 200 MiB with no record marker at all, the worst case for memory: the
// converter must hold the whole piece before it can append it.
//  - peak memory of the conversion (the process's high-water mark above its
//    resident size before) against the piece's size, with the goal
//    ConversionMemoryFactor x piece + 32 MiB;
//  - time against copying the old file once (read it, write it, sync it),
//    which any conversion must at least do.
// Two old files: a message block that only lacks its marker (header, body
// and notes tagged), and plain text without any tag (kept whole as the
// header). PELLOQUIN_BENCH_SCALE (default 1) scales the piece.
#include "BenchServices.h"
#include "RatioReporter.h"

#include "converter/MailboxConverter.h"
#include "store/MailboxFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
namespace fmt = MailboxFormat;

namespace {

constexpr uint64_t MiB = 1 << 20;
constexpr uint64_t PieceSize = 200 * MiB;
constexpr uint64_t MemorySlack = 32 * MiB;

double Scale()
{
    const char* pszScale = std::getenv("PELLOQUIN_BENCH_SCALE");
    return pszScale ? std::atof(pszScale) : 1.0;
}

const fs::path& DataDir()
{
    static const fs::path s_dir = [] {
        fs::path dir = fs::current_path() / "bench-migration-data";
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
        return dir;
    }();
    return s_dir;
}

// The old file for one kind: the signature, then a piece of about nPiece
// bytes, streamed to the disk so that making it costs no memory.
struct OldFile {
    std::string strPath;
    uint64_t nPieceSize = 0;
};

OldFile MakeOldFile(const std::string& strName, bool bTagged)
{
    const uint64_t nBody = static_cast<uint64_t>(static_cast<double>(PieceSize) * Scale());
    OldFile file;
    file.strPath = (DataDir() / strName).string();
    std::ofstream out(file.strPath, std::ios::binary | std::ios::trunc);
    out << fmt::Signature << fmt::LineBreak;
    std::string strOpen = "From: Old Customer <old@example.org>\r\nSubject: A very large message\r\n";
    std::string strClose;
    if (bTagged) {
        strOpen = std::string(fmt::HeaderStart) + strOpen + std::string(fmt::HeaderEnd) + std::string(fmt::LineBreak) +
                  std::string(fmt::BodyStart);
        strClose = std::string(fmt::BodyEnd) + std::string(fmt::LineBreak) + std::string(fmt::NotesStart) +
                   std::string(fmt::NotesEnd);
    }
    out << strOpen;
    std::string strLines;
    while (strLines.size() < MiB)
        strLines += "The quick brown fox jumps over the lazy dog, line after line after line.\r\n";
    for (uint64_t nLeft = nBody; nLeft > 0;) {
        const size_t nWrite = static_cast<size_t>(std::min<uint64_t>(nLeft, strLines.size()));
        out.write(strLines.data(), static_cast<std::streamsize>(nWrite));
        nLeft -= nWrite;
    }
    out << strClose;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.strPath);
    file.nPieceSize = fs::file_size(file.strPath) - fmt::SignatureSize;
    return file;
}

const OldFile& TaggedFile()
{
    static const OldFile s_file = MakeOldFile("Tagged.qbx", true);
    return s_file;
}

const OldFile& PlainFile()
{
    static const OldFile s_file = MakeOldFile("Plain.qbx", false);
    return s_file;
}

// A "Vm...:" figure of /proc/self/status, in bytes.
uint64_t ProcessMemory(const char* pszField)
{
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);) {
        if (strLine.starts_with(pszField))
            return std::strtoull(strLine.c_str() + std::strlen(pszField), nullptr, 10) * 1024;
    }
    throw std::runtime_error(std::string("no ") + pszField + " in /proc/self/status");
}

// Makes the high-water mark start again from the present resident size.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct MemoryFigure {
    uint64_t nPeak = 0;
    uint64_t nPiece = 0;
};
std::map<std::string, MemoryFigure> g_mapMemory;

void CopyOnce(const std::string& strFrom, const std::string& strTo)
{
    static std::string s_buffer(ConverterChunkSize, '\0');
    const int nIn = ::open(strFrom.c_str(), O_RDONLY);
    const int nOut = ::open(strTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (nIn < 0 || nOut < 0)
        throw std::runtime_error("cannot copy " + strFrom);
    for (ssize_t nRead; (nRead = ::read(nIn, s_buffer.data(), s_buffer.size())) > 0;) {
        if (::write(nOut, s_buffer.data(), static_cast<size_t>(nRead)) != nRead)
            throw std::runtime_error("cannot write " + strTo);
    }
    ::fsync(nOut);
    ::close(nIn);
    ::close(nOut);
}

void RemoveConverted()
{
    fs::remove_all(DataDir() / "work" / "UserFolders");
}

void ConvertFloor(benchmark::State& state, const OldFile& file)
{
    const std::string strCopy = (DataDir() / "copy").string();
    for (auto _ : state)
        CopyOnce(file.strPath, strCopy);
    fs::remove(strCopy);
}

void Convert(benchmark::State& state, const std::string& strName, const OldFile& file)
{
    const std::string strWorkDir = (DataDir() / "work").string() + "/";
    MemoryFigure figure;
    figure.nPiece = file.nPieceSize;
    for (auto _ : state) {
        state.PauseTiming();
        RemoveConverted();
        ResetPeakMemory();
        const uint64_t nBefore = ProcessMemory("VmRSS:");
        state.ResumeTiming();
        const ConversionResult result = CMailboxConverter(BenchServices()).Convert(strWorkDir, file.strPath, {});
        state.PauseTiming();
        figure.nPeak = std::max(figure.nPeak, ProcessMemory("VmHWM:") - nBefore);
        if (result != ConversionResult::Converted)
            state.SkipWithError("the old file was not converted");
        state.ResumeTiming();
    }
    RemoveConverted();
    g_mapMemory[strName] = figure;
    char szLabel[96];
    std::snprintf(szLabel, sizeof szLabel, "peak %.2fx piece of %llu MiB",
                  static_cast<double>(figure.nPeak) / static_cast<double>(figure.nPiece),
                  static_cast<unsigned long long>(figure.nPiece / MiB));
    state.SetLabel(szLabel);
}

void BM_TaggedFloor(benchmark::State& state)
{
    ConvertFloor(state, TaggedFile());
}
void BM_Tagged(benchmark::State& state)
{
    Convert(state, "Migration/marker-less tagged", TaggedFile());
}
void BM_PlainFloor(benchmark::State& state)
{
    ConvertFloor(state, PlainFile());
}
void BM_Plain(benchmark::State& state)
{
    Convert(state, "Migration/marker-less plain", PlainFile());
}

// Prints each conversion's peak memory against its piece; true when every one
// kept to the goal.
bool ReportMemory()
{
    bool bMet = true;
    std::printf("\nPeak memory against the piece converted (goal <= %llux piece + %llu MiB):\n",
                static_cast<unsigned long long>(ConversionMemoryFactor),
                static_cast<unsigned long long>(MemorySlack / MiB));
    for (const auto& [strName, figure] : g_mapMemory) {
        const bool bThisMet = figure.nPeak <= ConversionMemoryFactor * figure.nPiece + MemorySlack;
        bMet = bMet && bThisMet;
        std::printf("  %-40s %6.2fx piece (%llu MiB for %llu MiB)  %s\n", strName.c_str(),
                    static_cast<double>(figure.nPeak) / static_cast<double>(figure.nPiece),
                    static_cast<unsigned long long>(figure.nPeak / MiB),
                    static_cast<unsigned long long>(figure.nPiece / MiB), bThisMet ? "met" : "MISSED");
    }
    std::fflush(stdout);
    return bMet;
}

} // namespace

#define MIGRATION_BENCHMARK(function, name)                                                                            \
    BENCHMARK(function)->Name(name)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime()

MIGRATION_BENCHMARK(BM_TaggedFloor, "Migration/marker-less tagged/floor");
MIGRATION_BENCHMARK(BM_Tagged, "Migration/marker-less tagged");
MIGRATION_BENCHMARK(BM_PlainFloor, "Migration/marker-less plain/floor");
MIGRATION_BENCHMARK(BM_Plain, "Migration/marker-less plain");

int main(int argc, char** argv)
{
    const int nResult = CRatioReporter::RunAll(argc, argv, {});
    const bool bMemoryMet = ReportMemory();
    fs::remove_all(DataDir());
    return nResult != 0 || !bMemoryMet ? 1 : 0;
}
