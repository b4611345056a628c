/*
 * Registers the subcommand that prints the last lines of the run log: parsing fills a shared line
 * count, then the callback reads the log and stores the exit status.
 */
#include "LogCommand.h"

#include "ExitCodes.h"

#include "maintenance/RunLog.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

namespace {

constexpr size_t DefaultTailLines = 20;

int RunLogTail(const GlobalOptions& global, size_t nLines)
{
    CRunLog log(CRunLog::DefaultFolder(), global.services.pEnv);
    std::vector<std::string> arrLines;
    if (!log.ReadTail(nLines, &arrLines)) {
        std::cerr << "pelloquin: no run has been logged yet (" << log.GetPath() << " cannot be read)\n";
        return ExitFailed;
    }
    for (const std::string& strLine : arrLines)
        std::cout << strLine << '\n';
    // Flushed first, so that a failed write shows in the stream's state and turns into ExitFailed.
    std::cout.flush();
    return std::cout ? ExitSuccess : ExitFailed;
}

} // namespace

void AddLogCommand(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode)
{
    // The option writes through a reference to this value after this function has returned; the
    // callback's copy of the pointer keeps it alive until then.
    auto pnLines = std::make_shared<size_t>(DefaultTailLines);
    CLI::App* pCommand = app.add_subcommand("log", "Show the end of the log of maintenance runs");
    pCommand->add_option("-n,--lines", *pnLines, "How many lines (default 20)")
        ->check(CLI::Validator(
            [](const std::string& strLines) {
                // Digits only, at least one of them not zero: "007" passes, "0", "-5" and "" do
                // not. An empty result means accepted.
                const bool bDigits = !strLines.empty() && strLines.find_first_not_of("0123456789") == std::string::npos;
                return bDigits && strLines.find_first_not_of('0') != std::string::npos
                           ? std::string()
                           : "LINES must be a whole number of at least 1";
            },
            "LINES"));
    pCommand->callback([pGlobal, pnLines, &nExitCode] { nExitCode = RunLogTail(*pGlobal, *pnLines); });
}
