// pelloquin: the command-line front end of the mailbox maintenance tool.
#include "ExitCodes.h"
#include "MaintenanceCommands.h"
#include "MigrationCommands.h"
#include "StoreCommands.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    CLI::App app{"Maintenance of the host program's mailboxes", "pelloquin"};
    app.require_subcommand(1);
    int nExitCode = ExitSuccess;

    AddStoreCommands(app, nExitCode);
    AddMaintenanceCommands(app, nExitCode);
    AddMigrationCommands(app, nExitCode);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int nParseExit = app.exit(error);
        return nParseExit == 0 ? ExitSuccess : ExitBadUsage;
    }
    return nExitCode;
}
