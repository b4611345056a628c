// Speed of the command line's looks at an installation against the work they
// cannot avoid, each measured in the same run:
//  - "pelloquin list" (discovery, then every mailbox opened for its counts
//    and sizes, printed as JSON) on 20,000 small mailboxes in 2,000 folders
//    vs the system's find walking the same tree and printing every file's
//    size (one stat per file, its output thrown away); goal within 1.5x;
//  - "pelloquin verify" of one large mailbox vs reading its two files once;
//    goal within 1.3x.
// PELLOQUIN_BENCH_SCALE (default 1) scales the number of mailboxes and the
// verified mailbox's size; PELLOQUIN_BENCH_VERIFY_MIB sets that size outright
// (default 256 MiB; 1024 for the full goal's gigabyte).
#include "BenchServices.h"
#include "RatioReporter.h"

#include "GlobalOptions.h"
#include "ListCommand.h"
#include "VerifyCommand.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MailboxVerifier.h"
#include "store/Mailbox.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Scale()
{
    const char* pszScale = std::getenv("PELLOQUIN_BENCH_SCALE");
    return pszScale ? std::atof(pszScale) : 1.0;
}

uint64_t VerifyBytes()
{
    const char* pszMib = std::getenv("PELLOQUIN_BENCH_VERIFY_MIB");
    const double dMib = pszMib ? std::atof(pszMib) : 256.0 * Scale();
    return static_cast<uint64_t>(std::max(1.0, dMib) * (1 << 20));
}

const fs::path& DataRoot()
{
    static const fs::path s_dir = [] {
        fs::path dir = fs::current_path() / "bench-cli-data";
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }();
    return s_dir;
}

// 40 folders below the working directory, each holding 49 more, ten small
// mailboxes (three messages) in every folder: 20,000 in 2,000 folders.
const std::string& ListRoot()
{
    static const std::string s_strRoot = [] {
        const std::string strTemplate = (DataRoot() / "template").string();
        {
            CMailbox mailbox(strTemplate, BenchServices());
            for (int n = 0; n < 3; ++n)
                mailbox.AddMessage("From: a@b.c\r\nSubject: message " + std::to_string(n), std::string(2000, 'x'), {},
                                   0);
            mailbox.Flush();
        }
        const std::string strRoot = (DataRoot() / "tree").string() + "/";
        const int nTop = std::max(2, static_cast<int>(40 * std::sqrt(Scale())));
        const int nSub = std::max(1, static_cast<int>(50 * std::sqrt(Scale())) - 1);
        for (int t = 0; t < nTop; ++t) {
            const std::string strTop = strRoot + "Folder" + std::to_string(t) + "/";
            for (int s = -1; s < nSub; ++s) {
                const std::string strFolder = s < 0 ? strTop : strTop + "Sub" + std::to_string(s) + "/";
                fs::create_directories(strFolder);
                for (const char* pszName :
                     {"Inbox", "Sent", "Drafts", "Trash", "Archive", "Junk", "Outbox", "Notes", "Lists", "Receipts"}) {
                    fs::copy_file(strTemplate + ".qbx", strFolder + pszName + ".qbx");
                    fs::copy_file(strTemplate + ".qoc", strFolder + pszName + ".qoc");
                }
            }
        }
        return strRoot;
    }();
    return s_strRoot;
}

// One mailbox of messages of about 20 KB each, VerifyBytes() in all.
const std::string& VerifyBase()
{
    static const std::string s_strBase = [] {
        const std::string strRoot = (DataRoot() / "verify").string() + "/";
        fs::create_directories(strRoot);
        const std::string strBase = strRoot + "Large";
        CMailbox mailbox(strBase, BenchServices());
        const std::string strBody(20000, 'b');
        for (uint64_t nWritten = 0; nWritten < VerifyBytes(); nWritten += strBody.size() + 200)
            mailbox.AddMessage("From: a@b.c\r\nSubject: large", strBody, {}, 0);
        mailbox.Flush();
        return strBase;
    }();
    return s_strBase;
}

// Runs one command of the real command line with its output thrown away.
int RunCommandLine(const std::vector<std::string>& arrArgs,
                   void (*pAdd)(CLI::App&, const std::shared_ptr<GlobalOptions>&, int&))
{
    CLI::App app;
    app.fallthrough();
    auto pGlobal = std::make_shared<GlobalOptions>();
    pGlobal->services = BenchServices();
    app.add_option("--workdir", pGlobal->strWorkDir);
    int nExitCode = 0;
    pAdd(app, pGlobal, nExitCode);
    std::vector<const char*> arrArgv = {"pelloquin"};
    for (const std::string& strArg : arrArgs)
        arrArgv.push_back(strArg.c_str());
    std::fflush(stdout);
    const int nSaved = ::dup(1);
    const int nNull = ::open("/dev/null", O_WRONLY);
    ::dup2(nNull, 1);
    app.parse(static_cast<int>(arrArgv.size()), const_cast<char**>(arrArgv.data()));
    std::fflush(stdout);
    ::dup2(nSaved, 1);
    ::close(nNull);
    ::close(nSaved);
    return nExitCode;
}

void BM_List(benchmark::State& state)
{
    const std::string& strRoot = ListRoot();
    for (auto _ : state) {
        if (RunCommandLine({"--workdir", strRoot, "list", "--json"}, AddListCommand) != 0)
            state.SkipWithError("list failed");
    }
}

// The system's find printing each file's size: one listing per folder and
// one stat per file, the least any listing of sizes does.
void BM_ListFloor(benchmark::State& state)
{
    const std::string& strRoot = ListRoot();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* arrArgv[] = {"find", strRoot.c_str(), "-printf", "%s\n", nullptr};
    for (auto _ : state) {
        pid_t nPid = 0;
        int nStatus = 0;
        if (::posix_spawnp(&nPid, "find", &actions, nullptr, const_cast<char**>(arrArgv), environ) != 0 ||
            ::waitpid(nPid, &nStatus, 0) != nPid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
            state.SkipWithError("find failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    CMailboxDiscovery discovery(BenchServices().pEnv);
    state.SetLabel(
        std::to_string(CMailboxDiscovery::ProcessedMailboxes(discovery.Discover(strRoot, OptionCompact)).size()) +
        " mailboxes");
}

void BM_Verify(benchmark::State& state)
{
    const std::string& strBase = VerifyBase();
    for (auto _ : state) {
        if (RunCommandLine({"--workdir", fs::path(strBase).parent_path().string(), "verify"}, AddVerifyCommand) != 0)
            state.SkipWithError("the mailbox was not found consistent");
    }
    state.SetLabel(std::to_string((fs::file_size(strBase + ".qbx") + fs::file_size(strBase + ".qoc")) >> 20) + " MiB");
}

// Both files read once, front to back, in pieces of 4 MiB.
void BM_VerifyFloor(benchmark::State& state)
{
    const std::string& strBase = VerifyBase();
    std::vector<char> arrBuffer(4 << 20);
    for (auto _ : state) {
        for (const char* pszExtension : {".qoc", ".qbx"}) {
            const int nFile = ::open((strBase + pszExtension).c_str(), O_RDONLY);
            uint64_t nTotal = 0;
            for (ssize_t nRead; (nRead = ::read(nFile, arrBuffer.data(), arrBuffer.size())) > 0;)
                nTotal += static_cast<uint64_t>(nRead);
            ::close(nFile);
            benchmark::DoNotOptimize(nTotal);
        }
    }
}

} // namespace

BENCHMARK(BM_List)->Name("List")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_ListFloor)->Name("List/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_Verify)->Name("Verify")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_VerifyFloor)->Name("Verify/floor")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    const int nResult = CRatioReporter::RunAll(argc, argv, {{"List", 1.5}, {"Verify", 1.3}});
    fs::remove_all(DataRoot());
    return nResult;
}
