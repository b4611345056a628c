#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    CLI::App app{"Maintenance of the host program's mailboxes", "pelloquin"};
    app.require_subcommand(1);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
