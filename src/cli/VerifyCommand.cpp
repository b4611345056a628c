/*
 * Checks mailboxes below the working directory and reports a verdict on each. RunVerify resolves
 * that directory, lists the mailboxes with MailboxBases, narrows them with CMailboxSelector when
 * names were given, and passes each chosen base to CMailboxVerifier. Numeric keys tie these steps
 * together: the selector returns keys, and the loop looks their bases up again. Text is printed
 * mailbox by mailbox, whereas JSON is gathered and written once at the end. The two counters feed
 * the closing totals and the exit status.
 */
#include "VerifyCommand.h"

#include "ByteSize.h"
#include "ExitCodes.h"
#include "JsonText.h"
#include "MailboxSelector.h"
#include "NameText.h"
#include "WorkingDirectory.h"

#include "maintenance/AppContext.h"
#include "maintenance/MailboxDiscovery.h"
#include "maintenance/MailboxVerifier.h"
#include "platform/Env.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <map>

namespace {

struct VerifyOptions {
    bool bJson = false;
    bool bQuiet = false;
    bool bBytes = false;
    bool bVerbose = false;
    std::vector<std::string> arrMailboxes;
};

// Base path of every mailbox a run may take, keyed in tree order.
std::map<uint64_t, std::string> MailboxBases(const MailboxTreeNode& root)
{
    // The key is the map's size before the insert, so mailboxes get 0, 1, 2 and so on as the walk
    // meets them, and iterating the map repeats tree order.
    std::map<uint64_t, std::string> mapBases;
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void(const MailboxTreeNode&)> collect = [&](const MailboxTreeNode& node) {
        // A node that fails this test is left out, but its children are still visited, so
        // mailboxes inside folders are found.
        if (node.nKind == MailboxNodeKind::Mailbox && node.bProcessed)
            mapBases.emplace(mapBases.size(), node.strPath);
        for (const MailboxTreeNode& child : node.arrChildren)
            collect(child);
    };
    collect(root);
    return mapBases;
}

int RunVerify(const GlobalOptions& global, const VerifyOptions& options)
{
    CEnv* pEnv = global.services.pEnv;
    std::string strWorkDir;
    // Called without bQuiet, so the reason has already been told when this fails.
    if (!ResolveWorkingDir(pEnv, global.strWorkDir, &strWorkDir))
        return ExitBadUsage;
    const std::map<uint64_t, std::string> mapBases =
        MailboxBases(CMailboxDiscovery(pEnv).Discover(strWorkDir, OptionRepair));
    CMailboxSelector selector(mapBases, strWorkDir);
    std::vector<uint64_t> arrChosen;
    if (options.arrMailboxes.empty()) {
        for (const auto& entry : mapBases)
            arrChosen.push_back(entry.first);
    } else {
        std::string strUnmatched;
        // One name that matches nothing ends the command before any mailbox is checked, so a
        // typing error cannot pass for a good result.
        if (!selector.Select(options.arrMailboxes, &arrChosen, &strUnmatched)) {
            std::cerr << "pelloquin: no mailbox or folder " << strUnmatched << " below " << strWorkDir
                      << " (\"pelloquin list\" shows their names)\n";
            return ExitBadUsage;
        }
    }

    CMailboxVerifier verifier(global.services);
    int nConsistent = 0;
    int nInconsistent = 0;
    nlohmann::ordered_json json = {{JsonSchemaKey, JsonSchemaVersion}, {"mailboxes", nlohmann::ordered_json::array()}};
    for (uint64_t nKey : arrChosen) {
        const std::string& strBase = mapBases.at(nKey);
        const MailboxVerdict verdict = verifier.Verify(strBase);
        (verdict.bConsistent ? nConsistent : nInconsistent) += 1;
        const std::string strName = CNameText::Escape(selector.RelativeName(strBase));
        if (options.bJson) {
            json["mailboxes"].push_back({
                {"path", strName},
                {"consistent", verdict.bConsistent},
                {"problems", verdict.arrProblems},
                {"notes", verdict.arrNotes},
                {"live", verdict.nLive},
                {"size", verdict.nSizeBefore},
                {"repair",
                 {{"messages", verdict.nRepairMessages},
                  {"come_back", verdict.nWouldComeBack},
                  {"size_after", verdict.nSizeAfterRepair}}},
            });
            // The text output below is skipped; the object is printed only after the loop, so that
            // standard output holds a single JSON document.
            continue;
        }
        // Quiet hides consistent mailboxes only after they were counted, so the closing totals
        // still include them.
        if (options.bQuiet && verdict.bConsistent)
            continue;
        std::cout << strName << ": " << (verdict.bConsistent ? "consistent" : "NOT consistent") << ", " << verdict.nLive
                  << (verdict.nLive == 1 ? " message, " : " messages, ")
                  << CByteSize::Text(verdict.nSizeBefore, options.bBytes) << '\n';
        for (const std::string& strProblem : verdict.arrProblems)
            std::cout << "  - " << strProblem << '\n';
        // What the format leaves stale by design (the header's count and
        // counters after an append) is no news unless asked for.
        for (const std::string& strNote : options.bVerbose ? verdict.arrNotes : std::vector<std::string>())
            std::cout << "  note: " << strNote << '\n';
        // With 12 messages to rebuild, 2 of them not live, this reads "a repair would rebuild 12
        // messages, 2 of them not live now (they would come back)", followed by the estimated
        // size.
        if (!verdict.bConsistent) {
            std::cout << "  a repair would rebuild " << verdict.nRepairMessages
                      << (verdict.nRepairMessages == 1 ? " message" : " messages");
            if (verdict.nWouldComeBack > 0)
                std::cout << ", " << verdict.nWouldComeBack << " of them not live now (they would come back)";
            std::cout << "; about " << CByteSize::Text(verdict.nSizeAfterRepair, options.bBytes) << " afterwards\n";
        }
    }
    if (options.bJson) {
        json["consistent"] = nConsistent;
        json["inconsistent"] = nInconsistent;
        std::cout << json.dump() << '\n';
    } else {
        std::cout << nConsistent << " consistent, " << nInconsistent << " not consistent\n";
    }
    // Output that could not be written counts as failure even when every mailbox is consistent, so
    // the stream is flushed and tested before the verdicts decide.
    std::cout.flush();
    if (!std::cout)
        return ExitFailed;
    return nInconsistent == 0 ? ExitSuccess : ExitFailed;
}

} // namespace

void AddVerifyCommand(CLI::App& app, const std::shared_ptr<GlobalOptions>& pGlobal, int& nExitCode)
{
    // Shared with the callback, which runs during parsing when this function has already returned.
    auto pOptions = std::make_shared<VerifyOptions>();
    CLI::App* pCommand =
        app.add_subcommand("verify", "Check that each mailbox's index and data file agree; change nothing");
    pCommand->add_option("MAILBOX", pOptions->arrMailboxes,
                         "Mailboxes, folders (everything below) or patterns ('Customers/*') (default: every one)");
    CLI::Option* pQuiet =
        pCommand->add_flag("-q,--quiet", pOptions->bQuiet, "Print only the mailboxes that are not consistent");
    // CLI11 rejects --json together with --quiet, so the JSON branch of RunVerify need not
    // consider bQuiet.
    pCommand->add_flag("--json", pOptions->bJson, "Print the verdicts as one JSON object")->excludes(pQuiet);
    pCommand->add_flag("--bytes", pOptions->bBytes, "Sizes in exact bytes");
    pCommand
        ->add_flag("-v,--verbose", pOptions->bVerbose,
                   "Also note what the format leaves out of date by design (the index header's counts)")
        ->excludes(pQuiet);
    pCommand->callback([pGlobal, pOptions, &nExitCode] { nExitCode = RunVerify(*pGlobal, *pOptions); });
}
