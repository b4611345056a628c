// Speed and memory of the maintenance runs against what their work cannot
// avoid, on an installation with one mailbox of 100,000 messages of about
// 10 KB (about 1 GiB), every tenth marked deleted, one message of 2 MiB:
//  - compact vs its floor: reading the mailbox's two files once, writing a
//    pair of the compacted pair's sizes once (flushed), and copying that pair
//    once (flushed), all with plain file calls;
//  - the same for compact of a mailbox of 1,000,000 tiny messages (blocks of
//    about 290 bytes), where the cost per message shows;
//  - repair vs its floor, the same with the data file as input and the
//    rebuilt pair's sizes;
//  - peak memory of each, measured in a fresh process, against the largest
//    message plus 32 MiB (repair) and three times that message plus 32 MiB
//    (compact);
//  - peak memory of repair on a data file of 200 MiB without any record
//    marker (one piece), as a ratio of that piece, against three times it
//    plus 32 MiB;
//  - discovery of 10,000 folders holding 20,000 mailboxes vs `find` listing
//    the same tree.
// PELLOQUIN_BENCH_SCALE (default 1) scales the message, folder and mailbox
// counts; the sizes used are printed.
#include "BenchServices.h"
#include "RatioReporter.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MaintenanceRuns.h"
#include "maintenance/MemoryTreeModel.h"
#include "maintenance/RunResult.h"
#include "maintenance/RunScope.h"
#include "platform/Env.h"
#include "platform/HostProcesses.h"
#include "store/MailboxFormat.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
namespace fmt = MailboxFormat;

namespace {

constexpr size_t LargestBodySize = 2 << 20;
constexpr uint64_t MemoryAllowance = 32ull << 20;

double Scale()
{
    const char* pszScale = std::getenv("PELLOQUIN_BENCH_SCALE");
    return pszScale ? std::atof(pszScale) : 1.0;
}

// The mailboxes measured: each in an installation of its own.
enum class Dataset { Large, Tiny, Unmarked };

int MessageCount(Dataset dataset = Dataset::Large)
{
    return std::max(10, static_cast<int>((dataset == Dataset::Tiny ? 1000000 : 100000) * Scale()));
}

uint64_t UnmarkedPieceSize()
{
    return std::max<uint64_t>(1 << 20, static_cast<uint64_t>(200.0 * (1 << 20) * Scale()));
}

// Below the current folder; emptied by the main run, reused as it stands by
// the processes that measure memory.
fs::path DataRoot()
{
    return fs::current_path() / "bench-maintenance-data";
}

void PrepareDataRoot()
{
    fs::remove_all(DataRoot());
    fs::create_directories(DataRoot());
}

const char* NameOf(Dataset dataset)
{
    return dataset == Dataset::Large ? "large" : dataset == Dataset::Tiny ? "tiny" : "unmarked";
}

// An installation: working directory with "Temp" and one mailbox "Inbox".
std::string WorkDir(Dataset dataset = Dataset::Large)
{
    return (DataRoot() / (std::string("wd-") + NameOf(dataset))).string() + "/";
}

void AppendU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void AppendFixed(std::string& s, const std::string& strText, size_t nWidth)
{
    std::string strField = strText.substr(0, nWidth);
    strField.resize(nWidth, '\0');
    s += strField;
}

class CBufferedFile {
public:
    explicit CBufferedFile(const std::string& strPath)
        : m_nFd(::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        if (m_nFd < 0)
            throw std::runtime_error("cannot create " + strPath);
    }
    ~CBufferedFile()
    {
        Write();
        ::close(m_nFd);
    }
    std::string& Buffer() { return m_strBuffer; }
    uint64_t Size() const { return m_nWritten + m_strBuffer.size(); }
    void WriteIfFull()
    {
        if (m_strBuffer.size() >= (4u << 20))
            Write();
    }

private:
    void Write()
    {
        if (::write(m_nFd, m_strBuffer.data(), m_strBuffer.size()) != static_cast<ssize_t>(m_strBuffer.size()))
            throw std::runtime_error("write failed");
        m_nWritten += m_strBuffer.size();
        m_strBuffer.clear();
    }

    int m_nFd;
    std::string m_strBuffer;
    uint64_t m_nWritten = 0;
};

// A data file of nSize bytes that holds no record marker: the signature,
// then lines of text. Its index holds only its header.
void WriteUnmarkedMailbox(const std::string& strBase, uint64_t nSize)
{
    CBufferedFile data(strBase + std::string(fmt::DataExtension));
    CBufferedFile index(strBase + std::string(fmt::IndexExtension));
    data.Buffer() += fmt::Signature;
    index.Buffer() += fmt::Signature;
    index.Buffer().append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
    const std::string strLine = "The quick brown fox jumps over the lazy dog, again and again.\r\n";
    while (data.Size() + strLine.size() <= nSize) {
        data.Buffer() += strLine;
        data.WriteIfFull();
    }
    data.Buffer().append(static_cast<size_t>(nSize - data.Size()), '.');
}

// The mailbox as the host program leaves it, written byte by byte into
// strBase + ".qbx"/".qoc".
void WriteMailbox(const std::string& strBase, Dataset dataset)
{
    CBufferedFile data(strBase + std::string(fmt::DataExtension));
    CBufferedFile index(strBase + std::string(fmt::IndexExtension));
    data.Buffer() += fmt::Signature;
    index.Buffer() += fmt::Signature;
    index.Buffer().append(fmt::IndexHeader::Size - fmt::SignatureSize, '\0');
    std::string strFiller;
    while (strFiller.size() < LargestBodySize)
        strFiller += "The quick brown fox jumps over the lazy dog, again and again.\r\n";

    const int nCount = MessageCount(dataset);
    const bool bTiny = dataset == Dataset::Tiny;
    for (int i = 0; i < nCount; ++i) {
        const std::string strFrom =
            "Customer " + std::to_string(i % 97) + " <customer" + std::to_string(i % 97) + "@example.org>";
        const std::string strSubject = "Question number " + std::to_string(i) + " about an order";
        const std::string strHeader = "Received: from relay.example.org by mx.example.net; Tue, 15 Dec 2026 "
                                      "02:26:21 -0800\r\nFrom: " +
                                      strFrom + "\r\nTo: support@example.net\r\nSubject: " + strSubject +
                                      "\r\nDate: Tue, 15 Dec 2026 02:25:00 -0800\r\nZVL-UIDL:" + std::to_string(i);
        const size_t nBody = bTiny             ? 20 + static_cast<size_t>(i % 13)
                             : i == nCount / 2 ? LargestBodySize
                                               : 9500 + static_cast<size_t>(i * 37 % 1000);
        const uint64_t nOffset = data.Size();
        std::string& d = data.Buffer();
        const size_t nStart = d.size();
        d += "\r\n";
        d += fmt::RecordMarker;
        d += "\r\n<qv-header>" + strHeader + "<\\qv-header>\r\n<qv-body>";
        d.append(strFiller, 0, nBody);
        d += "<\\qv-body>\r\n<qv-notes><\\qv-notes>";
        const uint64_t nLength = d.size() - nStart;
        data.WriteIfFull();

        std::string& x = index.Buffer();
        x += fmt::RecordMarker;
        x.push_back(i % 10 == 3 ? static_cast<char>(fmt::IndexRecord::DeletedFlagDeleted) : '\0');
        AppendU32(x, static_cast<uint32_t>(nOffset));
        AppendU32(x, static_cast<uint32_t>(nLength));
        AppendFixed(x, "15 Dec 2026 02:26:21", fmt::IndexRecord::DateSize);
        AppendU32(x, 0);
        AppendU32(x, 0);
        AppendU32(x, fmt::IndexRecord::StatusWritten);
        x += fmt::Signature;
        AppendU32(x, 0);
        AppendU32(x, 0);
        AppendU32(x, static_cast<uint32_t>(strFrom.size()));
        x += strFrom;
        AppendU32(x, static_cast<uint32_t>(strSubject.size()));
        x += strSubject;
        index.WriteIfFull();
    }
}

// The mailbox as generated, kept aside; each measured run starts from a copy.
std::string PristineBase(Dataset dataset = Dataset::Large)
{
    static bool s_bMade[3] = {};
    const std::string strBase = (DataRoot() / (std::string("Pristine-") + NameOf(dataset))).string();
    bool& bMade = s_bMade[static_cast<int>(dataset)];
    if (!bMade) {
        if (dataset == Dataset::Unmarked)
            WriteUnmarkedMailbox(strBase, UnmarkedPieceSize());
        else
            WriteMailbox(strBase, dataset);
        fs::create_directories(WorkDir(dataset) + "Temp");
        bMade = true;
    }
    return strBase;
}

uint64_t PairSize(const std::string& strBase)
{
    return fs::file_size(strBase + std::string(fmt::DataExtension)) +
           fs::file_size(strBase + std::string(fmt::IndexExtension));
}

void ResetInstallation(Dataset dataset = Dataset::Large)
{
    CEnv* pEnv = CEnv::Default();
    const std::string strInbox = WorkDir(dataset) + "Inbox";
    for (std::string_view strExtension : fmt::FileSetExtensions) {
        fs::remove(strInbox + std::string(strExtension));
        fs::remove(WorkDir(dataset) + "Temp/Repair_Mailbox" + std::string(strExtension));
    }
    for (std::string_view strExtension : {fmt::DataExtension, fmt::IndexExtension}) {
        if (pEnv->CopyFile(PristineBase(dataset) + std::string(strExtension), strInbox + std::string(strExtension)) !=
            FileErrorCause::None)
            throw std::runtime_error("cannot copy the mailbox");
    }
}

class CNoHost : public CHostProcesses {
public:
    std::vector<int> FindInstances() override { return {}; }
    bool RequestClose(int) override { return true; }
    uint64_t NowMillis() override { return 0; }
    void SleepMillis(unsigned) override {}
};

// Every mailbox chosen, no question answered with Yes, nothing shown.
class CBenchObserver : public CRunObserver {
public:
    bool ShouldProcess(size_t) override { return true; }
    void PumpEvents() override {}
    bool AbortRequested() override { return false; }
    bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }
    void ShowFrameworkBox(const std::string& strText) override { m_strBox = strText; }
    bool AskYesNo(Question, const std::string&) override { return false; }
    void ShowSystemBox(const std::string&) override {}

    std::string m_strBox;
};

// Runs compact (or repair) on the installation; its result line, or the box
// it ended with.
std::string RunOperation(int nOption, Dataset dataset = Dataset::Large)
{
    std::vector<std::string> arrBases;
    for (const MailboxTreeNode& mailbox : CMailboxDiscovery::ProcessedMailboxes(
             CMailboxDiscovery(BenchServices().pEnv).Discover(WorkDir(dataset), nOption)))
        arrBases.push_back(mailbox.strPath);
    CBenchObserver observer;
    CNoHost host;
    CAppContext app;
    app.m_strWorkingDir = WorkDir(dataset);
    Services services = BenchServices();
    services.pHost = &host;
    CRunScope scope(WorkDir(dataset), services);
    CMaintenanceRuns runs(scope, app.GetUserFoldersDirectory(), services);
    const MaintenanceOperation operation =
        nOption == OptionCompact ? MaintenanceOperation::Compact : MaintenanceOperation::Repair;
    const RunReport& report = runs.Run(operation, arrBases, observer);
    return HasOwnResult(report) ? ResultLine(operation, report) : observer.m_strBox;
}

// The runs measured for speed: each operation on its dataset.
enum class Case { Compact, Repair, CompactTiny };
constexpr Case AllCases[] = {Case::Compact, Case::Repair, Case::CompactTiny};

int OptionOf(Case measured)
{
    return measured == Case::Repair ? OptionRepair : OptionCompact;
}

Dataset DatasetOf(Case measured)
{
    return measured == Case::CompactTiny ? Dataset::Tiny : Dataset::Large;
}

// Sizes of the pair each case writes.
uint64_t g_nOutputData[3] = {};
uint64_t g_nOutputIndex[3] = {};

// One untimed run of each case first: it finds the sizes of the pairs they
// write, and it makes the machine's memory hold a page cache of this size
// once before anything is timed (on a virtual machine, memory touched for
// the first time costs several times more, whoever touches it).
void WarmUp()
{
    static const bool s_bDone = [] {
        for (Case measured : AllCases) {
            const int nSlot = static_cast<int>(measured);
            ResetInstallation(DatasetOf(measured));
            RunOperation(OptionOf(measured), DatasetOf(measured));
            const std::string strInbox = WorkDir(DatasetOf(measured)) + "Inbox";
            g_nOutputData[nSlot] = fs::file_size(strInbox + std::string(fmt::DataExtension));
            g_nOutputIndex[nSlot] = fs::file_size(strInbox + std::string(fmt::IndexExtension));
        }
        return true;
    }();
    (void)s_bDone;
}

void BM_Operation(benchmark::State& state, Case measured)
{
    WarmUp();
    const int nSlot = static_cast<int>(measured);
    const Dataset dataset = DatasetOf(measured);
    std::string strPrompt;
    for (auto _ : state) {
        state.PauseTiming();
        ResetInstallation(dataset);
        state.ResumeTiming();
        strPrompt = RunOperation(OptionOf(measured), dataset);
    }
    if (strPrompt.find("1 MailBox") != 0)
        state.SkipWithError(("the run did not succeed: " + strPrompt).c_str());
    state.SetLabel(std::to_string(MessageCount(dataset)) + " messages, " +
                   std::to_string(PairSize(PristineBase(dataset)) >> 20) + " MiB in, " +
                   std::to_string((g_nOutputData[nSlot] + g_nOutputIndex[nSlot]) >> 20) + " MiB out");
}

void ReadWhole(const std::string& strPath)
{
    int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0)
        throw std::runtime_error("cannot open " + strPath);
    static std::string s_buffer(1 << 20, '\0');
    while (::read(nFd, s_buffer.data(), s_buffer.size()) > 0) {
    }
    ::close(nFd);
}

void WriteFlushed(const std::string& strPath, uint64_t nSize)
{
    static const std::string s_chunk(1 << 20, 'x');
    int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (uint64_t nLeft = nSize; nLeft > 0;) {
        const size_t nWrite = static_cast<size_t>(std::min<uint64_t>(nLeft, s_chunk.size()));
        if (::write(nFd, s_chunk.data(), nWrite) != static_cast<ssize_t>(nWrite))
            throw std::runtime_error("write failed");
        nLeft -= nWrite;
    }
    ::fsync(nFd);
    ::close(nFd);
}

// What the operation cannot avoid, done with plain calls: read the input,
// write a pair of the output's sizes, copy that pair; both flushed.
void BM_Floor(benchmark::State& state, Case measured)
{
    WarmUp();
    const int nSlot = static_cast<int>(measured);
    const Dataset dataset = DatasetOf(measured);
    CEnv* pEnv = CEnv::Default();
    const std::string strInbox = WorkDir(dataset) + "Inbox";
    const std::string strWritten = WorkDir(dataset) + "Temp/Floor";
    const std::string strCopied = WorkDir(dataset) + "FloorCopy";
    for (auto _ : state) {
        state.PauseTiming();
        ResetInstallation(dataset);
        for (const std::string& strBase : {strWritten, strCopied}) {
            fs::remove(strBase + ".qbx");
            fs::remove(strBase + ".qoc");
        }
        state.ResumeTiming();
        ReadWhole(strInbox + std::string(fmt::DataExtension));
        if (OptionOf(measured) == OptionCompact)
            ReadWhole(strInbox + std::string(fmt::IndexExtension));
        WriteFlushed(strWritten + ".qbx", g_nOutputData[nSlot]);
        WriteFlushed(strWritten + ".qoc", g_nOutputIndex[nSlot]);
        for (const char* pszExtension : {".qbx", ".qoc"}) {
            pEnv->CopyFile(strWritten + pszExtension, strCopied + pszExtension);
            pEnv->SyncPath(strCopied + pszExtension);
        }
    }
    for (const std::string& strBase : {strWritten, strCopied}) {
        fs::remove(strBase + ".qbx");
        fs::remove(strBase + ".qoc");
    }
}

// 10,000 folders (100 below the working directory, each holding 99) and
// 20,000 mailboxes, two in each folder.
const std::string& DiscoveryRoot()
{
    static const std::string s_strRoot = [] {
        const std::string strRoot = (DataRoot() / "tree").string() + "/";
        const int nTop = std::max(2, static_cast<int>(100 * std::sqrt(Scale())));
        const int nInner = nTop - 1;
        for (int t = 0; t < nTop; ++t) {
            const std::string strTop = strRoot + "Folder" + std::to_string(t) + "/";
            for (int s = -1; s < nInner; ++s) {
                const std::string strFolder = s < 0 ? strTop : strTop + "Sub" + std::to_string(s) + "/";
                fs::create_directories(strFolder);
                for (const char* pszName : {"Inbox", "Sent"}) {
                    std::FILE* pData = std::fopen((strFolder + pszName + ".qbx").c_str(), "w");
                    std::fputs(std::string(fmt::Signature).c_str(), pData);
                    std::fclose(pData);
                    std::fclose(std::fopen((strFolder + pszName + ".qoc").c_str(), "w"));
                }
            }
        }
        return strRoot;
    }();
    return s_strRoot;
}

void BM_Discovery(benchmark::State& state)
{
    size_t nMailboxes = 0;
    size_t nItems = 0;
    for (auto _ : state) {
        CMemoryTreeModel tree;
        CMailboxDiscovery discovery(BenchServices().pEnv);
        const MailboxTables tables = discovery.FillMailboxTree(tree, DiscoveryRoot(), OptionCompact);
        nMailboxes = tables.mapItemPath.size();
        nItems = tree.GetCount();
    }
    state.SetLabel(std::to_string(nItems - 1 - nMailboxes) + " folders, " + std::to_string(nMailboxes) + " mailboxes");
}

void BM_DiscoveryFloor(benchmark::State& state)
{
    const std::string& strRoot = DiscoveryRoot();
    for (auto _ : state) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int nNull = ::open("/dev/null", O_WRONLY);
            ::dup2(nNull, 1);
            ::execlp("find", "find", strRoot.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
            state.SkipWithError("find failed");
    }
}

// A "Vm...:" line of /proc/self/status, in KiB; -1 when it cannot be read.
long StatusKiB(const char* pszField)
{
    std::FILE* pStatus = std::fopen("/proc/self/status", "r");
    if (!pStatus)
        return -1;
    long nValue = -1;
    char szLine[256];
    const size_t nFieldSize = std::strlen(pszField);
    while (std::fgets(szLine, sizeof szLine, pStatus)) {
        if (std::strncmp(szLine, pszField, nFieldSize) == 0) {
            nValue = std::atol(szLine + nFieldSize);
            break;
        }
    }
    std::fclose(pStatus);
    return nValue;
}

// Sets the peak resident size back to the current one. A process started
// with exec keeps its parent's peak, which would hide the operation's own.
bool ResetPeakRss()
{
    std::FILE* pClear = std::fopen("/proc/self/clear_refs", "w");
    if (!pClear)
        return false;
    const bool bWritten = std::fputs("5", pClear) >= 0;
    return std::fclose(pClear) == 0 && bWritten;
}

// In a fresh process: "--peak-memory compact|repair|repair-unmarked" runs
// the operation on its installation and prints how far its peak resident
// size rose above where it stood when the operation began, in KiB.
int MeasurePeakInThisProcess(const std::string& strOperation)
{
    if (!ResetPeakRss())
        return 1;
    const long nBefore = StatusKiB("VmRSS:");
    const std::string strPrompt = RunOperation(strOperation == "compact" ? OptionCompact : OptionRepair,
                                               strOperation == "repair-unmarked" ? Dataset::Unmarked : Dataset::Large);
    const long nPeak = StatusKiB("VmHWM:");
    if (nBefore < 0 || nPeak < 0)
        return 1;
    std::printf("%ld\n", nPeak - nBefore);
    return strPrompt.find("1 MailBox") == 0 ? 0 : 1;
}

// Runs a fresh copy of this program for the operation and reads the rise.
long PeakRiseKiB(const char* pszOperation, Dataset dataset = Dataset::Large)
{
    ResetInstallation(dataset);
    int arrPipe[2];
    if (::pipe(arrPipe) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(arrPipe[1], 1);
        ::close(arrPipe[0]);
        ::execl("/proc/self/exe", "bench_maintenance", "--peak-memory", pszOperation, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(arrPipe[1]);
    char szText[64] = {};
    ssize_t nRead = ::read(arrPipe[0], szText, sizeof szText - 1);
    ::close(arrPipe[0]);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    if (nRead <= 0 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        return -1;
    return std::atol(szText);
}

bool ReportPeak(const char* pszOperation, int nLargestFactor)
{
    const long nRise = PeakRiseKiB(pszOperation);
    const uint64_t nLimit = nLargestFactor * (LargestBodySize + 1024) + MemoryAllowance;
    const bool bMet = nRise >= 0 && static_cast<uint64_t>(nRise) * 1024 <= nLimit;
    const char* pszVerdict = nRise < 0 ? "FAILED TO MEASURE" : bMet ? "met" : "MISSED";
    std::printf("  %-40s %8.1f MiB peak rise  goal <= %.1f MiB (%dx largest message + 32 MiB): %s\n", pszOperation,
                nRise / 1024.0, nLimit / 1048576.0, nLargestFactor, pszVerdict);
    return bMet;
}

// Repair of a data file that is one piece of UnmarkedPieceSize bytes: the
// peak rise as a ratio of the piece, against three times it plus 32 MiB.
bool ReportUnmarkedRepairPeak()
{
    const uint64_t nPiece = UnmarkedPieceSize();
    PristineBase(Dataset::Unmarked);
    const long nRise = PeakRiseKiB("repair-unmarked", Dataset::Unmarked);
    const uint64_t nLimit = 3 * nPiece + MemoryAllowance;
    const bool bMet = nRise >= 0 && static_cast<uint64_t>(nRise) * 1024 <= nLimit;
    const char* pszVerdict = nRise < 0 ? "FAILED TO MEASURE" : bMet ? "met" : "MISSED";
    std::printf("  %-40s %8.1f MiB peak rise = %.2fx the piece  goal <= %.1f MiB (3x the piece + 32 MiB): %s\n",
                "repair, no record marker", nRise / 1024.0, nRise * 1024.0 / static_cast<double>(nPiece),
                nLimit / 1048576.0, pszVerdict);
    return bMet;
}

} // namespace

BENCHMARK_CAPTURE(BM_Operation, compact, Case::Compact)
    ->Name("Compact")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Floor, compact, Case::Compact)
    ->Name("Compact/floor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Operation, compact_tiny, Case::CompactTiny)
    ->Name("CompactTiny")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Floor, compact_tiny, Case::CompactTiny)
    ->Name("CompactTiny/floor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Operation, repair, Case::Repair)
    ->Name("Repair")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Floor, repair, Case::Repair)
    ->Name("Repair/floor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_Discovery)->Name("Discovery")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_DiscoveryFloor)->Name("Discovery/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0)
        return MeasurePeakInThisProcess(argv[2]);

    PrepareDataRoot();
    int nResult = CRatioReporter::RunAll(
        argc, argv, {{"Compact", 1.25}, {"CompactTiny", 1.5}, {"Repair", 2.0}, {"Discovery", 2.0}});

    std::printf("\nPeak memory, each run in a fresh process (largest message %zu KiB):\n",
                (LargestBodySize + 1024) >> 10);
    const bool bCompactMet = ReportPeak("compact", 3);
    const bool bRepairMet = ReportPeak("repair", 1);
    const bool bUnmarkedMet = ReportUnmarkedRepairPeak();
    fs::remove_all(DataRoot());
    return nResult != 0 || !bCompactMet || !bRepairMet || !bUnmarkedMet ? 1 : 0;
}
