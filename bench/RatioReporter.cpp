/*
 * Keeps the fastest time of each benchmark and divides it by that of its floor. RunAll sets the
 * goals and starts the benchmarks; the library passes finished runs to ReportRuns, which fills the
 * maps by name, then calls Finalize, which prints the ratios and sets the missed flag. RunAll
 * turns that flag into its exit code.
 */
#include "RatioReporter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// "Name/floor/iterations:3/repeats:..." -> "Name/floor"; min over repetitions.
std::string BaseName(const std::string& strRunName)
{
    std::string strName = strRunName;
    for (const char* pszCut : {"/iterations:", "/repeats:", "/real_time", "/manual_time", "/min_time:"}) {
        // Cutting at every marker found makes their order irrelevant:
        // "List/floor/iterations:1/repeats:7" becomes "List/floor".
        size_t nAt = strName.find(pszCut);
        if (nAt != std::string::npos)
            strName.resize(nAt);
    }
    return strName;
}

} // namespace

void CRatioReporter::ReportRuns(const std::vector<Run>& arrRuns)
{
    ConsoleReporter::ReportRuns(arrRuns);
    for (const Run& run : arrRuns) {
        // Aggregates such as mean or median must not compete for the minimum, and zero iterations
        // give no usable time.
        if (run.run_type != Run::RT_Iteration || run.iterations == 0)
            continue;
        const std::string strName = BaseName(run.benchmark_name());
        // The adjusted time is per iteration in the run's own unit; dividing by units per second
        // gives seconds: 1500 ms / 1000 = 1.5.
        const double dSeconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        auto it = m_mapSeconds.find(strName);
        if (it == m_mapSeconds.end() || dSeconds < it->second)
            m_mapSeconds[strName] = dSeconds;
        if (!run.report_label.empty())
            m_mapLabel[strName] = run.report_label;
    }
}

void CRatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    std::printf("\nRatios against the floor measured in this run (best of the repetitions):\n");
    for (const auto& [strName, dSeconds] : m_mapSeconds) {
        if (strName.ends_with("/floor"))
            continue;
        // Without a positive floor time no ratio can be formed, so the name is neither printed nor
        // judged.
        auto itFloor = m_mapSeconds.find(strName + "/floor");
        if (itFloor == m_mapSeconds.end() || itFloor->second <= 0)
            continue;
        const double dRatio = dSeconds / itFloor->second;
        auto itGoal = m_mapGoal.find(strName);
        std::printf("  %-40s %6.2fx floor (%.3f s vs %.3f s)", strName.c_str(), dRatio, dSeconds, itFloor->second);
        if (itGoal != m_mapGoal.end()) {
            const bool bMet = dRatio <= itGoal->second;
            // One miss sticks, whatever later pairs achieve.
            m_bMissed = m_bMissed || !bMet;
            std::printf("  goal <= %.2fx: %s", itGoal->second, bMet ? "met" : "MISSED");
        }
        auto itLabel = m_mapLabel.find(strName);
        if (itLabel != m_mapLabel.end())
            std::printf("  [%s]", itLabel->second.c_str());
        std::printf("\n");
    }
    std::fflush(stdout);
}

int CRatioReporter::RunAll(int argc, char** argv, const std::map<std::string, double>& mapGoals)
{
    // An operation's repetitions and its floor's are run interleaved, so that
    // a quiet or busy spell of the machine falls on both alike. Given first,
    // so that the command line can still turn it off.
    std::vector<char*> arrArgs(argv, argv + argc);
    std::string strInterleave = "--benchmark_enable_random_interleaving=true";
    arrArgs.insert(arrArgs.begin() + (argc > 0 ? 1 : 0), strInterleave.data());
    int nArgs = static_cast<int>(arrArgs.size());
    // Added after counting, so nArgs leaves out the null that ends argv by convention.
    arrArgs.push_back(nullptr);
    benchmark::Initialize(&nArgs, arrArgs.data());
    CRatioReporter reporter;
    for (const auto& [strName, dLimit] : mapGoals)
        reporter.SetGoal(strName, dLimit);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.m_bMissed ? 1 : 0;
}
