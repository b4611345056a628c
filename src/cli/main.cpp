// pelloquin: the command-line front end of the mailbox maintenance tool.
#include "BackupCommands.h"
#include "CommandSuggestion.h"
#include "ExitCodes.h"
#include "GlobalOptions.h"
#include "HelpFormatter.h"
#include "ListCommand.h"
#include "LogCommand.h"
#include "MaintenanceCommands.h"
#include "MigrationCommands.h"
#include "StoreCommands.h"
#include "VerifyCommand.h"

#include "platform/SystemServices.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

namespace {

// The signal codes are 128 plus the signal's number: SIGINT 2 gives 130, SIGTERM 15 gives 143,
// SIGHUP 1 gives 129. The wording must keep in step with the exit constants returned below.
constexpr const char* ExitStatusText =
    "Exit status:\n"
    "  0    everything asked was done\n"
    "  1    the operation failed or was refused; nothing was done\n"
    "  2    bad usage or bad input; nothing was done\n"
    "  3    only part was done: some mailboxes were done, others failed\n"
    "  130  stopped by Ctrl-C (143 SIGTERM, 129 SIGHUP); the mailbox at work was left as it was\n";

// The first argument that is not an option, when it names no command.
std::string UnknownCommand(const CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        // The option's value is a separate argument and must not be taken for a command: in
        // "--workdir /srv/z lst" the loop steps over "/srv/z" and tests "lst". The form
        // "--workdir=/srv/z" falls under the dash test below.
        if (strArg == "--workdir") {
            ++i;
            continue;
        }
        if (strArg.empty() || strArg[0] == '-')
            continue;
        // The empty filter {} yields the registered commands, parsed or not. A known name ends the
        // search at once, so its operands are not reported as unknown commands.
        for (const CLI::App* pCommand : app.get_subcommands({}))
            if (pCommand->get_name() == strArg)
                return std::string();
        return strArg;
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Maintenance of Zarvell's mailboxes: list, verify, compact, repair, back up, clean and restore them, "
                 "and migrate an older version's mailboxes and templates.",
                 "pelloquin"};
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("pelloquin ") + PELLOQUIN_VERSION);
    app.footer(ExitStatusText);
    // Lets --workdir be given after the command as well. Subcommands inherit this setting when
    // they are created, so it has to precede the Add calls.
    app.fallthrough();
    app.formatter(std::make_shared<CHelpFormatter>());
    const CSystemServices services;
    auto pGlobal = std::make_shared<GlobalOptions>();
    pGlobal->services = services.Get();
    app.add_option("--workdir", pGlobal->strWorkDir,
                   "Zarvell's working directory (default: what the start-up helper names); before or after the "
                   "command")
        ->type_name("DIR");
    // Stays at success unless a command reports otherwise.
    int nExitCode = ExitSuccess;

    AddListCommand(app, pGlobal, nExitCode);
    AddVerifyCommand(app, pGlobal, nExitCode);
    AddMaintenanceCommands(app, pGlobal, nExitCode);
    AddBackupCommands(app, pGlobal, nExitCode);
    AddMigrationCommands(app, pGlobal, nExitCode);
    AddStoreCommands(app, pGlobal, nExitCode);
    AddLogCommand(app, pGlobal, nExitCode);

    // Without a command nothing is done: the help says what could be.
    if (argc <= 1) {
        std::cout << app.help();
        return ExitBadUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version, with exit code 0; the test below leaves
        // those to app.exit.
        const std::string strUnknown = UnknownCommand(app, argc, argv);
        if (!strUnknown.empty() && error.get_exit_code() != 0) {
            std::vector<std::string> arrNames;
            for (const CLI::App* pCommand : app.get_subcommands({}))
                arrNames.push_back(pCommand->get_name());
            const std::string strNearest = CCommandSuggestion::Nearest(strUnknown, arrNames);
            std::cerr << "pelloquin: unknown command \"" << strUnknown << "\"";
            if (!strNearest.empty())
                std::cerr << "; did you mean \"" << strNearest << "\"?";
            std::cerr << "\n(\"pelloquin --help\" lists the commands)\n";
            return ExitBadUsage;
        }
        // Prints the help, version or error text. The library's own codes, such as 106 for a
        // missing required option, are folded into the single bad-usage status.
        const int nParseExit = app.exit(error);
        return nParseExit == 0 ? ExitSuccess : ExitBadUsage;
    }
    // Options without a command, as in "--workdir /srv/z", parse without error because zero
    // commands are allowed. Called without a filter, get_subcommands lists just the parsed ones.
    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return ExitBadUsage;
    }
    return nExitCode;
}
