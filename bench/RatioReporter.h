// Prints each measured operation as a ratio of a floor measured in the same
// run, since absolute times on a shared machine say little. Benchmarks are
// registered in pairs: "<name>/floor" and "<name>"; the reporter prints
// "<name>: <ratio>x floor (goal <= <limit>x)" for every pair.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    // The goal for the pair named strName.
    void SetGoal(const std::string& strName, double dLimit) { m_mapGoal[strName] = dLimit; }

    void ReportRuns(const std::vector<Run>& arrRuns) override;
    void Finalize() override;

    // Runs every registered benchmark, repetitions of different benchmarks
    // interleaved, and prints the ratios; returns 1 when a goal was missed,
    // so scripts can tell.
    static int RunAll(int argc, char** argv, const std::map<std::string, double>& mapGoals);

private:
    std::map<std::string, double> m_mapSeconds;
    std::map<std::string, double> m_mapGoal;
    std::map<std::string, std::string> m_mapLabel;
    bool m_bMissed = false;
};
